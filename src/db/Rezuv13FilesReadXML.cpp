#include "db/Rezuv13FilesReadXML.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/RegularFile.h"
#include "db/ToolSettings.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QDomProcessingInstruction>
#include <QDomText>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <optional>

namespace {
    // QDomNodeList::at does not check a negative position.
    QDomNode childAt(const QDomNode& parent, int index)
    {
        const QDomNodeList children = parent.childNodes();
        return index >= 0 && index < children.size() ? children.at(index) : QDomNode();
    }

    // Set by every New with a file name, kept until the program ends.
    QString g_rememberedFileName;

    const QByteArray LineEnd = "\r\n";

    // Settings files nest three levels; anything this deep is not one.
    constexpr int MaxDepth = 256;

    // The reason goes into the box as well as the log: "could not read" alone leaves the user nothing to do.
    [[noreturn]] void failWithTable(const QString& operation, const std::exception& failure, ms::Entry entry)
    {
        throw Exception(msgText(entry) + QChar(13) + logForUser(operation, exceptionMessage(failure)));
    }

    QString escapeText(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            switch (c.unicode()) {
            case u'&': out += QStringLiteral("&amp;"); break;
            case u'<': out += QStringLiteral("&lt;"); break;
            case u'>': out += QStringLiteral("&gt;"); break;
            default: out += c;
            }
        }
        return out;
    }

    QString escapeAttribute(const QString& text)
    {
        QString out = escapeText(text);
        out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
        return out;
    }

    void writeLine(QByteArray& out, int depth, const QString& text)
    {
        out += QByteArray(2 * depth, ' ');
        out += text.toUtf8();
        out += LineEnd;
    }

    bool onlyText(const QDomNodeList& children)
    {
        for (int i = 0; i < children.size(); ++i) {
            if (!children.at(i).isText()) {
                return false;
            }
        }
        return true;
    }

    void writeNode(QByteArray& out, const QDomNode& node, int depth)
    {
        if (node.isElement()) {
            const QDomElement element = node.toElement();
            QString start = QLatin1Char('<') + element.tagName();
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.size(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                start += QLatin1Char(' ') + attribute.name() + QStringLiteral("=\"")
                    + escapeAttribute(attribute.value()) + QLatin1Char('"');
            }
            start += QLatin1Char('>');
            const QString end = QStringLiteral("</") + element.tagName() + QLatin1Char('>');
            const QDomNodeList children = element.childNodes();
            if (onlyText(children)) {
                // A value element: start tag, text and end tag on one line; no text gives <X></X>.
                QString text;
                for (int i = 0; i < children.size(); ++i) {
                    text += children.at(i).toText().data();
                }
                writeLine(out, depth, start + escapeText(text) + end);
                return;
            }
            writeLine(out, depth, start);
            for (int i = 0; i < children.size(); ++i) {
                writeNode(out, children.at(i), depth + 1);
            }
            writeLine(out, depth, end);
        } else if (node.isText()) {
            writeLine(out, depth, escapeText(node.toText().data()));
        } else if (node.isComment()) {
            writeLine(out, depth, QStringLiteral("<!--") + node.toComment().data() + QStringLiteral("-->"));
        } else if (node.isProcessingInstruction()) {
            const QDomProcessingInstruction pi = node.toProcessingInstruction();
            // The declaration is written once, by Serialize. Without data no blank follows the name:
            // Qt's reader checks the name only when one does, so what it read reads again.
            if (pi.target().compare(QStringLiteral("xml"), Qt::CaseInsensitive) != 0) {
                const QString data = pi.data().isEmpty() ? QString() : QLatin1Char(' ') + pi.data();
                writeLine(out, depth, QStringLiteral("<?") + pi.target() + data + QStringLiteral("?>"));
            }
        }
        // A document type is not written back: the file format has none.
    }

    // Element children make whitespace beside them layout; in a value element it is the value.
    void dropLayoutWhitespace(QDomElement& element)
    {
        bool hasElement = false;
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            hasElement = hasElement || child.isElement();
        }
        if (!hasElement) {
            return;
        }
        for (QDomNode child = element.firstChild(); !child.isNull();) {
            const QDomNode next = child.nextSibling();
            if (child.isText() && !child.isCDATASection() && child.toText().data().trimmed().isEmpty()) {
                element.removeChild(child);
            }
            child = next;
        }
    }

    // The first character that XML 1.0 does not allow (Char in its grammar), or -1. Qt's reader lets
    // some through (a NUL in a processing instruction); what is read must be writable and read again.
    char32_t forbiddenCharacter(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                || (c >= 0xE000 && c <= 0xFFFD);
            if (!allowed) {
                return c;
            }
        }
        return char32_t(-1);
    }

    void refuseForbidden(const QString& fileName, const QXmlStreamReader& reader, QStringView text)
    {
        const char32_t c = forbiddenCharacter(text);
        if (c == char32_t(-1)) {
            return;
        }
        throw Exception(QStringLiteral("O arquivo %1 não é um XML válido (linha %2): tem o caractere U+%3, "
                                       "que o XML não permite.")
                            .arg(fileName, QString::number(reader.lineNumber()),
                                 QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()));
    }

    // The whole text as the parser decoded it: Qt's reader passes over NUL characters without a word.
    void refuseForbiddenInText(const QString& fileName, const QByteArray& content, const QXmlStreamReader& reader)
    {
        std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(content, u'<');
        if (!encoding && !reader.documentEncoding().isEmpty()) {
            encoding = QStringConverter::encodingForName(reader.documentEncoding().toLatin1().constData());
        }
        QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
        const QString text = decoder.decode(content);
        const char32_t c = forbiddenCharacter(text);
        if (c == char32_t(-1)) {
            return;
        }
        const qsizetype at = text.indexOf(QChar(char16_t(c)));
        const qsizetype line = text.left(at).count(QLatin1Char('\n')) + 1;
        throw Exception(QStringLiteral("O arquivo %1 não é um XML válido (linha %2): tem o caractere U+%3, "
                                       "que o XML não permite.")
                            .arg(fileName, QString::number(line),
                                 QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper()));
    }

    // Every piece of text the document can hold, markup names included.
    void refuseForbidden(const QString& fileName, const QXmlStreamReader& reader)
    {
        refuseForbidden(fileName, reader, reader.text());
        refuseForbidden(fileName, reader, reader.qualifiedName());
        refuseForbidden(fileName, reader, reader.processingInstructionTarget());
        refuseForbidden(fileName, reader, reader.processingInstructionData());
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            refuseForbidden(fileName, reader, attribute.qualifiedName());
            refuseForbidden(fileName, reader, attribute.value());
        }
    }

    // Built from the stream reader, which is linear in the nesting depth (Qt's document builder slows
    // down with its square) and keeps a value made only of blanks (the document builder drops it).
    // External entities are never fetched; internal ones stop at the reader's expansion limit.
    QDomDocument buildDocument(const QString& fileName, const QByteArray& content)
    {
        QDomDocument document;
        QXmlStreamReader reader(content);
        reader.setNamespaceProcessing(false);
        QList<QDomElement> open;
        auto parent = [&]() -> QDomNode {
            return open.isEmpty() ? QDomNode(document) : QDomNode(open.last());
        };
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token != QXmlStreamReader::Invalid) {
                refuseForbidden(fileName, reader);
            }
            switch (token) {
            case QXmlStreamReader::StartElement: {
                if (open.size() >= MaxDepth) {
                    throw Exception(QStringLiteral("O arquivo %1 não é um arquivo de configuração válido: tem "
                                                   "elementos aninhados demais (linha %2).")
                                        .arg(fileName, QString::number(reader.lineNumber())));
                }
                QDomElement element = document.createElement(reader.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                }
                parent().appendChild(element);
                open.append(element);
                break;
            }
            case QXmlStreamReader::EndElement:
                dropLayoutWhitespace(open.last());
                open.removeLast();
                break;
            case QXmlStreamReader::Characters:
                // Outside the root only layout can stand.
                if (!open.isEmpty()) {
                    const QString text = reader.text().toString();
                    open.last().appendChild(reader.isCDATA() ? QDomNode(document.createCDATASection(text))
                                                             : QDomNode(document.createTextNode(text)));
                }
                break;
            // Each node is made before its parent is taken: an empty document gets its content only then.
            case QXmlStreamReader::Comment: {
                const QDomComment comment = document.createComment(reader.text().toString());
                parent().appendChild(comment);
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                const QDomProcessingInstruction instruction = document.createProcessingInstruction(
                    reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString());
                parent().appendChild(instruction);
                break;
            }
            default:
                // Declaration, document type and unresolved (external) entities add nothing.
                break;
            }
        }
        if (reader.hasError()) {
            throw Exception(QStringLiteral("O arquivo %1 não é um XML válido (linha %2, coluna %3): %4")
                                .arg(fileName, QString::number(reader.lineNumber()),
                                     QString::number(reader.columnNumber()), reader.errorString()));
        }
        refuseForbiddenInText(fileName, content, reader);
        return document;
    }
} // namespace

