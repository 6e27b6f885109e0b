/*
 * Turns text into Base64 ciphertext and back with OpenSSL, and makes MD5 fingerprints. Encrypting
 * goes from UTF-8 bytes through cfb8 to Base64; decrypting runs the steps backwards with a lenient
 * decoder of its own. Key and IV are worked out from the key text alone, so no IV is stored with
 * the ciphertext, and a change to any of these steps makes existing texts unreadable. The MD5 path
 * does not use the key.
 */
#include "support/Rezuv13FilesEDCrypt.h"

#include "base/Exception.h"

#include <array>
#include <openssl/evp.h>

namespace {
    using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

    // Only an exhausted or broken OpenSSL gets here; no text makes these steps fail.
    [[noreturn]] void cryptoFailure()
    {
        throw Exception(QStringLiteral("Falha interna na criptografia do texto."));
    }

    // The unique_ptr frees the context on every way out, also when cryptoFailure throws.
    CipherContext newContext()
    {
        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (!ctx) {
            cryptoFailure();
        }
        return ctx;
    }

    struct KeySchedule
    {
        std::array<unsigned char, 32> key {};
        std::array<unsigned char, 16> iv {};
    };

    // Done afresh for every call, so no cipher state survives it.
    KeySchedule schedule(const QByteArray& keyText)
    {
        KeySchedule ks;
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int digestLength = 0;
        if (EVP_Digest(keyText.constData(), size_t(keyText.size()), digest.data(), &digestLength, EVP_sha512(), nullptr)
                != 1
            || digestLength != 64) {
            cryptoFailure();
        }
        // SHA-512 gives 64 bytes; the first 32 become the AES-256 key and the rest are dropped.
        std::copy_n(digest.begin(), ks.key.size(), ks.key.begin());

        const std::array<unsigned char, 16> zero {};
        auto ctx = newContext();
        int written = 0;
        // With padding off, one block of 16 bytes in gives exactly 16 out, the size of the IV, and
        // no final step is needed.
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, ks.key.data(), nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
            || EVP_EncryptUpdate(ctx.get(), ks.iv.data(), &written, zero.data(), int(zero.size())) != 1
            || written != int(ks.iv.size())) {
            cryptoFailure();
        }
        return ks;
    }

    // Both directions share this routine, and encrypt picks which one runs. CFB-8 works byte by
    // byte without padding, so 5 bytes in give 5 bytes out and the output can be sized beforehand.
    QByteArray cfb8(const QByteArray& keyText, const QByteArray& input, bool encrypt)
    {
        if (input.isEmpty()) {
            return {};
        }
        const KeySchedule ks = schedule(keyText);
        auto ctx = newContext();
        QByteArray output(input.size(), Qt::Uninitialized);
        int written = 0;
        int finalWritten = 0;
        if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, ks.key.data(), ks.iv.data(), encrypt ? 1 : 0) != 1
            || EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                                reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()))
                != 1
            || EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &finalWritten)
                != 1
            || written + finalWritten != input.size()) {
            cryptoFailure();
        }
        return output;
    }

    int base64Value(char c)
    {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        // Zero is also the value of 'A', so the caller cannot tell a stray character from it.
        return 0;
    }
} // namespace

std::shared_ptr<IFilesEDCrypt> TFilesEDCrypt::New()
{
    return std::make_shared<TFilesEDCrypt>(QString());
}

std::shared_ptr<IFilesEDCrypt> TFilesEDCrypt::New(const QString& key)
{
    return std::make_shared<TFilesEDCrypt>(key);
}

TFilesEDCrypt::TFilesEDCrypt(const QString& key)
    : m_key(key.toUtf8())
{
}

QString TFilesEDCrypt::EncryptText(const QString& text)
{
    return QString::fromLatin1(EncryptBytes(text.toUtf8()));
}

// fromUtf8 puts replacement characters where the bytes are not valid UTF-8, so after a wrong key
// the text may not match the decrypted bytes; DecryptBytes gives those unchanged.
QString TFilesEDCrypt::DecryptText(const QString& text)
{
    return QString::fromUtf8(DecryptBytes(text.toUtf8()));
}

QString TFilesEDCrypt::EncryptMD5(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest.data(), &digestLength, EVP_md5(), nullptr) != 1
        || digestLength != 16) {
        cryptoFailure();
    }
    // Bytes 0x0A and 0xFF give "A" and "FF", joined as "AFF", so the digest bytes cannot always be
    // read back from the text.
    QString result;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // No leading zero: a byte below 16 gives one digit. Files rely on this form.
        result += QString::number(digest[i], 16).toUpper();
    }
    return result;
}

QByteArray TFilesEDCrypt::EncryptBytes(const QByteArray& plain) const
{
    return cfb8(m_key, plain, true).toBase64();
}

QByteArray TFilesEDCrypt::DecryptBytes(const QByteArray& encoded) const
{
    return cfb8(m_key, DecodeBase64(encoded), false);
}

QByteArray TFilesEDCrypt::DecodeBase64(const QByteArray& text)
{
    QByteArray out;
    const qsizetype groups = text.size() / 4;
    out.reserve(groups * 3);
    for (qsizetype g = 0; g < groups; ++g) {
        const char* group = text.constData() + g * 4;
        int dataCharacters = 0;
        // "=" ends the data of this group only; groups after it are still decoded.
        while (dataCharacters < 4 && group[dataCharacters] != '=') {
            ++dataCharacters;
        }
        quint32 bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits = (bits << 6) | quint32(i < dataCharacters ? base64Value(group[i]) : 0);
        }
        // Four characters carry three bytes, three carry two, two carry one; fewer carry nothing.
        const int bytes = dataCharacters - 1;
        // For "TWE=" the values 19, 22, 4 and 0 make 0x4D6100, and three data characters give two
        // bytes, 0x4D and 0x61. A group that starts with "=" makes the count -1, and the loop does
        // not run.
        for (int i = 0; i < bytes; ++i) {
            out.append(char((bits >> (16 - 8 * i)) & 0xFF));
        }
    }
    return out;
}
