#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>
#include <memory>
#include <optional>

// The XML connection settings file. ReadElement, ReadValue, DeleteElement and Save work on the tool's own
// settings file (config folder, program name, ".config"); ReadElementFromFile reads the name remembered by
// the last New with a file name. Every read parses the file anew. Failures throw Exception.
class IFilesReadXml
{
public:
    virtual ~IFilesReadXml() = default;
    virtual IFilesReadXml& CreateRoot(const QString& name) = 0;
    virtual IFilesReadXml& AddNode(const QString& name) = 0;
    // Appends to the group added last; with no group yet the element stays outside the document.
    virtual IFilesReadXml& AddElement(const QString& name, const QString& value) = 0;
    virtual QString GetValue() = 0;
    virtual IFilesReadXml& AddElementAt(const QString& name, const QString& value, int index) = 0;
    virtual IFilesReadXml& AddGroup(const QString& name) = 0;
    virtual IFilesReadXml& AddSection(const QString& name) = 0;
    virtual IFilesReadXml& ReadValue(const QString& group, const QString& name) = 0;
    // The last matching element of the first matching group wins; no match keeps the last value.
    virtual IFilesReadXml& ReadElement(const QString& group, const QString& name) = 0;
    virtual IFilesReadXml& ReadElementFromFile(const QString& group, const QString& name) = 0;
    // Changes only the document in memory; a following Save writes it.
    virtual IFilesReadXml& DeleteElement(const QString& group, int index) = 0;
    virtual QString GetElement() = 0;
    // Replaces the file whole, readable and writable by its owner only.
    virtual IFilesReadXml& Save() = 0;
};

class TFilesReadXml final : public IFilesReadXml
{
public:
    static std::shared_ptr<IFilesReadXml> New();
    // Remembers the name for ReadElementFromFile, then throws "Arquivo não encontrado" when it does not exist.
    static std::shared_ptr<IFilesReadXml> New(const QString& fileName);

    IFilesReadXml& CreateRoot(const QString& name) override;
    IFilesReadXml& AddNode(const QString& name) override;
    IFilesReadXml& AddElement(const QString& name, const QString& value) override;
    QString GetValue() override;
    IFilesReadXml& AddElementAt(const QString& name, const QString& value, int index) override;
    IFilesReadXml& AddGroup(const QString& name) override;
    IFilesReadXml& AddSection(const QString& name) override;
    IFilesReadXml& ReadValue(const QString& group, const QString& name) override;
    IFilesReadXml& ReadElement(const QString& group, const QString& name) override;
    IFilesReadXml& ReadElementFromFile(const QString& group, const QString& name) override;
    IFilesReadXml& DeleteElement(const QString& group, int index) override;
    QString GetElement() override;
    IFilesReadXml& Save() override;

    // ReadElement on the document the last read of this object parsed; parses the settings file when
    // none was parsed yet. No match gives an empty value. Fails and logs as ReadElement does.
    TFilesReadXml& ReadElementParsed(const QString& group, const QString& name);

    // The tool's own settings file.
    static QString SettingsFileName();
    // The name remembered by the last New with a file name; empty until then.
    static QString RememberedFileName();
    // The document every read builds from these bytes; fileName only names the file in a refusal.
    // Throws Exception for what is not a settings document.
    static QDomDocument Parse(const QString& fileName, const QByteArray& content);
    // The document in the file format: declaration, two spaces per level, CR LF after every line.
    static QByteArray Serialize(const QDomDocument& document);

private:
    QDomElement documentRoot() const;
    QDomElement createValueElement(const QString& name, const QString& value);
    void readFrom(const QString& fileName, const QString& group, const QString& name);
    void readParsed(const QString& group, const QString& name);
    void parse(const QString& fileName);
    QDomElement findGroup(const QString& group) const;

    QString m_lastValue;
    std::optional<QDomDocument> m_document;
    QDomElement m_root;
    QDomElement m_currentElement;
    QDomNode m_currentChild;
};
