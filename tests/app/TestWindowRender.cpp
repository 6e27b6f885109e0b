#include "TestCommon.h"
#include "app/TulmPictures.h"
#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "app/tulmmsg.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "platform/PoTranslator.h"
#include "support/Rezuv13MessageDialog.h"

#include <QApplication>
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
        if (!window.grab().save(file)) {
            return {};
        }
        qInfo("%s", qPrintable(file));
        return file;
    }

    static void checkFrame(const QString& file, QSize size)
    {
        const QImage image(file);
        QCOMPARE(image.size(), size);
        // The frame's money green shows at the corner, the panel's lighter green inside.
        QCOMPARE(image.pixelColor(1, 1), QColor(192, 220, 192));
        QCOMPARE(image.pixelColor(7, image.height() / 2), QColor(218, 235, 218));
    }

private slots:
    void initTestCase()
    {
        // The Portuguese captions, as the tool shows them.
        QVERIFY(TulmStartup::LoadLibraryTexts(*qApp, QStringLiteral(VIRAVOZEDAVEROV_SOURCE_DIR "/")));
    }

    void formInicial()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = save(window, QStringLiteral("FormInicial"));
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        checkFrame(file, QSize(TFormInicial::DesignedWidth, TFormInicial::DesignedHeight));
    }

    void formBackup()
    {
        TestFolder folder;
        TFormInicial owner;
        TFormBackup window(&owner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = save(window, QStringLiteral("FormBackup"));
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        checkFrame(file, QSize(TFormBackup::DesignedWidth, TFormBackup::DesignedHeight));
    }

    void connectionSettingsDialog()
    {
        TestFolder folder;
        ModalAnswerer answerer;
        TFrmsConfigDB dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!save(dialog, QStringLiteral("FrmsConfigDB")).isEmpty());
        QVERIFY(answerer.unexpected().isEmpty());
    }

    void questionBox()
    {
        ModalAnswerer answerer;
        QString file;
        answerer.then([&](QWidget* box) {
            file = save(*box, QStringLiteral("QuestionNovaEleicao"));
            box->close();
        });
        TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::limparvotos));
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(answerer.seen().first().buttons, QStringList({ QStringLiteral("&Sim"), QStringLiteral("&Não") }));
    }

    // The pictures are resources of a static library: a program that links it must find them.
    void picturesAreDrawn()
    {
        const auto drawnPixels = [](const QImage& image) {
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                }
            }
            return drawn;
        };
        const QImage emblem = TulmPictures::Emblem(1.0).toImage();
        QCOMPARE(emblem.size(), QSize(128, 128));
        QVERIFY2(drawnPixels(emblem) > 128, "the emblem came out empty");
        const QImage ballot = TulmPictures::BallotGlyph(1.0).pixmap(32, 32).toImage();
        QVERIFY2(drawnPixels(ballot) > 32, "the ballot glyph came out empty");
    }
};

QTEST_MAIN(TestWindowRender)
#include "TestWindowRender.moc"
