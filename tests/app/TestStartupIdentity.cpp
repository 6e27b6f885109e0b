/*
 * Qt Test program that pins down start-up behaviour: command-line parsing, the choice whether a
 * window can open at all, plugin search paths, the connection dialog and the window identity. The
 * two table-driven checks get their rows from the slot of the same name ending in _data, which Qt
 * Test runs first, and need no real display setting for their answers. The later checks work on
 * process-wide state, such as Qt's library paths and the application identity, or on a settings
 * file in a test folder. Slots run in the order they are declared.
 */
#include "AppVersion.h"
#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

// Lets the enum travel in a QVariant, which addColumn and QFETCH rely on. The macro has to stand
// at global scope, ahead of the first use of the type.
Q_DECLARE_METATYPE(TulmStartup::CommandLineAction)

// What start-up reads from the command line, where it finds the bundle's plugins, and how the
// windows present themselves to the desktop.
class TestStartupIdentity : public QObject
{
    Q_OBJECT

private slots:
    // The lists leave out the program name. Options match as whole words with exact case, unknown
    // words are passed over, and the first recognised option decides: "--help --version" gives
    // PrintHelp.
    void commandLine_data()
    {
        using Action = TulmStartup::CommandLineAction;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::newRow("nothing") << QStringList() << Action::Run;
        QTest::newRow("version") << QStringList({ "--version" }) << Action::PrintVersion;
        QTest::newRow("help") << QStringList({ "--help" }) << Action::PrintHelp;
        QTest::newRow("version after an unknown word") << QStringList({ "x", "--version" }) << Action::PrintVersion;
        QTest::newRow("first of the two wins") << QStringList({ "--help", "--version" }) << Action::PrintHelp;
        QTest::newRow("Qt style option") << QStringList({ "-style", "fusion" }) << Action::Run;
        QTest::newRow("Qt platform option") << QStringList({ "-platform", "offscreen" }) << Action::Run;
        QTest::newRow("Qt reverse option") << QStringList({ "-reverse" }) << Action::Run;
        // Near misses must start the program normally: a long name with one dash, other capitals
        // or an attached value is not the option.
        QTest::newRow("single dash version") << QStringList({ "-version" }) << Action::Run;
        QTest::newRow("case differs") << QStringList({ "--VERSION" }) << Action::Run;
        QTest::newRow("with a value") << QStringList({ "--version=1" }) << Action::Run;
        QTest::newRow("short help") << QStringList({ "-h" }) << Action::PrintHelp;
        QTest::newRow("short version") << QStringList({ "-v" }) << Action::PrintVersion;
        QTest::newRow("short version after a Qt option") << QStringList({ "-reverse", "-v" }) << Action::PrintVersion;
        // Short options are not split up, so "-hv" is neither "-h" nor "-v".
        QTest::newRow("short options run together") << QStringList({ "-hv" }) << Action::Run;
        QTest::newRow("short version in capitals") << QStringList({ "-V" }) << Action::Run;
        QTest::newRow("configure") << QStringList({ "--configurar" }) << Action::Configure;
        QTest::newRow("configure after a Qt option")
            << QStringList({ "-reverse", "--configurar" }) << Action::Configure;
        QTest::newRow("help before configure") << QStringList({ "--help", "--configurar" }) << Action::PrintHelp;
        // Only the Portuguese spelling is an option; the English one is ignored like any unknown
        // word.
        QTest::newRow("configure, English") << QStringList({ "--configure" }) << Action::Run;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(TulmStartup::CommandLineAction, action);
        QCOMPARE(TulmStartup::ReadCommandLine(arguments), action);
    }

