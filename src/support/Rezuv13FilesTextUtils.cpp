/*
 * Keeps small text records in one data file and formats a few strings. Adding a record reads the
 * file, folds its lines and the new record into one line and replaces the file; reading splits
 * each line into fields, takes the one at the asked position and decrypts or trims the result.
 * File name, key and last formatted text are shared by the whole program, so New must set the
 * file, and the key where encryption is used, before records are added or read.
 */
#include "support/Rezuv13FilesTextUtils.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/RegularFile.h"
#include "support/Rezuv13FilesEDCrypt.h"
#include "support/Rezuv13MessageDialog.h"

#include <QFile>
#include <QFileInfo>

namespace {
    // One copy for the whole program, shared by every object.
    QString g_fileName;
    QString g_key;
    // Set by FormatName, FormatIdentifier and RemoveLineBreaks and read by GetText; New does not
    // clear it.
    QString g_resultText;

    const QString LineEnd = QStringLiteral("\r\n");

    // Record files are small: a pipe, a device or a huge file at the name is refused, never waited on.
    QString readWhole(const QString& fileName)
    {
        return QString::fromUtf8(RegularFile::read(fileName));
    }

    QString joinLines(const QStringList& lines)
    {
        QString text;
        for (const QString& line : lines) {
            text += line + LineEnd;
        }
        return text;
    }

    // Removes every character up to and including the space (codes 0 to 32) from both ends.
    QString trimControl(const QString& text)
    {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && text.at(begin).unicode() <= 32) {
            ++begin;
        }
        while (end > begin && text.at(end - 1).unicode() <= 32) {
            --end;
        }
        return text.mid(begin, end - begin);
    }

    // The data file is replaced whole: a half-written file never carries its name.
    void saveLines(const QString& fileName, const QStringList& lines)
    {
        // Records may be secrets (the MariaDB connection file holds a password): the owner's alone.
        try {
            AtomicFile::write(fileName, joinLines(lines).toUtf8(), AtomicFile::Access::OwnerOnly);
        } catch (const Exception& e) {
            // arg fills in the name before the cause is appended, so a percent mark in the cause
            // stays as it is.
            throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1. Verifique se a pasta existe "
                                           "e se o arquivo pode ser alterado.")
                                .arg(fileName)
                            + QChar(13) + e.message());
        }
    }

    // Rewrites the file as one line: with a| in the file, adding b first gives a| and b| on two
    // lines, then a|b| once the line ends are removed, and saveLines puts one line end back.
    void appendRecord(const QString& record, QChar separator)
    {
        QStringList lines;
        if (QFileInfo::exists(g_fileName)) {
            QString content;
            try {
                // A file that exists but cannot be read stops the append here; going on would
                // replace its records with the new one alone.
                content = readWhole(g_fileName);
            } catch (const Exception& e) {
                throw Exception(QStringLiteral("Não foi possível ler o arquivo %1. Verifique se ele pode ser lido.")
                                    .arg(g_fileName)
                                + QChar(13) + e.message());
            }
            lines = TFilesTextUtils::SplitLines(content);
        }
        QString content = joinLines(lines) + record + separator;
        content.remove(LineEnd);
        saveLines(g_fileName, TFilesTextUtils::SplitLines(content));
    }
} // namespace

std::shared_ptr<IFilesTextUtils> TFilesTextUtils::New(const QString& fileName)
{
    g_fileName = fileName;
    return std::make_shared<TFilesTextUtils>();
}

std::shared_ptr<IFilesTextUtils> TFilesTextUtils::New(const QString& fileName, const QString& key)
{
    g_fileName = fileName;
    g_key = key;
    return std::make_shared<TFilesTextUtils>();
}

// RIO DAS PEDRAS becomes rio das pedras, then Rio Das Pedras, and the particle pass lowers it to
// Rio das Pedras. A particle needs a space on both sides, so one at the start or end keeps its
// capital.
IFilesTextUtils& TFilesTextUtils::FormatName(const QString& text)
{
    QString result = text.toLower();
    // Only plain letters are raised: an accented letter at the start of a word stays lower case.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t c = result.at(i).unicode();
        if ((i == 0 || result.at(i - 1) == QLatin1Char(' ')) && c >= u'a' && c <= u'z') {
            result[i] = QChar(char16_t(c - u'a' + u'A'));
        }
    }
    for (const char* particle : { " da ", " de ", " do ", " das ", " dos ", " e " }) {
        const QString word = QString::fromLatin1(particle);
        result.replace(word, word, Qt::CaseInsensitive);
    }
    g_resultText = result;
    return *this;
}

// FormatName leaves its result in g_resultText, where the spaces are then dropped: data_de_nota
// gives Data de Nota, then DatadeNota.
IFilesTextUtils& TFilesTextUtils::FormatIdentifier(const QString& text)
{
    QString spaced = text;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    FormatName(spaced);
    g_resultText.remove(QLatin1Char(' '));
    return *this;
}

IFilesTextUtils& TFilesTextUtils::RemoveLineBreaks(const QString& text)
{
    QString result = text;
    result.remove(LineEnd);
    g_resultText = result;
    return *this;
}

// Cuts the text after one separator per step, and another separator must follow each cut, so only
// a terminated field counts: in a|b|c position 1 gives b, while position 2 throws. Position 0
// makes no cut and gives an empty text when no separator occurs.
QString TFilesTextUtils::GetRegister(const QString& fileName, int position, const QString& separator)
{
    QString rest = readWhole(fileName);
    for (int count = 0; count < position; ++count) {
        const qsizetype at = rest.indexOf(separator);
        if (at < 0) {
            throw Exception(QStringLiteral("Registro não encontrado"));
        }
        rest.remove(0, at + separator.size());
        if (!rest.contains(separator)) {
            throw Exception(QStringLiteral("Registro não encontrado"));
        }
    }
    const qsizetype at = rest.indexOf(separator);
    return at < 0 ? QString() : rest.left(at);
}

