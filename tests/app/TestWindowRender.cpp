/*
 * Draws the tool's windows and boxes without a person at the screen, saves each as a PNG and
 * checks the saved picture rather than the live widget. Plain windows are shown, grabbed and
 * compared by size and by two sample pixels. Modal ones block their caller, so they are pictured
 * from a callback armed beforehand, which must also end the modal run. The Portuguese captions are
 * loaded once before the first test and serve all of them.
 */
#include "TestCommon.h"
#include "app/TulmPictures.h"
#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "frame/tulmmsg.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "platform/PoTranslator.h"
#include "support/Rezuv13MessageDialog.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>

// Renders each window offscreen to PNG under the build folder ("screenshots/"),
// so that anyone can look at what the user sees.
class TestWindowRender : public QObject
{
    Q_OBJECT

private:
    // Grabs the widget as it looks now and overwrites the picture of an earlier run. Returns the
    // file's path, or an empty string when it could not be written, which the callers test before
    // they open the file.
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

    // Reads the PNG back from disk, so a picture that was written badly fails here as well. The
    // size must equal the designed one exactly, so the grab has to come out at one pixel per
    // design unit.
    static void checkFrame(const QString& file, QSize size)
    {
        const QImage image(file);
        QCOMPARE(image.size(), size);
        // The frame's money green shows at the corner, the panel's lighter green inside.
        QCOMPARE(image.pixelColor(1, 1), QColor(192, 220, 192));
        // Seven pixels from the left edge at half height lies past the frame and on the panel.
        QCOMPARE(image.pixelColor(7, image.height() / 2), QColor(218, 235, 218));
    }

private slots:
    // Runs once before the tests. The source folder has the same translate/ subfolder as an
    // installed executable's folder, so it can be passed in its place, with the closing slash the
    // path is built on.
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
        // Opening the backup window creates a "backup" folder in the current folder. This object
        // is declared before the windows and so outlives them.
        TestFolder folder;
        TFormInicial owner;
        TFormBackup window(&owner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = save(window, QStringLiteral("FormBackup"));
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        checkFrame(file, QSize(TFormBackup::DesignedWidth, TFormBackup::DesignedHeight));
    }

    // Pictured while it runs modally, as the settings check shows it; "Gravar" then ends the run.
    void connectionSettingsDialog()
    {
        TestFolder folder;
        ModalAnswerer answerer;
        QWidget owner;
        QString file;
        QColor background;
        QMap<QString, QRect> places;
        // Runs while Execute() below is blocked, so whatever the checks need later, picture,
        // colour and places, is copied out here by reference. A control that is not found is
        // simply left out and shows up as a count below 14.
        answerer.then([&](QWidget* dialog) {
            file = save(*dialog, QStringLiteral("FrmsConfigDB"));
            background = dialog->palette().color(QPalette::Window);
            for (const char* name : { "Label6", "ComboBoxProtocolo", "Label1", "EditHost", "Label2", "EditNomeBanco",
                                      "Label3", "EditUsuario", "Label4", "EditSenha", "Label5", "EditCaminhoBiblioteca",
                                      "Button1", "ButtonGravar" }) {
                if (auto* control = dialog->findChild<QWidget*>(QLatin1String(name))) {
                    places.insert(QLatin1String(name), control->geometry());
                }
            }
            if (auto* gravar = dialog->findChild<QPushButton*>(QStringLiteral("ButtonGravar"))) {
                gravar->click();
            }
        });
        // Blocks until the callback has clicked "ButtonGravar".
        TFrmsConfigDB::New(&owner)->Execute();
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(answerer.pending(), 0);
        QVERIFY2(!file.isEmpty(), "the picture could not be saved");
        QCOMPARE(places.size(), 14);

        // The client area as designed, in the library's plain colours, not the tool's frame.
        const QImage image(file);
        QCOMPARE(image.size(), QSize(431, 408));
        QCOMPARE(image.pixelColor(1, 1), background);
        QVERIFY(image.pixelColor(1, 1) != QColor(192, 220, 192));
        // Every control is drawn where it sits: its place in the picture is not plain background.
        for (auto place = places.cbegin(); place != places.cend(); ++place) {
            // Cuts the control's rectangle out of the picture and looks for one pixel that differs
            // from the background; both loops stop at the first hit.
            const QImage part = image.copy(place.value());
            bool drawn = false;
            for (int y = 0; y < part.height() && !drawn; ++y) {
                for (int x = 0; x < part.width() && !drawn; ++x) {
                    drawn = part.pixelColor(x, y) != background;
                }
            }
            QVERIFY2(drawn, qPrintable(place.key()));
        }
        // Between the controls, background only.
        QCOMPARE(image.pixelColor(300, 60), background);
        QCOMPARE(image.pixelColor(200, 380), background);
    }

    void questionBox()
    {
        ModalAnswerer answerer;
        QString file;
        answerer.then([&](QWidget* box) {
            file = save(*box, QStringLiteral("QuestionNovaEleicao"));
            // Closing the box without choosing ends the modal run; the answer does not matter
            // here, so the result of Question() is ignored.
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
        // Counts the pixels that are not fully transparent. A picture that was not found would
        // come out blank, so a low threshold is enough: 128 of the emblem's 16384 pixels.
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
        // Asked for through pixmap(), since the glyph comes as an icon; more than 32 of its pixels
        // must be drawn.
        const QImage ballot = TulmPictures::BallotGlyph(1.0).pixmap(32, 32).toImage();
        QVERIFY2(drawnPixels(ballot) > 32, "the ballot glyph came out empty");
    }
};

QTEST_MAIN(TestWindowRender)
#include "TestWindowRender.moc"
