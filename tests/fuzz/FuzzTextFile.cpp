// ReadFile, ReadFileSep and GetRegister of the separated text files on any file content.
// The first byte picks the position, the flags and the separator; the rest is the file.
#include "FuzzCommon.h"
#include "base/Exception.h"
#include "support/Rezuv13FilesTextUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::setUp();
    const int position = data[0] & 0x7;
    const bool readTitle = data[0] & 0x8;
    const bool decrypt = data[0] & 0x10;
    const QChar separator = (data[0] & 0x20) ? QLatin1Char(';') : QLatin1Char('|');
    const QString file = fuzz::writeFile(QStringLiteral("zozoviruvizi.config"), data + 1, size - 1);

    auto text = TFilesTextUtils::New(file);
    text->ReadFile(position, readTitle, decrypt, separator);
    text->ReadFileSep(position, decrypt, separator);
    try {
        const QString field = text->GetRegister(file, position, QString(separator));
        fuzz::check(!field.contains(separator));
    } catch (const Exception&) {
    }
    fuzz::dropLog();
    return 0;
}
