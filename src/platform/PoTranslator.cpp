/*
 * Loads a gettext catalogue into a hash and answers Qt's text lookups from it. loadPo runs the
 * parser through readCatalogue, whose error callbacks leave a count and the first message in
 * thread-local state that loadPo checks right after, on the same thread. Usable entries are
 * gathered in a local hash that replaces the member only at the end, so a failed load leaves
 * earlier texts in place. translate builds its lookups with the same key function that loadPo
 * stores under.
 */
#include "platform/PoTranslator.h"

#include <QFile>
#include <QFileInfo>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <gettext-po.h>

namespace {
    // The parser's error handler may not return on a fatal error, so a fatal error jumps
    // back to the read below. Only plain C data lives between the two points.
    thread_local std::jmp_buf t_fatal;
    thread_local int t_errors = 0;
    thread_local char t_firstError[512];

    void note(const char* filename, size_t lineno, const char* text)
    {
        // Only the first error is kept, since later ones often follow from it; snprintf cuts a
        // message longer than 511 bytes.
        if (t_errors++ == 0) {
            std::snprintf(t_firstError, sizeof t_firstError, "%s:%zu: %s", filename ? filename : "", lineno,
                          text ? text : "");
        }
    }

    void onError(int severity, po_message_t, const char* filename, size_t lineno, size_t, int, const char* text)
    {
        // Warnings are not counted, so a catalogue that raises nothing worse still loads.
        if (severity == PO_SEVERITY_WARNING) {
            return;
        }
        // Must come before the jump: loadPo then finds t_errors above 0 and reports the parser's
        // message instead of its general one.
        note(filename, lineno, text);
        if (severity == PO_SEVERITY_FATAL_ERROR) {
            std::longjmp(t_fatal, 1);
        }
    }

    void onError2(int severity, po_message_t, const char* filename1, size_t lineno1, size_t, int, const char* text1,
                  po_message_t, const char*, size_t, size_t, int, const char*)
    {
        onError(severity, nullptr, filename1, lineno1, 0, 0, text1);
    }

    const po_xerror_handler handler = { onError, onError2 };

    po_file_t readCatalogue(const char* path)
    {
        t_errors = 0;
        t_firstError[0] = '\0';
        // setjmp gives 0 on the direct call and 1 when onError jumps back here.
        if (setjmp(t_fatal) != 0) {
            return nullptr; // the parser's memory for this file is lost; this happens once at start-up
        }
        return po_file_read(path, &handler);
    }
} // namespace

PoTranslator::PoTranslator(QObject* parent)
    : QTranslator(parent)
{
}

PoTranslator::~PoTranslator() = default;

QString PoTranslator::key(const QString& context, const QString& source)
{
    // The separator, character 4, keeps the parts apart: without it "ab" + "c" and "a" + "bc"
    // would share a key.
    return context + QChar(4) + source;
}

bool PoTranslator::loadPo(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable()) {
        m_error = QStringLiteral("Não foi possível ler %1").arg(fileName);
        return false;
    }
    const QByteArray path = QFile::encodeName(fileName);
    po_file_t file = readCatalogue(path.constData());
    // The parser can return a file despite errors that were not fatal; such a file is freed and
    // rejected whole.
    if (!file || t_errors > 0) {
        m_error = t_errors > 0 ? QString::fromLocal8Bit(t_firstError)
                               : QStringLiteral("Não foi possível ler %1").arg(fileName);
        if (file) {
            po_file_free(file);
        }
        return false;
    }

    QHash<QString, Message> messages;
    const char* const* domains = po_file_domains(file);
    for (; domains && *domains; ++domains) {
        po_message_iterator_t it = po_message_iterator(file, *domains);
        while (po_message_t message = po_next_message(it)) {
            const char* msgid = po_message_msgid(message);
            if (!msgid || !*msgid || po_message_is_obsolete(message) || po_message_is_fuzzy(message)) {
                continue; // the header has an empty msgid
            }
            Message entry;
            if (po_message_msgid_plural(message)) {
                for (int i = 0; const char* form = po_message_msgstr_plural(message, i); ++i) {
                    entry.forms << QString::fromUtf8(form);
                }
            } else {
                entry.forms << QString::fromUtf8(po_message_msgstr(message));
            }
            // A null QString equals an empty one, so a single empty plural form drops the whole
            // entry.
            if (entry.forms.isEmpty() || entry.forms.contains(QString())) {
                continue; // untranslated
            }
            const char* context = po_message_msgctxt(message);
            // The domain is not part of the key: when two entries share context and msgid, the
            // later one wins.
            messages.insert(key(QString::fromUtf8(context ? context : ""), QString::fromUtf8(msgid)), entry);
        }
        po_message_iterator_free(it);
    }
    po_file_free(file);
    m_messages = std::move(messages);
    m_error.clear();
    return true;
}

QString PoTranslator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    if (!sourceText) {
        return {};
    }
    const QString source = QString::fromUtf8(sourceText);
    const QString ctx = QString::fromUtf8(context ? context : "");
    auto found = m_messages.constEnd();
    // A disambiguated text is written "context|comment", as lconvert writes it.
    if (disambiguation && *disambiguation) {
        found = m_messages.constFind(key(ctx + QLatin1Char('|') + QString::fromUtf8(disambiguation), source));
    }
    if (found == m_messages.constEnd()) {
        found = m_messages.constFind(key(ctx, source));
    }
    if (found == m_messages.constEnd()) {
        // A null result tells Qt that this translator has no text, so it goes on to other
        // translators or the source text.
        return {};
    }
    // loadPo stores no entry without forms, so index 0 exists. With two forms, n = 2 takes the
    // second, while 0, 1 and the default -1 take the first.
    const QStringList& forms = found->forms;
    // Brazilian Portuguese: the singular covers 0 and 1.
    const int index = (n > 1 && forms.size() > 1) ? 1 : 0;
    return forms.at(index); // QCoreApplication::translate fills in %n
}

// The base class knows only its own .qm data, so the answer has to come from the hash.
bool PoTranslator::isEmpty() const
{
    return m_messages.isEmpty();
}