std::shared_ptr<IFilesReadXml> TFilesReadXml::New()
{
    return std::make_shared<TFilesReadXml>();
}

std::shared_ptr<IFilesReadXml> TFilesReadXml::New(const QString& fileName)
{
    // Remembered even when the file is missing: a later ReadElementFromFile reports it.
    g_rememberedFileName = fileName;
    // Only a file counts: a folder of that name is as missing as nothing at all.
    if (!QFileInfo(fileName).isFile()) {
        throw Exception(QStringLiteral("Arquivo não encontrado"));
    }
    return std::make_shared<TFilesReadXml>();
}

QString TFilesReadXml::SettingsFileName()
{
    return ToolSettings::FilePath();
}

QString TFilesReadXml::RememberedFileName()
{
    return g_rememberedFileName;
}

QDomElement TFilesReadXml::documentRoot() const
{
    if (!m_document) {
        throw Exception(QStringLiteral("O documento XML ainda não foi criado."));
    }
    const QDomElement root = m_document->documentElement();
    if (root.isNull()) {
        throw Exception(QStringLiteral("O documento XML não tem elemento raiz."));
    }
    return root;
}

QDomElement TFilesReadXml::createValueElement(const QString& name, const QString& value)
{
    if (!m_document) {
        throw Exception(QStringLiteral("O documento XML ainda não foi criado."));
    }
    m_currentElement = m_document->createElement(name);
    m_currentChild = m_currentElement.appendChild(m_document->createTextNode(value));
    return m_currentElement;
}

