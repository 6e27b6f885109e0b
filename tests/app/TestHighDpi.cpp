#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/Rezuv13FrmsConfigDB.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The tool's pictures at the resolution of the screen that shows them: on screens of different scale,
// after a move from one to another, and with the whole desktop scaled by QT_SCALE_FACTOR.
namespace {
    // The offscreen desktop of this test: three screens side by side, each with its own scale.
    struct DesktopScreen
    {
        const char* name;
        qreal ratio;
    };
    constexpr DesktopScreen Desktop[] = { { "um", 1.0 }, { "um-e-meio", 1.5 }, { "dois", 2.0 } };

    QScreen* screenNamed(const QString& name)
    {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == name) {
                return screen;
            }
        }
        return nullptr;
    }

    void moveTo(QWidget* window, const QString& screen)
    {
        QScreen* target = screenNamed(screen);
        QVERIFY2(target, qPrintable(screen));
        window->move(target->geometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE(window->screen(), target);
    }

    // The main window's emblem and glyph are drawn for ratio, at full resolution.
    void checkPictures(const TFormInicial& window, qreal ratio)
    {
        const QPixmap emblem = window.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap();
        QCOMPARE(emblem.devicePixelRatio(), ratio);
        QCOMPARE(emblem.size(), QSize(128, 128) * ratio);
        QCOMPARE(emblem.deviceIndependentSize(), QSizeF(128, 128));
        const QIcon glyph = window.findChild<QPushButton*>(QStringLiteral("BitBtnVoltarTulm"))->icon();
        // The icon holds a drawing of the device's size, so that nothing is scaled up to show it.
        QVERIFY2(glyph.availableSizes().contains(QSize(32, 32) * ratio),
                 qPrintable(QStringLiteral("ratio %1").arg(ratio)));
    }
} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void picturesFollowTheScreen_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("1 to 2") << "um"
                                << "dois";
        QTest::newRow("1 to 1.5") << "um"
                                  << "um-e-meio";
        QTest::newRow("2 to 1") << "dois"
                                << "um";
        QTest::newRow("1.5 to 2") << "um-e-meio"
                                  << "dois";
    }

    void picturesFollowTheScreen()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        TestFolder folder;
        TFormInicial window;
        moveTo(&window, from);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        checkPictures(window, screenNamed(from)->devicePixelRatio());
        moveTo(&window, to);
        checkPictures(window, screenNamed(to)->devicePixelRatio());
    }

    // Every window drawn on this process's first screen gives pixels of the screen's resolution.
    // Run as it is, the scale is 1; everyScaleFactor runs it again at other scales.
    void everyWindowAtThisScale()
    {
        TestFolder folder;
        QWidget owner;
        const qreal ratio = screenNamed(QStringLiteral("um"))->devicePixelRatio();
        auto* main = new TFormInicial(&owner);
        QWidget* windows[] = { main, dynamic_cast<QWidget*>(&TFormBackup::New(&owner)), new TFrmsConfigDB(&owner) };
        for (QWidget* window : windows) {
            moveTo(window, QStringLiteral("um"));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QCOMPARE(window->devicePixelRatioF(), ratio);
            const QPixmap drawn = window->grab();
            QCOMPARE(drawn.devicePixelRatio(), ratio);
            QCOMPARE(drawn.size(), (QSizeF(window->size()) * ratio).toSize());
        }
        checkPictures(*main, ratio);
        qInfo("drawn at ratio %g", ratio);
    }

    void everyScaleFactor_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("1") << "1";
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("2") << "2";
    }

    void everyScaleFactor()
    {
        QFETCH(QString, factor);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("everyWindowAtThisScale") });
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("drawn at ratio %1").arg(factor)), qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    // Offscreen screens of their own scales, described in a file the platform reads at start.
    QTemporaryDir setup;
    QString screens;
    int x = 0;
    for (const DesktopScreen& screen : Desktop) {
        screens += QStringLiteral(R"(%1{"name":"%2","x":%3,"y":0,"width":1280,"height":800,"dpr":%4})")
                       .arg(screens.isEmpty() ? "" : ",", QString::fromLatin1(screen.name))
                       .arg(x)
                       .arg(screen.ratio);
        x += 1280;
    }
    QFile config(setup.filePath(QStringLiteral("screens.json")));
    if (!setup.isValid() || !config.open(QIODevice::WriteOnly)) {
        qFatal("cannot write the screens file");
    }
    config.write(QStringLiteral(R"({"screens":[%1]})").arg(screens).toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());

    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestHighDpi.moc"
