/*
 * Runs Integer's reading of whole numbers over a table of texts, at int and at 64-bit width, and
 * then checks the bounded form. The two forms report bad input differently: toInt and toLongLong
 * throw an Exception with a message for the user, while parse returns std::nullopt.
 */
#include "TestCommon.h"
#include "base/Exception.h"
#include "base/Integer.h"

#include <QTest>

// One reading of whole numbers for ports, IDs and database fields.
class TestInteger : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("port") << "3306" << false << true << 3306LL;
        QTest::newRow("spaces around") << " \t42 " << false << true << 42LL;
        QTest::newRow("plus sign") << "+7" << false << true << 7LL;
        QTest::newRow("negative") << "-1" << false << true << -1LL;
        QTest::newRow("leading zeros") << "007" << false << true << 7LL;
        QTest::newRow("int lowest") << "-2147483648" << false << true << -2147483648LL;
        QTest::newRow("int highest") << "2147483647" << false << true << 2147483647LL;
        // The same text is refused as an int and accepted at 64 bits in the next row, so a value
        // out of range fails instead of wrapping round to a negative one.
        QTest::newRow("above int") << "2147483648" << false << false << 0LL;
        QTest::newRow("above int, wide") << "2147483648" << true << true << 2147483648LL;
        QTest::newRow("64-bit highest") << "9223372036854775807" << true << true << 9223372036854775807LL;
        QTest::newRow("above 64 bits") << "9223372036854775808" << true << false << 0LL;
        QTest::newRow("empty") << "" << false << false << 0LL;
        QTest::newRow("spaces only") << "   " << false << false << 0LL;
        QTest::newRow("letter inside") << "33o6" << false << false << 0LL;
        QTest::newRow("hexadecimal") << "0x10" << false << false << 0LL;
        QTest::newRow("decimal point") << "1.5" << false << false << 0LL;
        QTest::newRow("space inside") << "1 000" << false << false << 0LL;
        QTest::newRow("sign alone") << "-" << false << false << 0LL;
        QTest::newRow("two signs") << "+-1" << false << false << 0LL;
        // Only ASCII digits count, although Unicode classes these characters as digits too.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٣٣") << false << false << 0LL;
        QTest::newRow("library name") << "libmariadb.so.3" << false << false << 0LL;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, wide);
        QFETCH(bool, valid);
        QFETCH(qlonglong, value);
        // The message quotes the text exactly as given, untrimmed: three spaces appear as three
        // spaces between the quotes.
        const QString failure = QStringLiteral("\"%1\" não é um valor inteiro válido").arg(text);
        const auto read = [&] { return wide ? Integer::toLongLong(text) : qlonglong(Integer::toInt(text)); };
        if (valid) {
            QCOMPARE(read(), value);
        } else {
            try {
                read();
                // Reached only when read() did not throw; it records the failure and leaves the
                // test.
                QFAIL("no failure");
            } catch (const Exception& e) {
                QCOMPARE(e.message(), failure);
            }
        }
    }

    void parseWithinBounds()
    {
        // The upper bound is inclusive: 65535 is accepted and 65536 is not. Zero is a valid number
        // but lies below the minimum of 1.
        QCOMPARE(Integer::parse(QStringLiteral("0"), 1, 65535), std::nullopt);
        QCOMPARE(Integer::parse(QStringLiteral("65535"), 1, 65535), std::optional<qlonglong>(65535));
        QCOMPARE(Integer::parse(QStringLiteral("65536"), 1, 65535), std::nullopt);
    }
};

QTEST_MAIN(TestInteger)
#include "TestInteger.moc"
