#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// Printable encrypted texts under a key text, and MD5 fingerprints.
// The scheme is fixed: files written by one build must read back in another.
//   key  = first 32 bytes of SHA-512(key text as UTF-8)
//   IV   = AES-256 of a block of 16 zero bytes under that key
//   data = AES-256 CFB-8 from that IV, then Base64 without line breaks
class IFilesEDCrypt
{
public:
    virtual ~IFilesEDCrypt() = default;
    virtual QString EncryptText(const QString& text) = 0;
    // Never fails: extra characters after the last group of four are ignored, a wrong key gives other bytes.
    virtual QString DecryptText(const QString& text) = 0;
    // Upper-case hex of the 16 digest bytes, each without a leading zero (16 to 32 characters).
    virtual QString EncryptMD5(const QString& text) = 0;
};

class TFilesEDCrypt final : public IFilesEDCrypt
{
public:
    static std::shared_ptr<IFilesEDCrypt> New();
    static std::shared_ptr<IFilesEDCrypt> New(const QString& key);

    explicit TFilesEDCrypt(const QString& key);

    QString EncryptText(const QString& text) override;
    QString DecryptText(const QString& text) override;
    QString EncryptMD5(const QString& text) override;

    // The byte-level steps of the two text operations.
    QByteArray EncryptBytes(const QByteArray& plain) const;
    QByteArray DecryptBytes(const QByteArray& encoded) const;

    // Base64 decoding in groups of four: characters after the last full group are ignored, "=" ends the
    // data of its group and a character outside the alphabet counts as the value 0.
    static QByteArray DecodeBase64(const QByteArray& text);

private:
    QByteArray m_key;
};
