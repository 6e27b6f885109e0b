/*
 * Checks TFilesEDCrypt: its encrypted text against fixed results and against its own decryption,
 * its reading of Base64, and its MD5 text. EncryptText takes the UTF-8 bytes of a text, enciphers
 * them and writes them as Base64; DecryptText goes the same way back. DecryptBytes and
 * DecodeBase64 stop at the bytes, so the tests can look at results that need not be readable text.
 */
#include "support/Rezuv13FilesEDCrypt.h"

#include <QTest>

// Expected values come from the openssl command line, never from this code. With K and IV from
//   K=$(printf '%s' "$KEY" | openssl dgst -sha512 -r | cut -c1-64)
//   IV=$(head -c16 /dev/zero | openssl enc -aes-256-ecb -K $K -nopad | xxd -p)
// each vector is
//   printf '%s' "$TEXT" | openssl enc -aes-256-cfb8 -K $K -iv $IV | base64 -w0
class TestFilesEDCrypt : public QObject
{
    Q_OBJECT

private slots:
    void encryptMatchesOpenssl_data();
    void encryptMatchesOpenssl();
    void roundTrip_data();
    void roundTrip();
    void fiveBytesGiveOnePadding();
    void trailingCharactersAfterLastGroupIgnored_data();
    void trailingCharactersAfterLastGroupIgnored();
    void charactersOutsideAlphabetNeverFail();
    void wrongKeyGivesOtherBytes();
    void md5WithoutLeadingZeros_data();
    void md5WithoutLeadingZeros();
    void base64Groups_data();
    void base64Groups();
};

// CFB8 works byte by byte and adds no padding, so only Base64 makes the result longer: the five
// bytes of "hello" give eight characters. Bytes count here, not characters: "Eleição 2026" has 12
// characters but 14 bytes, which give 20.
void TestFilesEDCrypt::encryptMatchesOpenssl_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encrypted");

    // KEY='' TEXT=hello
    QTest::newRow("empty key") << QString() << QStringLiteral("hello") << QStringLiteral("wKedDrk=");
    // KEY='' TEXT=0123456789abcdefg (past one AES block)
    QTest::newRow("seventeen bytes") << QString() << QStringLiteral("0123456789abcdefg")
                                     << QStringLiteral("mP8GKDnq6iU2uZNpzhRnLEA=");
    // KEY='chave secreta' TEXT='localhost|eleicao|root|senha|MariaDB-10|libmysql_64.dll|3306'
    QTest::newRow("connection record")
        << QStringLiteral("chave secreta")
        << QStringLiteral("localhost|eleicao|root|senha|MariaDB-10|libmysql_64.dll|3306")
        << QStringLiteral("EnLHO8fcIdc5yC8V4FbUGxXkaBechPq1JWcbLNdXIhPLXUItuj6NGe51+VuOdOUvgtmM3PG6U+zaOM+8");
    // KEY='chave secreta' TEXT='Eleição 2026' (UTF-8 bytes)
    QTest::newRow("utf-8 text") << QStringLiteral("chave secreta") << QStringLiteral("Eleição 2026")
                                << QStringLiteral("O3+SEOJkMPcEt/EOo5I=");
}

void TestFilesEDCrypt::encryptMatchesOpenssl()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, encrypted);

    // Rows without a key use New() with no argument, so both ways of making the object are
    // covered.
    auto crypt = key.isEmpty() ? TFilesEDCrypt::New() : TFilesEDCrypt::New(key);
    QCOMPARE(crypt->EncryptText(text), encrypted);
    // The same text always gives the same result: every call starts from the same IV.
    QCOMPARE(crypt->EncryptText(text), encrypted);
    QCOMPARE(crypt->DecryptText(encrypted), text);
}

void TestFilesEDCrypt::roundTrip_data()
{
    QTest::addColumn<int>("length");
    // 0 to 3 bytes go through every kind of Base64 ending; 15 to 17 lie around the 16-byte AES
    // block.
    for (int length : { 0, 1, 2, 3, 15, 16, 17 }) {
        QTest::addRow("%d bytes", length) << length;
    }
}

void TestFilesEDCrypt::roundTrip()
{
    QFETCH(int, length);
    QString text;
    for (int i = 0; i < length; ++i) {
        // Letters from a to z take one byte each in UTF-8, so the length in characters is also the
        // number of bytes, on which the size check below rests.
        text += QChar(u'a' + i % 26);
    }
    auto crypt = TFilesEDCrypt::New(QStringLiteral("k"));
    const QString encrypted = crypt->EncryptText(text);
    // Each started group of three bytes takes four characters: 16 bytes give 4 * (18 / 3) = 24,
    // and 0 bytes give 4 * (2 / 3) = 0 by integer division.
    QCOMPARE(encrypted.size(), 4 * ((length + 2) / 3));
    // Some Base64 encoders break long results into lines; this one must not.
    QVERIFY(!encrypted.contains(u'\n') && !encrypted.contains(u'\r'));
    QCOMPARE(crypt->DecryptText(encrypted), text);

    // Binary bytes survive the byte-level steps unchanged.
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        // The values run from 255 down to 143 for i = 16. They are not valid UTF-8, so a detour
        // through QString on the way would damage them.
        bytes[i] = char(255 - i * 7);
    }
    TFilesEDCrypt raw(QStringLiteral("k"));
    QCOMPARE(raw.DecryptBytes(raw.EncryptBytes(bytes)), bytes);
}

