#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>

// Serves Qt's own texts from a gettext catalogue (.po), read with GNU gettext's parser.
// Entries are looked up by context (msgctxt) and source text (msgid); the header and
// fuzzy, obsolete and untranslated entries are left out.
class PoTranslator final : public QTranslator
{
    Q_OBJECT

public:
    explicit PoTranslator(QObject* parent = nullptr);
    ~PoTranslator() override;

    // Reads the whole catalogue. A missing, unreadable or broken file loads nothing and
    // returns false (errorString() says why); what was loaded before stays.
    bool loadPo(const QString& fileName);
    QString errorString() const { return m_error; }
    int count() const { return int(m_messages.size()); }

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    struct Message
    {
        QStringList forms; // msgstr, or msgstr[0..] for plural entries
    };
    static QString key(const QString& context, const QString& source);

    QHash<QString, Message> m_messages;
    QString m_error;
};