IFilesReadXml& TFilesReadXml::CreateRoot(const QString& name)
{
    m_document.emplace();
    m_root = m_document->createElement(name);
    m_document->appendChild(m_root);
    return *this;
}

IFilesReadXml& TFilesReadXml::AddNode(const QString& name)
{
    m_root = documentRoot();
    m_currentElement = m_document->createElement(name);
    m_root.appendChild(m_currentElement);
    return *this;
}

IFilesReadXml& TFilesReadXml::AddGroup(const QString& name)
{
    return AddNode(name);
}

IFilesReadXml& TFilesReadXml::AddSection(const QString& name)
{
    return AddNode(name);
}

IFilesReadXml& TFilesReadXml::AddElement(const QString& name, const QString& value)
{
    try {
        const QDomElement element = createValueElement(name, value);
        QDomNode group = documentRoot().lastChild();
        // Without a group the element stays outside the document and is not saved.
        if (!group.isNull() && group.appendChild(element).isNull()) {
            throw Exception(
                QStringLiteral("O elemento \"%1\" não pode ser incluído em \"%2\".").arg(name, group.nodeName()));
        }
    } catch (const std::exception& e) {
        failWithTable(QStringLiteral("AddElement"), e, ms::Entry::ms_param_add_reg);
    }
    return *this;
}

IFilesReadXml& TFilesReadXml::AddElementAt(const QString& name, const QString& value, int index)
{
    const QDomElement element = createValueElement(name, value);
    QDomNode target = childAt(documentRoot(), index);
    if (target.isNull()) {
        throw Exception(QStringLiteral("Não existe nó na posição %1 do documento XML.").arg(index));
    }
    target.appendChild(element);
    return *this;
}

QString TFilesReadXml::GetValue()
{
    return m_lastValue;
}

QString TFilesReadXml::GetElement()
{
    return m_lastValue;
}

void TFilesReadXml::parse(const QString& fileName)
{
    if (fileName.isEmpty()) {
        throw Exception(QStringLiteral("Nenhum arquivo de configuração foi informado."));
    }
    // A pipe, a device or a huge file at the name is refused before anything waits on it.
    const QByteArray content = RegularFile::read(fileName);
    m_document = Parse(fileName, content);
    m_root = m_document->documentElement();
}

