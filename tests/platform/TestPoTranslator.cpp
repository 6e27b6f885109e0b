/*
 * Checks a translator that reads a gettext catalogue and answers Qt's lookups from it. One
 * catalogue built in memory is written to a test folder, loaded from there and queried, either
 * directly on the translator or through QCoreApplication. The remaining cases offer bad content, a
 * missing file or a folder under the file's name. Together they hold the translator to one
 * contract: a refused load returns false and keeps the earlier entries, while an accepted load
 * replaces them.
 */
#include "TestCommon.h"
#include "platform/PoTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

// Qt's own texts served from a gettext catalogue.
class TestPoTranslator : public QObject
{
    Q_OBJECT

private:
    // The expected count of 7 and the lookup rows both rest on this text, so a new entry here must
    // be matched there. It has eleven message blocks. The header, the fuzzy "&No", the empty
    // "Cancel" and the obsolete "Close" do not count, which leaves seven, and the entry with two
    // plural forms counts once.
    static QByteArray catalogue()
    {
        // A msgctxt holds Qt's context, followed by a bar and the disambiguation where there is
        // one. The Plural-Forms line picks msgstr[1] when n > 1 and msgstr[0] otherwise. The
        // doubled backslashes put a backslash and an n into the file, so turning them into line
        // breaks is left to the reader under test.
        return QByteArrayLiteral("# a catalogue with every kind of entry\n"
                                 "msgid \"\"\n"
                                 "msgstr \"\"\n"
                                 "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                                 "\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n"
                                 "\n"
                                 "msgctxt \"QPlatformTheme\"\n"
                                 "msgid \"&Yes\"\n"
                                 "msgstr \"&Sim\"\n"
                                 "\n"
                                 "msgctxt \"QGnomeTheme\"\n"
                                 "msgid \"&OK\"\n"
                                 "msgstr \"&OK\"\n"
                                 "\n"
                                 "msgctxt \"QFileDialog\"\n"
                                 "msgid \"%1 already exists.\\nDo you want to replace it?\"\n"
                                 "msgstr \"%1 já existe.\\nDeseja substituí-lo?\"\n"
                                 "\n"
                                 "msgctxt \"QFileDialog|toolbar\"\n"
                                 "msgid \"Back\"\n"
                                 "msgstr \"Voltar (barra)\"\n"
                                 "\n"
                                 "msgctxt \"QFileDialog\"\n"
                                 "msgid \"Back\"\n"
                                 "msgstr \"Voltar\"\n"
                                 "\n"
                                 "#, fuzzy\n"
                                 "msgctxt \"QPlatformTheme\"\n"
                                 "msgid \"&No\"\n"
                                 "msgstr \"&Talvez\"\n"
                                 "\n"
                                 "msgctxt \"QPlatformTheme\"\n"
                                 "msgid \"Cancel\"\n"
                                 "msgstr \"\"\n"
                                 "\n"
                                 "#~ msgctxt \"QPlatformTheme\"\n"
                                 "#~ msgid \"Close\"\n"
                                 "#~ msgstr \"Antigo\"\n"
                                 "\n"
                                 "msgctxt \"QFileDialog\"\n"
                                 "msgid \"%n file\"\n"
                                 "msgid_plural \"%n files\"\n"
                                 "msgstr[0] \"%n arquivo\"\n"
                                 "msgstr[1] \"%n arquivos\"\n"
                                 "\n"
                                 "msgid \"Save\"\n"
                                 "msgstr \"Salvar sem contexto\"\n");
    }

private slots:
    // An n of -1 is Qt's value for a lookup without a count. An empty expected text means the
    // translator has nothing to offer, in which case Qt falls back to the source text.
    void readsTranslatedEntriesOnly_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("disambiguation");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("translated") << "QPlatformTheme"
                                    << "&Yes"
                                    << "" << -1 << "&Sim";
        QTest::newRow("gnome context") << "QGnomeTheme"
                                       << "&OK"
                                       << "" << -1 << "&OK";
        // "&Yes" is translated under QPlatformTheme alone, so asking for it under QGnomeTheme must
        // not borrow that entry.
        QTest::newRow("other context") << "QGnomeTheme"
                                       << "&Yes"
                                       << "" << -1 << "";
        // The key is looked up with a real line break, which matches only if the reader unescaped
        // the msgid as well as the msgstr.
        QTest::newRow("line breaks and UTF-8") << "QFileDialog"
                                               << "%1 already exists.\nDo you want to replace it?"
                                               << "" << -1 << "%1 já existe.\nDeseja substituí-lo?";
        QTest::newRow("disambiguated") << "QFileDialog"
                                       << "Back"
                                       << "toolbar" << -1 << "Voltar (barra)";
        // No entry has the context "QFileDialog|menu", so the lookup falls back to the plain
        // QFileDialog entry and not to the toolbar one.
        QTest::newRow("unknown disambiguation") << "QFileDialog"
                                                << "Back"
                                                << "menu" << -1 << "Voltar";
        // The fuzzy entry does have a text, "&Talvez", so this row fails if the flag in the
        // comment above the entry is ignored.
        QTest::newRow("fuzzy skipped") << "QPlatformTheme"
                                       << "&No"
                                       << "" << -1 << "";
        QTest::newRow("untranslated skipped") << "QPlatformTheme"
                                              << "Cancel"
                                              << "" << -1 << "";
        QTest::newRow("obsolete skipped") << "QPlatformTheme"
                                          << "Close"
                                          << "" << -1 << "";
        // The header is stored under an empty msgid. Were it kept as an entry, an empty source
        // text would be answered with the catalogue's metadata.
        QTest::newRow("header skipped") << ""
                                        << ""
                                        << "" << -1 << "";
        QTest::newRow("plural one") << "QFileDialog"
                                    << "%n file"
                                    << "" << 1 << "%n arquivo";
        // Zero takes the singular form here because 0 > 1 is false; a rule of n != 1 would give
        // "%n arquivos". The %n itself stays in the text, since the translator does not fill it
        // in.
        QTest::newRow("plural zero") << "QFileDialog"
                                     << "%n file"
                                     << "" << 0 << "%n arquivo";
        QTest::newRow("plural many") << "QFileDialog"
                                     << "%n file"
                                     << "" << 5 << "%n arquivos";
        QTest::newRow("no context") << ""
                                    << "Save"
                                    << "" << -1 << "Salvar sem contexto";
        // "Save" exists without a context, and such an entry must not serve as a fallback for a
        // lookup that names one.
        QTest::newRow("context must match") << "QPlatformTheme"
                                            << "Save"
                                            << "" << -1 << "";
    }

    void readsTranslatedEntriesOnly()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, disambiguation);
        QFETCH(int, n);
        QFETCH(QString, expected);
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("pt_BR.po"), catalogue()));
        PoTranslator translator;
        QVERIFY2(translator.loadPo(folder.file(QStringLiteral("pt_BR.po"))), qPrintable(translator.errorString()));
        QCOMPARE(translator.count(), 7);
        // The byte arrays are named locals because translate() takes raw pointers, which must stay
        // valid during the call. An empty disambiguation is passed as null, the way Qt passes one
        // that was not given.
        const QByteArray c = context.toUtf8(), s = source.toUtf8(), d = disambiguation.toUtf8();
        QCOMPARE(translator.translate(c.constData(), s.constData(), d.isEmpty() ? nullptr : d.constData(), n),
                 expected);
    }

    void installedTranslatorServesQt()
    {
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("pt_BR.po"), catalogue()));
        PoTranslator translator;
        QVERIFY(translator.loadPo(folder.file(QStringLiteral("pt_BR.po"))));
        QVERIFY(!translator.isEmpty());
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // This goes through Qt's own lookup, so it also shows that the translator overrides what
        // QCoreApplication calls.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sim"));
        // QCoreApplication fills in %n after the lookup.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "%n file", nullptr, 3), QStringLiteral("3 arquivos"));
        // The translator is a local object, so it is taken out of the application before it goes
        // out of scope and cannot affect later tests.
        QVERIFY(QCoreApplication::removeTranslator(&translator));
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        // With create set to false, bad.po is never written and the load meets a path that does
        // not exist.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("unterminated string") << QByteArray("msgid \"Open\nmsgstr \"Abrir\"\n") << true;
        QTest::newRow("msgstr without msgid") << QByteArray("msgstr \"Abrir\"\n") << true;
        QTest::newRow("garbage") << QByteArray("\x01\x02 not a catalogue {}\n", 21) << true;
        // This is a well-formed catalogue with no messages, the one row here that is expected to
        // load.
        QTest::newRow("only a header") << QByteArray("msgid \"\"\nmsgstr \"Language: pt_BR\\n\"\n") << true;
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("good.po"), catalogue()));
        PoTranslator translator;
        // A good catalogue goes in first, so that the test can tell a refused load, which keeps
        // "&Yes", from an accepted one, which leaves the translator empty.
        QVERIFY(translator.loadPo(folder.file(QStringLiteral("good.po"))));
        if (create) {
            QVERIFY(folder.write(QStringLiteral("bad.po"), content));
        }
        const bool loaded = translator.loadPo(folder.file(QStringLiteral("bad.po")));
        if (loaded) {
            // A catalogue without any translation loads but is empty, so Qt refuses to install it.
            QVERIFY(translator.isEmpty());
            QVERIFY(!QCoreApplication::installTranslator(&translator));
        } else {
            QVERIFY(!translator.errorString().isEmpty());
            // What was loaded before stays.
            QCOMPARE(translator.translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sim"));
        }
        // The expected result hangs on the row's tag, so renaming that row in the data function
        // means changing the text here too.
        QCOMPARE(loaded, QByteArray(QTest::currentDataTag()) == "only a header");
    }

    void folderInPlaceOfTheFile()
    {
        TestFolder folder;
        // mkpath makes a directory of the last part too, so the path exists under a .po name but
        // cannot be read as a file.
        QVERIFY(QDir().mkpath(folder.file(QStringLiteral("translate/lclstrconsts.pt_BR.po"))));
        PoTranslator translator;
        QVERIFY(!translator.loadPo(folder.file(QStringLiteral("translate/lclstrconsts.pt_BR.po"))));
        QVERIFY(translator.isEmpty());
    }
};

// The macro also creates the application object that installing a translator needs. The moc output
// is included after it because the Q_OBJECT class is defined in this .cpp and must be visible to
// that code.
QTEST_MAIN(TestPoTranslator)
#include "TestPoTranslator.moc"
