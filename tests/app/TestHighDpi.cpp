#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/Rezuv13FrmsConfigDB.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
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

    // The main window's emblem and glyph are drawn for ratio, at full resolution; the emblem for its
    // label's size, since a label shows a larger picture shifted and cut.
    void checkPictures(const TFormInicial& window, qreal ratio)
    {
        const QLabel* image = window.findChild<QLabel*>(QStringLiteral("Image1"));
        const QPixmap emblem = image->pixmap();
        QCOMPARE(emblem.devicePixelRatio(), ratio);
        const QSizeF device = QSizeF(image->size()) * ratio;
        QVERIFY2(emblem.width() <= device.width() && emblem.width() > device.width() - 1
                     && emblem.height() <= device.height() && emblem.height() > device.height() - 1,
                 qPrintable(QStringLiteral("%1x%2 at ratio %3").arg(emblem.width()).arg(emblem.height()).arg(ratio)));
        const QIcon glyph = window.findChild<QPushButton*>(QStringLiteral("BitBtnVoltarTulm"))->icon();
        // The icon holds a drawing of the device's size, so that nothing is scaled up to show it.
        QVERIFY2(glyph.availableSizes().contains(QSize(32, 32) * ratio),
                 qPrintable(QStringLiteral("ratio %1").arg(ratio)));
    }
    // The device pixels a widget covers in a grab of its window.
    QRect devicePlace(const QWidget* widget, const QWidget* window, qreal ratio)
    {
        const QRectF logical(widget->mapTo(window, QPoint()), widget->size());
        const QPointF topLeft = logical.topLeft() * ratio;
        const QPointF bottomRight = logical.bottomRight() * ratio;
        return QRect(QPoint(int(std::floor(topLeft.x())), int(std::floor(topLeft.y()))),
                     QPoint(int(std::ceil(bottomRight.x())) - 1, int(std::ceil(bottomRight.y())) - 1));
    }

    // Every rule of the window shows as a dark line along its whole length.
    void checkRules(const QWidget* window, const QImage& drawn, qreal ratio)
    {
        const QList<QWidget*> rules = window->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^Shape\\d$")));
        QVERIFY(!rules.isEmpty());
        for (const QWidget* rule : rules) {
            const QRect place = devicePlace(rule, window, ratio);
            for (const double along : { 0.05, 0.5, 0.95 }) {
                const int x = place.left() + int(place.width() * along);
                bool dark = false;
                for (int y = place.top(); y <= place.bottom() && !dark; ++y) {
                    const QColor colour = drawn.pixelColor(x, y);
                    dark = colour.red() < 100 && colour.green() < 100 && colour.blue() < 100;
                }
                QVERIFY2(dark, qPrintable(QStringLiteral("%1 of %2 missing at x %3, ratio %4")
                                              .arg(rule->objectName(), window->objectName())
                                              .arg(x)
                                              .arg(ratio)));
            }
        }
    }

    // The emblem's teal badge is whole and centred in its label: its box of teal pixels is as wide and
    // as high as the badge, with the same margin on the left as on the right and above as below.
    void checkEmblemPlace(const TFormInicial& window, const QImage& drawn, qreal ratio)
    {
        const QRect label = devicePlace(window.findChild<QLabel*>(QStringLiteral("Image1")), &window, ratio);
        QRect badge;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.red() < 120 && c.green() > c.red() + 40 && c.blue() > c.red() + 40) {
                    badge |= QRect(x, y, 1, 1);
                }
            }
        }
        const QString seen = QStringLiteral("badge %1,%2 %3x%4 in label %5,%6 %7x%8 at ratio %9")
                                 .arg(badge.x()).arg(badge.y()).arg(badge.width()).arg(badge.height())
                                 .arg(label.x()).arg(label.y()).arg(label.width()).arg(label.height())
                                 .arg(ratio);
        // The badge with its edge is 105 of the design's 128 pixels across.
        QVERIFY2(std::abs(badge.width() - 105 * ratio) <= 2 && std::abs(badge.height() - 105 * ratio) <= 2,
                 qPrintable(seen));
        const int left = badge.left() - label.left();
        const int right = label.right() - badge.right();
        const int top = badge.top() - label.top();
        const int bottom = label.bottom() - badge.bottom();
        QVERIFY2(std::abs(left - right) <= 2 && std::abs(top - bottom) <= 2, qPrintable(seen));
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

    // Every window drawn on this process's first screen gives pixels of the screen's resolution, with its
    // rules and its emblem whole.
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
            if (window != windows[2]) { // the tool's own windows; the settings dialog has no rule
                checkRules(window, drawn.toImage(), ratio);
            }
            if (window == main) {
                checkEmblemPlace(*main, drawn.toImage(), ratio);
            }
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        checkPictures(*main, ratio);
        qInfo("drawn at ratio %g", ratio);
    }

    void everyScaleFactor_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::newRow("1") << "1";
        QTest::newRow("1.25") << "1.25";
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
