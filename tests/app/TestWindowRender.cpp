#include "app/ViraVozedaverovFormInicial.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QtTest>

// Renders each window offscreen to PNG under the build folder ("screenshots/"),
// so that anyone can look at what the user sees.
class TestWindowRender : public QObject
{
    Q_OBJECT

private:
    static QString save(QWidget& window, const QString& name)
    {
        const QString folder = QStringLiteral(VIRAVOZEDAVEROV_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QPixmap picture = window.grab();
        if (!picture.save(file)) {
            return {};
        }
        return file;
    }

private slots:
    void formInicial()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = save(window, QStringLiteral("FormInicial"));
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        const QImage image(file);
        QCOMPARE(image.size(), QSize(TFormInicial::DesignedWidth, TFormInicial::DesignedHeight));
        // The frame's money green shows at the corner, the panel's lighter green inside.
        QCOMPARE(image.pixelColor(1, 1), QColor(192, 220, 192));
        QCOMPARE(image.pixelColor(7, image.height() / 2), QColor(218, 235, 218));
        qInfo("%s", qPrintable(file));
    }
};

QTEST_MAIN(TestWindowRender)
#include "TestWindowRender.moc"