QString TFilesTextUtils::GetText()
{
    return g_resultText;
}

IFilesTextUtils& TFilesTextUtils::AddTitledRecord(const QString& title, const QString& text, bool encrypt,
                                                  QChar separator)
{
    // Only a plain record carries its title, as title:text; an encrypted one holds the text alone.
    const QString record = encrypt ? TFilesEDCrypt::New(g_key)->EncryptText(text) : title + QLatin1Char(':') + text;
    appendRecord(record, separator);
    return *this;
}

IFilesTextUtils& TFilesTextUtils::AddRecord(const QString& text, bool encrypt, QChar separator)
{
    appendRecord(encrypt ? TFilesEDCrypt::New(g_key)->EncryptText(text) : text, separator);
    return *this;
}

QString TFilesTextUtils::ReadFile(int position, bool readTitle, bool decrypt, QChar separator)
{
    QString trouble;
    const QString text = ReadFileQuietly(position, readTitle, decrypt, separator, trouble);
    if (!trouble.isEmpty()) {
        TMessageDialog::New()->ShowText(trouble);
    }
    return text;
}

QString TFilesTextUtils::ReadFileQuietly(int position, bool readTitle, bool decrypt, QChar separator, QString& trouble)
{
    const QString processing = QStringLiteral("Erro ao processar o arquivo!");
    trouble.clear();
    // Callers rely on this read never failing: trouble gives an empty result.
    try {
        QString content;
        try {
            content = readWhole(g_fileName);
        } catch (const Exception& e) {
            // No file is normal; anything else standing at the name is reported.
            if (QFileInfo::exists(g_fileName) || QFileInfo(g_fileName).isSymLink()) {
                // exists follows links, so isSymLink is what catches a link whose target is gone.
                trouble = e.message() + QChar(13) + processing;
            }
            return {};
        }
        const QStringList lines = SplitLines(content);
        QStringList output;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The title ends at the line's first colon. For t1:a|t2:b| with readTitle false the
            // fields are a, t2:b and an empty one, so position 1 still shows its title.
            const QString part = readTitle ? lines.at(i) : LerTextoApos(lines.at(i), QLatin1Char(':'));
            const QStringList fields = SplitFields(part, separator);
            // An empty line, or one without a colon when readTitle is false, has no fields, so
            // even position 0 ends up here.
            if (position < 0 || position >= fields.size()) {
                // The lines read so far still count.
                trouble = QStringLiteral("A linha %1 do arquivo %2 não tem o campo da posição %3.")
                              .arg(QString::number(i + 1), g_fileName, QString::number(position))
                    + QChar(13) + processing;
                break;
            }
            output << fields.at(position);
        }
        const QString text = joinLines(output);
        if (decrypt) {
            return TFilesEDCrypt::New(g_key)->DecryptText(text);
        }
        // This also takes off the line end that joinLines put after the last field; decrypted text
        // is returned untrimmed.
        return trimControl(text);
    } catch (...) {
        // trouble keeps what was set before the throw, so an empty result can come without an
        // explanation.
        return {};
    }
}

QString TFilesTextUtils::ReadFileSep(int position, bool decrypt, QChar separator)
{
    if (!QFileInfo::exists(g_fileName)) {
        return {};
    }
    return ReadFile(position, true, decrypt, separator);
}

QString TFilesTextUtils::LerTextoApos(const QString& text, QChar character)
{
    const qsizetype at = text.indexOf(character);
    return at < 0 ? QString() : text.mid(at + 1);
}

QStringList TFilesTextUtils::SplitFields(const QString& line, QChar separator)
{
    const QChar quote = QLatin1Char('"');
    QStringList fields;
    const qsizetype length = line.size();
    qsizetype i = 0;
    // Keeps the first pass from skipping a separator, so a leading one yields an empty first
    // field: |a gives an empty field and a.
    bool notFirst = false;
    while (i < length) {
        if (notFirst && line.at(i) == separator) {
            ++i;
        }
        if (i < length) {
            if (line.at(i) == quote) {
                // Up to the closing quote; a doubled quote stands for one and does not close.
                qsizetype j = i + 1;
                // For "a""b"|c, j steps over the doubled quote in one move and stops at the quote
                // before the separator, giving a"b and then c. Separators inside the quotes are
                // kept, and a quote left open takes the rest of the line.
                while (j < length && (line.at(j) != quote || (j + 1 < length && line.at(j + 1) == quote))) {
                    j += line.at(j) == quote ? 2 : 1;
                }
                QString field = line.mid(i + 1, j - i - 1);
                field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
                fields << field;
                // Whatever follows the closing quote up to the next separator is a field of its own.
                i = j + 1;
            } else {
                qsizetype j = i;
                while (j < length && line.at(j) != separator) {
                    ++j;
                }
                fields << line.mid(i, j - i);
                i = j;
            }
        } else {
            // A separator at the very end leaves one empty field after it.
            fields << QString();
        }
        notFirst = true;
    }
    return fields;
}

QStringList TFilesTextUtils::SplitLines(const QString& text)
{
    QStringList lines;
    const qsizetype length = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < length) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << text.mid(start, i - start);
            // CR LF is one break; without this step the LF would add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < length && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
        ++i;
    }
    if (start < length) {
        lines << text.mid(start);
    }
    return lines;
}