QDomDocument TFilesReadXml::Parse(const QString& fileName, const QByteArray& content)
{
    return buildDocument(fileName, content);
}

QDomElement TFilesReadXml::findGroup(const QString& group) const
{
    const QDomElement root = documentRoot();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.nodeName() == group) {
            return node.toElement();
        }
    }
    throw Exception(QStringLiteral("O grupo \"%1\" não existe no arquivo de configuração.").arg(group));
}

void TFilesReadXml::readParsed(const QString& group, const QString& name)
{
    m_currentElement = findGroup(group);
    // Every match is visited: the last one wins.
    for (QDomNode node = m_currentElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement() || node.nodeName() != name) {
            continue;
        }
        m_currentChild = node.firstChild();
        if (m_currentChild.isNull()) {
            throw Exception(msgText(ms::Entry::ms_field_null));
        }
        m_lastValue = m_currentChild.isText() ? m_currentChild.toText().data() : QString();
    }
}

void TFilesReadXml::readFrom(const QString& fileName, const QString& group, const QString& name)
{
    try {
        parse(fileName);
        readParsed(group, name);
    } catch (const std::exception& e) {
        failWithTable(QStringLiteral("ReadElement"), e, ms::Entry::ms_not_read);
    }
}

TFilesReadXml& TFilesReadXml::ReadElementParsed(const QString& group, const QString& name)
{
    // Each value on its own: no match reads as empty, as on a new object.
    m_lastValue.clear();
    if (!m_document) {
        readFrom(SettingsFileName(), group, name);
        return *this;
    }
    try {
        readParsed(group, name);
    } catch (const std::exception& e) {
        failWithTable(QStringLiteral("ReadElement"), e, ms::Entry::ms_not_read);
    }
    return *this;
}

IFilesReadXml& TFilesReadXml::ReadElement(const QString& group, const QString& name)
{
    readFrom(SettingsFileName(), group, name);
    return *this;
}

IFilesReadXml& TFilesReadXml::ReadValue(const QString& group, const QString& name)
{
    readFrom(SettingsFileName(), group, name);
    return *this;
}

IFilesReadXml& TFilesReadXml::ReadElementFromFile(const QString& group, const QString& name)
{
    readFrom(g_rememberedFileName, group, name);
    return *this;
}

IFilesReadXml& TFilesReadXml::DeleteElement(const QString& group, int index)
{
    try {
        parse(SettingsFileName());
        m_currentElement = findGroup(group);
        m_currentChild = childAt(m_currentElement, index);
        if (m_currentChild.isNull()) {
            throw Exception(QStringLiteral("Não existe elemento na posição %1 do grupo \"%2\".")
                                .arg(QString::number(index), group));
        }
        m_currentElement.removeChild(m_currentChild);
    } catch (const std::exception& e) {
        failWithTable(QStringLiteral("DeleteElement"), e, ms::Entry::ms_param_delete_reg);
    }
    return *this;
}

QByteArray TFilesReadXml::Serialize(const QDomDocument& document)
{
    QByteArray out = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + LineEnd;
    const QDomNodeList children = document.childNodes();
    for (int i = 0; i < children.size(); ++i) {
        writeNode(out, children.at(i), 0);
    }
    return out;
}

IFilesReadXml& TFilesReadXml::Save()
{
    try {
        if (!m_document) {
            throw Exception(QStringLiteral("Não há documento XML para salvar."));
        }
        const QByteArray bytes = Serialize(*m_document);
        const QString fileName = SettingsFileName();
        // A link there (one pointing nowhere too) would take the password wherever it points.
        if (RegularFile::isLink(fileName)) {
            throw Exception(QStringLiteral("%1 é um link simbólico e, por segurança, não será substituído. "
                                           "Apague o link e grave de novo.")
                                .arg(QDir::toNativeSeparators(fileName)));
        }
        // The file holds a plain password: owner only. It is replaced whole, never left half-written.
        AtomicFile::write(fileName, bytes, AtomicFile::Access::OwnerOnly);
    } catch (const std::exception& e) {
        failWithTable(QStringLiteral("Save"), e, ms::Entry::ms_param_not_save);
    }
    return *this;
}