void TestFilesEDCrypt::fiveBytesGiveOnePadding()
{
    // Five bytes are one full group and two bytes more, and those two take three characters and
    // one padding sign.
    const QString encrypted = TFilesEDCrypt::New()->EncryptText(QStringLiteral("12345"));
    QCOMPARE(encrypted.size(), 8);
    QVERIFY(encrypted.endsWith(u'='));
    QVERIFY(!encrypted.endsWith(QStringLiteral("==")));
}

void TestFilesEDCrypt::trailingCharactersAfterLastGroupIgnored_data()
{
    // The encrypted text consists of whole groups of four, so a suffix of up to three characters
    // never fills another group. A fourth character would, and its bytes would be decrypted too.
    QTest::addColumn<QString>("suffix");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("LF") << QStringLiteral("\n");
    QTest::newRow("three characters") << QStringLiteral("abc");
}

void TestFilesEDCrypt::trailingCharactersAfterLastGroupIgnored()
{
    QFETCH(QString, suffix);
    auto crypt = TFilesEDCrypt::New(QStringLiteral("chave secreta"));
    const QString text = QStringLiteral("localhost|eleicao|root|senha");
    const QString encrypted = crypt->EncryptText(text);
    QCOMPARE(crypt->DecryptText(encrypted + suffix), text);
}

void TestFilesEDCrypt::charactersOutsideAlphabetNeverFail()
{
    auto crypt = TFilesEDCrypt::New();
    // Each group of four still gives its bytes; outside characters count as zero.
    QCOMPARE(TFilesEDCrypt::DecodeBase64("A*A*"), TFilesEDCrypt::DecodeBase64("AAAA"));
    QCOMPARE(TFilesEDCrypt::DecodeBase64("ção!").size(), 3); // six UTF-8 bytes: one group
    TFilesEDCrypt raw { QString() };
    // Line breaks are not skipped when they fall within a group: these four characters form one
    // group and count as four zeros.
    QCOMPARE(raw.DecryptBytes("\r\n\r\n"), raw.DecryptBytes("AAAA"));
    QCOMPARE(raw.DecryptBytes(QStringLiteral("çç").toUtf8()).size(), 3); // four bytes: one group
    QCOMPARE(crypt->DecryptText(QString()), QString());
    QCOMPARE(crypt->EncryptText(QString()), QString());
    QCOMPARE(crypt->DecryptText(QStringLiteral("=")), QString());
}

// The cipher carries no check value, so a wrong key is not reported: it gives as many bytes as the
// right one, only others. The size is taken from DecryptBytes because such bytes need not form
// valid UTF-8.
void TestFilesEDCrypt::wrongKeyGivesOtherBytes()
{
    const QString text = QStringLiteral("senha");
    const QString encrypted = TFilesEDCrypt::New(QStringLiteral("certa"))->EncryptText(text);
    const QString other = TFilesEDCrypt::New(QStringLiteral("errada"))->DecryptText(encrypted);
    QVERIFY(other != text);
    QCOMPARE(TFilesEDCrypt(QStringLiteral("errada")).DecryptBytes(encrypted.toLatin1()).size(), text.size());
}

// Each byte is written as a number without its leading zero, so the length varies. For "abc" the
// bytes 90 01 50 become 90150 and 31 digits remain of 32; for the empty text 00, 04 and 09 each
// lose a digit, which leaves 29.
void TestFilesEDCrypt::md5WithoutLeadingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("md5");
    // printf 'abc' | openssl dgst -md5  ->  900150983cd24fb0d6963f7d28e17f72
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("90150983CD24FB0D6963F7D28E17F72");
    // printf '' | openssl dgst -md5  ->  d41d8cd98f00b204e9800998ecf8427e
    QTest::newRow("empty") << QString() << QStringLiteral("D41D8CD98F0B24E980998ECF8427E");
}

void TestFilesEDCrypt::md5WithoutLeadingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, md5);
    const QString result = TFilesEDCrypt::New(QStringLiteral("key has no effect"))->EncryptMD5(text);
    QCOMPARE(result, md5);
}

// Padding cuts its own group: three characters before it give two bytes, two give one, and none
// give nothing, hence the empty result of "=AAA". Decoding then goes on with the next group, and a
// tail shorter than four characters is dropped.
void TestFilesEDCrypt::base64Groups_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("full group") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("one padding") << QByteArray("TWE=") << QByteArray("Ma");
    QTest::newRow("two paddings") << QByteArray("TQ==") << QByteArray("M");
    QTest::newRow("padding mid-text ends its group only") << QByteArray("TQ==TWFu") << QByteArray("MMan");
    QTest::newRow("lone leading padding") << QByteArray("=AAA") << QByteArray();
    QTest::newRow("short tail ignored") << QByteArray("TWFuTW") << QByteArray("Man");
    QTest::newRow("less than a group") << QByteArray("TWF") << QByteArray();
}

void TestFilesEDCrypt::base64Groups()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TFilesEDCrypt::DecodeBase64(text), bytes);
}

// Nothing here needs a window system, so main() is built with the core application only.
QTEST_GUILESS_MAIN(TestFilesEDCrypt)
#include "TestFilesEDCrypt.moc"
