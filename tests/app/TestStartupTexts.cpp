/*
 * Checks the texts the program shows from start-up on. One group of tests builds a throwaway
 * executable folder, lets TulmStartup load the catalogue from it and reads the captions off real
 * message boxes, with the catalogue present, absent and broken. Another asks a PoTranslator
 * directly for each caption the boxes and file dialogs need, and the last compares entries of the
 * text table with their exact wording, in memory and on screen. Loaded translators hang on the
 * application object that all tests share, so cleanup() removes them after each test.
 */
#include "TestCommon.h"
#include "app/TulmStartup.h"
#include "frame/tulmmsg.h"
#include "platform/PoTranslator.h"
#include "support/Rezuv13MessageDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

// Lets an Entry travel through a QTest data column: addColumn and QFETCH store values in a
// QVariant, which needs the type declared to Qt's meta-type system.
Q_DECLARE_METATYPE(tulmmsg::Entry)

// Start-up's texts: the window library's captions from the catalogue beside the executable,
// and the text table's confirmations.
class TestStartupTexts : public QObject
{
    Q_OBJECT

private:
    static QString sourceCatalogue()
    {
        // The path is compiled in from the source tree, so the tests read the catalogue as it is
        // kept there, whatever folder they are started from.
        return QStringLiteral(VIRAVOZEDAVEROV_SOURCE_DIR "/translate/lclstrconsts.pt_BR.po");
    }

    // An executable folder with (or without) its translate/ catalogue.
    static bool makeExecutableFolder(const QString& folder, bool withCatalogue)
    {
        // The translate folder is made in both cases, because brokenCatalogueLeavesEnglish()
        // passes false and then writes a file of its own into it.
        if (!QDir().mkpath(folder + QStringLiteral("/translate"))) {
            return false;
        }
        // Without a catalogue the copy is skipped and the result is true. QFile::copy does not
        // overwrite, so the folder must not hold a catalogue yet.
        return !withCatalogue || QFile::copy(sourceCatalogue(), TulmStartup::LibraryTextsFile(folder + '/'));
    }

    // Opens a real question box, has it answered with No and returns the captions its buttons had.
    // If the box was not answered that way, the result is a single sentence that matches no
    // expected list, so the caller's QCOMPARE fails and prints it.
    static QStringList questionButtons()
    {
        // The answer is armed first, because Question() returns only when the box has closed.
        ModalAnswerer answerer;
        answerer.press(QMessageBox::No);
        const int result = TMessageDialog::New()->Question(QStringLiteral("Pergunta"));
        if (result != ModalResult::No || !answerer.unexpected().isEmpty() || answerer.seen().size() != 1) {
            return { QStringLiteral("box not answered as armed") };
        }
        return answerer.seen().first().buttons;
    }

    // Works as questionButtons() does for a box with a single button. Information() gives no
    // result to compare, so only the record of seen boxes tells whether it went as armed.
    static QStringList informationButtons()
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        TMessageDialog::New()->Information(QStringLiteral("Aviso"));
        if (!answerer.unexpected().isEmpty() || answerer.seen().size() != 1) {
            return { QStringLiteral("box not answered as armed") };
        }
        return answerer.seen().first().buttons;
    }

