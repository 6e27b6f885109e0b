// The XML settings reader on any bytes: it reads or fails with its own Exception, and what it
// reads it writes back as a document that reads again.
#include "FuzzCommon.h"
#include "base/Exception.h"
#include "db/Rezuv13FilesReadXML.h"

#include <QDomDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    // The tool's own settings file, where ReadElement and DeleteElement read.
    fuzz::writeFile(TFilesReadXml::SettingsFileName(), data, size);
    try {
        auto reader = TFilesReadXml::New();
        reader->ReadElement(QStringLiteral("Connection"), QStringLiteral("Password"));
        reader->GetElement();
        reader->DeleteElement(QStringLiteral("Connection"), 0);
    } catch (const Exception&) {
    }

    // What the reader accepts it writes back as a document that it reads again.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QDomDocument document;
    try {
        document = TFilesReadXml::Parse(QStringLiteral("fuzz"), bytes);
    } catch (const Exception&) {
        fuzz::dropLog();
        return 0;
    }
    const QByteArray written = TFilesReadXml::Serialize(document);
    QDomDocument again;
    try {
        again = TFilesReadXml::Parse(QStringLiteral("fuzz"), written);
    } catch (const Exception&) {
        fuzz::check(false);
    }
    fuzz::check(again.documentElement().tagName() == document.documentElement().tagName());
    fuzz::dropLog();
    return 0;
}
