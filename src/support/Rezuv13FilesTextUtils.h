#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <memory>

// Small data files of one line of separator-terminated records, optionally encrypted record by record,
// and a few text operations. The file name, the key and the result text are process-wide: the last New
// decides them for every object.
class IFilesTextUtils
{
public:
    virtual ~IFilesTextUtils() = default;
    virtual IFilesTextUtils& FormatName(const QString& text) = 0;
    virtual IFilesTextUtils& FormatIdentifier(const QString& text) = 0;
    virtual IFilesTextUtils& RemoveLineBreaks(const QString& text) = 0;
    // Field at 0-based position of the named file's whole text. Throws Exception.
    virtual QString GetRegister(const QString& fileName, int position, const QString& separator = QStringLiteral("|"))
        = 0;
    virtual QString GetText() = 0;
    // Throw Exception when the data file cannot be written.
    virtual IFilesTextUtils& AddTitledRecord(const QString& title, const QString& text, bool encrypt, QChar separator)
        = 0;
    virtual IFilesTextUtils& AddRecord(const QString& text, bool encrypt, QChar separator) = 0;
    // Never throw; a line without the field is reported in a plain message box.
    virtual QString ReadFile(int position, bool readTitle = false, bool decrypt = false,
                             QChar separator = QLatin1Char('|'))
        = 0;
    virtual QString ReadFileSep(int position, bool decrypt, QChar separator = QLatin1Char('|')) = 0;
};

class TFilesTextUtils final : public IFilesTextUtils
{
public:
    // Sets the data file; the key stays as it was.
    static std::shared_ptr<IFilesTextUtils> New(const QString& fileName);
    // Sets the data file and the key.
    static std::shared_ptr<IFilesTextUtils> New(const QString& fileName, const QString& key);

    IFilesTextUtils& FormatName(const QString& text) override;
    IFilesTextUtils& FormatIdentifier(const QString& text) override;
    IFilesTextUtils& RemoveLineBreaks(const QString& text) override;
    QString GetRegister(const QString& fileName, int position, const QString& separator = QStringLiteral("|")) override;
    QString GetText() override;
    IFilesTextUtils& AddTitledRecord(const QString& title, const QString& text, bool encrypt, QChar separator) override;
    IFilesTextUtils& AddRecord(const QString& text, bool encrypt, QChar separator) override;
    QString ReadFile(int position, bool readTitle = false, bool decrypt = false,
                     QChar separator = QLatin1Char('|')) override;
    QString ReadFileSep(int position, bool decrypt, QChar separator = QLatin1Char('|')) override;

    // ReadFile without its box: what the box would show (empty when nothing) goes to trouble, for a
    // caller that must stop on it rather than go on.
    QString ReadFileQuietly(int position, bool readTitle, bool decrypt, QChar separator, QString& trouble);

    // The text after the first occurrence of the character; empty when it does not occur.
    QString LerTextoApos(const QString& text, QChar character);

    // Fields of one line split at every separator; a field that starts with a double quote is read as a
    // quoted field (doubled quotes inside stand for one). An empty line has no fields.
    static QStringList SplitFields(const QString& line, QChar separator);
    // Lines of a text, broken at CR LF, LF or CR; a final line break adds no empty line.
    static QStringList SplitLines(const QString& text);
};