private slots:
    void cleanup()
    {
        // Each test starts with Qt's English texts.
        for (PoTranslator* t : qApp->findChildren<PoTranslator*>()) {
            // findChildren returns a list of its own, so deleting the translators while walking it
            // does not disturb the loop.
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

    void portugueseWithTheCatalogueWhateverTheCurrentFolder()
    {
        QTemporaryDir executable;
        QVERIFY(makeExecutableFolder(executable.path(), true));
        TestFolder current; // another folder, with a broken catalogue of its own that must not be read
        QVERIFY(current.write(QStringLiteral("translate/lclstrconsts.pt_BR.po"), "msgid \"&Yes\"\nmsgstr \"X\"\n"));
        QVERIFY(TulmStartup::LoadLibraryTexts(*qApp, executable.path() + '/'));

        // The captions come from a box opened after the load, ampersands included, so the keyboard
        // accelerators are compared too.
        QCOMPARE(questionButtons(), QStringList({ QStringLiteral("&Sim"), QStringLiteral("&Não") }));
        QCOMPARE(informationButtons(), QStringList({ QStringLiteral("OK") }));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Salvar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Open"), QStringLiteral("Abrir"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("Fechar"));
        QCOMPARE(QCoreApplication::translate("QGnomeTheme", "&OK"), QStringLiteral("&OK"));
        QCOMPARE(QCoreApplication::translate("QGnomeTheme", "&Cancel"), QStringLiteral("&Cancelar"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Examinar:"));
        QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Name"), QStringLiteral("Nome"));
    }

    void englishWithoutTheCatalogue()
    {
        QTemporaryDir executable;
        QVERIFY(makeExecutableFolder(executable.path(), false));
        TestFolder current;
        QVERIFY(!TulmStartup::LoadLibraryTexts(*qApp, executable.path() + '/'));
        // A failed load must leave no translator attached to the application either, not only
        // return false.
        QVERIFY(qApp->findChildren<PoTranslator*>().isEmpty());
        QCOMPARE(questionButtons(), QStringList({ QStringLiteral("&Yes"), QStringLiteral("&No") }));
        QCOMPARE(informationButtons(), QStringList({ QStringLiteral("OK") }));
    }

    void brokenCatalogueLeavesEnglish()
    {
        QTemporaryDir executable;
        QVERIFY(makeExecutableFolder(executable.path(), false));
        QFile broken(TulmStartup::LibraryTextsFile(executable.path() + '/'));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The closing quote of the last msgstr is left out on purpose. The entry before that point
        // is readable, yet nothing of the file may be used: the box must still say "&Yes".
        broken.write("msgctxt \"QPlatformTheme\"\nmsgid \"&Yes\"\nmsgstr \"&Sim\n");
        broken.close();
        QVERIFY(!TulmStartup::LoadLibraryTexts(*qApp, executable.path() + '/'));
        QCOMPARE(questionButtons(), QStringList({ QStringLiteral("&Yes"), QStringLiteral("&No") }));
    }

    void shippedCatalogueCoversEveryButton_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        for (const char* s :
             { "OK", "Save", "Save All", "Open", "&Yes", "Yes to &All", "&No", "N&o to All", "Abort", "Retry", "Ignore",
               "Close", "Cancel", "Discard", "Help", "Apply", "Reset", "Restore Defaults" }) {
            QTest::newRow(s) << "QPlatformTheme" << s;
        }
        for (const char* s : { "&OK", "&Save", "&Cancel", "&Close", "Close without Saving" }) {
            // The prefix keeps row names apart where contexts share a caption: "Open", for one, is
            // listed for the platform theme and for the file dialog.
            QTest::newRow(qPrintable(QStringLiteral("gnome ") + s)) << "QGnomeTheme" << s;
        }
        for (const char* s : { "Look in:", "File &name:", "Files of type:", "&Open", "&Save", "&Choose", "Open",
                               "Save As", "Directory:", "Back", "Forward", "Parent Directory", "Create New Folder",
                               "List View", "Detail View", "Directories", "All Files (*)", "New Folder" }) {
            QTest::newRow(qPrintable(QStringLiteral("file dialog ") + s)) << "QFileDialog" << s;
        }
        for (const char* s : { "Name", "Size", "Type", "Kind", "Date Modified" }) {
            QTest::newRow(qPrintable(QStringLiteral("file model ") + s)) << "QFileSystemModel" << s;
        }
    }

    void shippedCatalogueCoversEveryButton()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        // This translator is asked directly and never installed, so a missing entry shows as an
        // empty string instead of falling back to the English source.
        PoTranslator translator;
        QVERIFY(translator.loadPo(sourceCatalogue()));
        const QString text = translator.translate(context.toUtf8().constData(), source.toUtf8().constData());
        QVERIFY2(!text.isEmpty(), qPrintable(context + ": " + source));
        QCOMPARE(text.count(QLatin1Char('&')), source.count(QLatin1Char('&'))); // keeps its accelerator
    }

    void confirmationsAskOnALineOfTheirOwn_data()
    {
        QTest::addColumn<tulmmsg::Entry>("entry");
        QTest::addColumn<QString>("first");
        QTest::newRow("__encerrartodas") << tulmmsg::Entry::encerrartodas
                                         << "Encerrar todas Tulms abertas neste computador.";
        QTest::newRow("__limparvotos") << tulmmsg::Entry::limparvotos
                                       << "Limpa a tabela de votos e altera o status na tabela de eleitores no "
                                          "campo votou para NAO.";
    }

    void confirmationsAskOnALineOfTheirOwn()
    {
        QFETCH(tulmmsg::Entry, entry);
        QFETCH(QString, first);
        const QString text = tulmmsg::text(entry);
        // In the table the lines are parted by two carriage returns and no line feed; the box
        // turns them into line feeds, which the second half of this test checks.
        QCOMPARE(text, first + QChar(13) + QChar(13) + QStringLiteral("Deseja continuar?"));
        QVERIFY(!text.contains(QChar(10)));

        // On screen the question stands on its own line after one empty line.
        ModalAnswerer answerer;
        answerer.press(QMessageBox::No);
        QCOMPARE(TMessageDialog::New()->Question(text), ModalResult::No);
        QCOMPARE(answerer.seen().size(), 1);
        // Splitting "first, line feed, line feed, question" gives three parts, and the empty one
        // in the middle is the blank line.
        QCOMPARE(answerer.seen().first().text.split(QChar(10)),
                 QStringList({ first, QString(), QStringLiteral("Deseja continuar?") }));
        QVERIFY(answerer.unexpected().isEmpty());
    }

    void footerSeparatorKeepsItsBlanks() { QCOMPARE(tulmmsg::text(tulmmsg::Entry::traco), QStringLiteral(" - ")); }
};

QTEST_MAIN(TestStartupTexts)
#include "TestStartupTexts.moc"
