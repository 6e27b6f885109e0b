#include "TestCommon.h"
#include "AppVersion.h"
#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

Q_DECLARE_METATYPE(TulmStartup::CommandLineAction)

// What start-up reads from the command line, where it finds the bundle's plugins, and how the
// windows present themselves to the desktop.
class TestStartupIdentity : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("single dash version") << QStringList({ "-version" }) << Action::Run;
        QTest::newRow("case differs") << QStringList({ "--VERSION" }) << Action::Run;
        QTest::newRow("with a value") << QStringList({ "--version=1" }) << Action::Run;
        QTest::newRow("short help") << QStringList({ "-h" }) << Action::Run;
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
        QVERIFY(QString::fromLatin1(AppVersion::Text).contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")));
        const QString help = TulmStartup::HelpText();
        QVERIFY(help.startsWith(QStringLiteral("Uso: viravozedaverov [--version | --help]\n")));
        QVERIFY(help.contains(QStringLiteral("--version")) && help.contains(QStringLiteral("--help")));
        QVERIFY(help.endsWith('\n'));
    }

    void bundledPluginsComeFirstWhenPresent()
    {
        const QStringList before = QCoreApplication::libraryPaths();
        QTemporaryDir executable;
        const QString folder = executable.path() + '/';

        // No bundle beside the executable (a build folder): Qt's own places stay as they are.
        TulmStartup::AddBundledPlugins(folder);
        QCOMPARE(QCoreApplication::libraryPaths(), before);

        QVERIFY(QDir().mkpath(TulmStartup::BundledPluginFolder(folder)));
        QCOMPARE(TulmStartup::BundledPluginFolder(folder), folder + "viravozedaverov-libs/plugins");
        TulmStartup::AddBundledPlugins(folder);
        const QStringList after = QCoreApplication::libraryPaths();
        QCOMPARE(after.value(0), QDir::cleanPath(TulmStartup::BundledPluginFolder(folder)));
        QCOMPARE(after.mid(1), before);
        QCoreApplication::setLibraryPaths(before);
    }

    void windowsShowTheEmblemAndNameTheirMenuEntry()
    {
        TestFolder current;
        TulmStartup::SetIdentity(*qApp);
        QCOMPARE(QCoreApplication::applicationVersion(), QString::fromLatin1(AppVersion::Text));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("viravozedaverov"));

        TFormInicial window;
        const QImage shown = window.windowIcon().pixmap(64, 64).toImage();
        QVERIFY(!shown.isNull());
        QImage emblem = QIcon(QStringLiteral(":/viravozedaverov/images/emblem.svg")).pixmap(64, 64).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), emblem.convertToFormat(QImage::Format_ARGB32));
        // The icon is drawn, not an empty square.
        QSet<QRgb> colours;
        for (int y = 0; y < shown.height(); y += 4) {
            for (int x = 0; x < shown.width(); x += 4) {
                colours.insert(shown.pixel(x, y));
            }
        }
        QVERIFY(colours.size() > 2);
    }
};

QTEST_MAIN(TestStartupIdentity)
#include "TestStartupIdentity.moc"
