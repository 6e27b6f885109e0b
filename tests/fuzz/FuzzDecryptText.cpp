// DecryptText on any text under any key never fails, and encrypting then decrypting gives a text back.
// The first byte is the key's length, the key follows, the rest is the text.
#include "FuzzCommon.h"
#include "support/Rezuv13FilesEDCrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t keyLength = qMin<size_t>(data[0], size - 1);
    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(keyLength));
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + keyLength), qsizetype(size - 1 - keyLength));

    auto crypt = TFilesEDCrypt::New(key);
    crypt->DecryptText(text);
    const QString encrypted = crypt->EncryptText(text);
    fuzz::check(encrypted.size() == 4 * ((text.toUtf8().size() + 2) / 3));
    fuzz::check(crypt->DecryptText(encrypted) == text);
    fuzz::check(crypt->DecryptText(encrypted + QStringLiteral("\r\n")) == text);
    return 0;
}