    void versionAndHelpTexts()
    {
        QCOMPARE(TulmStartup::VersionText(),
                 QStringLiteral("Ferramentas para Vavo Dizoviz (viravozedaverov) %1\n").arg(AppVersion::Text));
        // Anchored at both ends: three dot-separated numbers are required, so "1.2" or
        // "1.2.3-beta" would fail.
        QVERIFY(QString::fromLatin1(AppVersion::Text).contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));
        const QString help = TulmStartup::HelpText();
        QVERIFY(
            help.startsWith(QStringLiteral("Uso: viravozedaverov [-v | --version | -h | --help | --configurar]\n")));
        QVERIFY(help.contains(QStringLiteral("-v, --version")) && help.contains(QStringLiteral("-h, --help")));
        QVERIFY(help.contains(QStringLiteral("--configurar   abre só a janela \"Dados para conexão com o banco\"")));
        QVERIFY(help.endsWith('\n'));
    }

    // The environment (NAME=value entries), the displays whose X server answers, and
    // whether Qt can show a window there.
    void canShowWindows_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("answering");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing at all") << QStringList() << QStringList({ ":0" }) << false;
        QTest::newRow("X server answers") << QStringList({ "DISPLAY=:0" }) << QStringList({ ":0" }) << true;
        QTest::newRow("X server gone") << QStringList({ "DISPLAY=:1" }) << QStringList({ ":0" }) << false;
        // The answering list holds the empty name on purpose: the probe would say yes, so false
        // can only come from CanShowWindows refusing an empty DISPLAY.
        QTest::newRow("empty DISPLAY") << QStringList({ "DISPLAY=" }) << QStringList({ "" }) << false;
        // A Wayland socket alone is not enough: the session type says x11, and there is no DISPLAY
        // to fall back on.
        QTest::newRow("Wayland socket, X11 session")
            << QStringList({ "XDG_SESSION_TYPE=x11", "WAYLAND_DISPLAY=wayland-0" }) << QStringList() << false;
        QTest::newRow("Wayland session with its compositor")
            << QStringList({ "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0" }) << QStringList() << true;
        QTest::newRow("Wayland session without a compositor, X answers")
            << QStringList({ "XDG_SESSION_TYPE=wayland", "DISPLAY=:0" }) << QStringList({ ":0" }) << true;
        QTest::newRow("Wayland session without a compositor nor X")
            << QStringList({ "XDG_SESSION_TYPE=wayland", "DISPLAY=:0" }) << QStringList() << false;
        QTest::newRow("xcb chosen, no X")
            << QStringList({ "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0" }) << QStringList() << false;
        QTest::newRow("xcb chosen, X answers")
            << QStringList({ "QT_QPA_PLATFORM=xcb", "DISPLAY=:0" }) << QStringList({ ":0" }) << true;
        // A platform chosen by name gets no fallback: display :0 answers, yet the result is false
        // because WAYLAND_DISPLAY is missing.
        QTest::newRow("wayland chosen, no compositor")
            << QStringList({ "QT_QPA_PLATFORM=wayland", "DISPLAY=:0" }) << QStringList({ ":0" }) << false;
        QTest::newRow("wayland-egl chosen with a compositor")
            << QStringList({ "QT_QPA_PLATFORM=wayland-egl", "WAYLAND_DISPLAY=wayland-1" }) << QStringList() << true;
        // With a list, one usable entry is enough: wayland fails for want of WAYLAND_DISPLAY, then
        // xcb succeeds on :0.
        QTest::newRow("list falls back to X")
            << QStringList({ "QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:0" }) << QStringList({ ":0" }) << true;
        QTest::newRow("offscreen needs no display")
            << QStringList({ "QT_QPA_PLATFORM=offscreen" }) << QStringList() << true;
        QTest::newRow("platform with options")
            << QStringList({ "QT_QPA_PLATFORM=vnc:size=800x600" }) << QStringList() << true;
        // What follows the colon is options, so this still counts as xcb and still needs a display
        // that answers.
        QTest::newRow("xcb with options, no X") << QStringList({ "QT_QPA_PLATFORM=xcb:x=1" }) << QStringList() << false;
        QTest::newRow("unknown platform is Qt's to report")
            << QStringList({ "QT_QPA_PLATFORM=nenhuma" }) << QStringList() << true;
        // An empty value behaves as if the variable were unset, unlike the unknown name above,
        // which gives true.
        QTest::newRow("empty platform means Qt's default")
            << QStringList({ "QT_QPA_PLATFORM=" }) << QStringList() << false;
    }

    void canShowWindows()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, answering);
        QFETCH(bool, expected);
        QProcessEnvironment env;
        for (const QString& entry : environment) {
            // Splits at the first '=' only, so a value may hold more of them:
            // "QT_QPA_PLATFORM=vnc:size=800x600" gives the value "vnc:size=800x600".
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        }
        QStringList asked;
        // Takes the place of a real X connection, so the rows don't depend on the machine, and
        // records each display name tried.
        const auto answers = [&](const QString& display) {
            asked << display;
            return answering.contains(display);
        };
        QCOMPARE(TulmStartup::CanShowWindows(env, answers), expected);
        // An empty QString equals a null one, so this catches both. It matters even where the
        // result is right.
        QVERIFY2(!asked.contains(QString()), "an empty display name was tried");
    }

    void noXServerOnAnAbsentDisplay()
    {
        // A socket path with no server behind it: the connection fails at once.
        QTemporaryDir folder;
        QVERIFY(!TulmStartup::XServerAnswers(folder.path() + QStringLiteral("/nada:0")));
        QVERIFY(!TulmStartup::XServerAnswers(QStringLiteral("nome inválido")));
    }

    void bundledPluginsComeFirstWhenPresent()
    {
        // Library paths belong to the whole process, so they are kept here and put back at the
        // end.
        const QStringList before = QCoreApplication::libraryPaths();
        QTemporaryDir executable;
        const QString folder = executable.path() + '/';

        // No bundle beside the executable (a build folder): Qt's own places stay as they are.
        TulmStartup::AddBundledPlugins(folder);
        QCOMPARE(QCoreApplication::libraryPaths(), before);

        // The folder has to exist before the second call; the first call has just shown that a
        // missing one adds nothing.
        QVERIFY(QDir().mkpath(TulmStartup::BundledPluginFolder(folder)));
        QCOMPARE(TulmStartup::BundledPluginFolder(folder), folder + "viravozedaverov-libs/plugins");
        TulmStartup::AddBundledPlugins(folder);
        const QStringList after = QCoreApplication::libraryPaths();
        QCOMPARE(after.value(0), QDir::cleanPath(TulmStartup::BundledPluginFolder(folder)));
        // Exactly one entry was put in front, and Qt's own paths keep their content and order.
        QCOMPARE(after.mid(1), before);
        QCoreApplication::setLibraryPaths(before);
    }

    // "--configurar" shows what the settings file holds, its protocol too, and leaves the file as it
    // was when the dialog is closed without "Gravar".
    void configureShowsTheSettingsAndChangesNothing()
    {
        TestFolder current;
        ElectionTestDb::writeServerSettings(QStringLiteral("db.escola"), 3307, QStringLiteral("mesario"),
                                            QStringLiteral("segredo"), QStringLiteral("eleicao"));
        const QString settings = QDir(current.path()).relativeFilePath(ElectionTestDb::toolSettingsFile());
        const QByteArray server = current.read(settings);
        // Proves the file was really written, so the comparison at the end can't pass on two empty
        // reads.
        QVERIFY(server.contains("<Port>3307</Port>"));
        ModalAnswerer answerer;
        QString shownProtocol;
        QString shownHost;
        bool hostEditable = false;
        // Steps are queued before the dialog opens. This one copies the values out while the
        // dialog exists, and finds the widgets by object name, so a renamed widget breaks it.
        answerer.then([&](QWidget* dialog) {
            shownProtocol = dialog->findChild<QComboBox*>(QStringLiteral("ComboBoxProtocolo"))->currentText();
            const auto* host = dialog->findChild<QLineEdit*>(QStringLiteral("EditHost"));
            shownHost = host->text();
            hostEditable = host->isEnabled();
        });
        answerer.closeWindow();
        TulmStartup::ConfigureConnection();
        QVERIFY(answerer.unexpected().isEmpty());
        // Nothing left in the queue means the dialog did appear and was both read and closed.
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(shownProtocol, QStringLiteral("MariaDB"));
        QCOMPARE(shownHost, QStringLiteral("db.escola"));
        QVERIFY(hostEditable);
        // Compared byte for byte, so even a rewrite with the same values in another layout would
        // fail.
        QCOMPARE(current.read(settings), server);
    }

    void windowsShowTheEmblemAndNameTheirMenuEntry()
    {
        TestFolder current;
        // Changes the application object itself, and the identity stays set after this slot ends.
        TulmStartup::SetIdentity(*qApp);
        QCOMPARE(QCoreApplication::applicationVersion(), QString::fromLatin1(AppVersion::Text));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("viravozedaverov"));

        TFormInicial window;
        const QImage shown = window.windowIcon().pixmap(64, 64).toImage();
        QVERIFY(!shown.isNull());
        QImage emblem = QIcon(QStringLiteral(":/viravozedaverov/images/emblem.svg")).pixmap(64, 64).toImage();
        // Images in different formats don't compare equal, so both are brought to ARGB32 first.
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), emblem.convertToFormat(QImage::Format_ARGB32));
        // The icon is drawn, not an empty square.
        QSet<QRgb> colours;
        // Every fourth pixel both ways is enough: a 64 by 64 image gives 16 x 16 = 256 samples.
        for (int y = 0; y < shown.height(); y += 4) {
            for (int x = 0; x < shown.width(); x += 4) {
                colours.insert(shown.pixel(x, y));
            }
        }
        QVERIFY(colours.size() > 2);
    }
};

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestStartupIdentity)
#include "TestStartupIdentity.moc"
