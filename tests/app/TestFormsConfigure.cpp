/*
 * Exercises a reference-counted default font and the Configure overloads that apply a font,
 * caption, size and border style to a dialog. The font slots check what GetFont() returns and when
 * the object dies, down to the counter that decides which release destroys it. Most configuring
 * slots start from a dialog designed with a deliberately different font, so that a property left
 * alone can be told from one overwritten. The module window is static state in TFormsConfigure and
 * outlasts a single call, so the slot using it sets it explicitly. Sizes are passed as height and
 * then width, the reverse of QSize.
 */
#include "frame/Rezuv13FontDefault.h"
#include "frame/Rezuv13FormsConfigure.h"
#include "base/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

// Lets the enum travel through a test data column, which stores its values by meta-type.
Q_DECLARE_METATYPE(TFormBorderStyle)

class TestFormsConfigure : public QObject
{
    Q_OBJECT

private:
    // A designed window: italic Calibri with letter spacing, a child label taking its font,
    // and a disabled label.
    struct Window
    {
        QDialog dialog;
        // Both labels are children of the dialog, which deletes them; the pointers are good for as
        // long as this Window exists.
        QLabel* label = nullptr;
        QLabel* greyed = nullptr;
        Window()
        {
            QFont designed(QStringLiteral("Calibri"));
            designed.setItalic(true);
            designed.setUnderline(true);
            // Letter spacing is not among the properties that Configure sets, so it serves as the
            // marker for what must survive.
            designed.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            dialog.setFont(designed);
            auto* layout = new QVBoxLayout(&dialog);
            label = new QLabel(QStringLiteral("texto"), &dialog);
            greyed = new QLabel(QStringLiteral("rodapé"), &dialog);
            greyed->setEnabled(false);
            layout->addWidget(label);
            layout->addWidget(greyed);
            // No test applies 400 by 300, so finding this size afterwards means that Configure
            // left it alone.
            dialog.resize(400, 300);
        }
    };

    // A new widget has a minimum of zero and a very large maximum, so the two are equal only after
    // something has fixed the size.
    static bool isFixed(const QWidget& w) { return w.minimumSize() == w.maximumSize(); }

private slots:
    void getFontSetsAllFourAndReturnsItself()
    {
        std::shared_ptr<IFontDefault> font = TFontDefault::New();
        TFont& got
            = font->GetFont(0x0000FF, QStringLiteral("Calibri"), 14, TFontStyle::fsBold | TFontStyle::fsStrikeOut);
        // The interface pointer is cast down to the concrete class and then up to its TFont base.
        // Equal addresses show that GetFont() returns the object's own font part and not a copy.
        QCOMPARE(&got, static_cast<TFont*>(static_cast<TFontDefault*>(font.get())));
        QCOMPARE(got.Color(), 0x0000FF);
        QCOMPARE(ColorToQColor(got.Color()), QColor(255, 0, 0)); // 0x00BBGGRR
        QCOMPARE(got.family(), QStringLiteral("Calibri"));
        QCOMPARE(got.pointSize(), 14);
        QCOMPARE(got.Style(), TFontStyle::fsBold | TFontStyle::fsStrikeOut);
        QVERIFY(got.bold() && got.strikeOut() && !got.italic() && !got.underline());

        // This call fills the same object again, so got now shows the new values as well. The
        // empty style proves that bold and strike-out are replaced, not combined with the new
        // style.
        const TFont& byDefault = font->GetFont(FonteCor, FonteNome, FonteTamanho, FonteEstilo);
        QCOMPARE(byDefault.Style(), TFontStyles());
        QCOMPARE(byDefault.pointSize(), 10);
        QCOMPARE(PropriedadeFonte.Name, QStringLiteral("Calibri"));
        QCOMPARE(PropriedadeFonte.Size, 10);
        QCOMPARE(PropriedadeFonte.Color, clBlack);
    }

    void fontDefaultLivesAsLongAsItsReferences()
    {
        // The counter covers the whole process, so the checks are relative to its value on entry.
        const int before = TFontDefault::Instances();
        std::shared_ptr<IFontDefault> first = TFontDefault::New();
        auto* object = static_cast<TFontDefault*>(first.get());
        QCOMPARE(TFontDefault::Instances(), before + 1);
        QCOMPARE(object->RefCount(), 1);

        std::shared_ptr<IFontDefault> copy = first; // the shared_ptr's copies share one counted reference
        first.reset();
        QCOMPARE(TFontDefault::Instances(), before + 1);

        // A reference taken through the interface keeps the object after the last shared_ptr.
        void* raw = nullptr;
        // A successful query takes a reference of its own, which raises the count to 2 and has to
        // be paid back with Release().
        QCOMPARE(copy->QueryInterface(IFontDefault::Iid, &raw), InterfaceStatus::Ok);
        // The pointer handed out is the interface pointer itself, which is what makes the cast
        // from void* back to IFontDefault* valid below.
        QCOMPARE(raw, static_cast<void*>(copy.get()));
        QCOMPARE(object->RefCount(), 2);
        copy.reset();
        QCOMPARE(TFontDefault::Instances(), before + 1);
        QCOMPARE(object->RefCount(), 1);

        // Release() returns the count that remains. Here it drops the last reference, so the
        // object is destroyed and neither raw nor object may be used afterwards.
        QCOMPARE(static_cast<IFontDefault*>(raw)->Release(), 0);
        QCOMPARE(TFontDefault::Instances(), before);
    }

    void queryInterfaceRefusesUnknownInterfaces()
    {
        std::shared_ptr<IFontDefault> font = TFontDefault::New();
        // Starts as a non-null dummy, so the null check below proves that a refused query clears
        // the output.
        void* raw = reinterpret_cast<void*>(quintptr(1));
        QCOMPARE(font->QueryInterface(QUuid::createUuid(), &raw), InterfaceStatus::NoInterface);
        // The unsigned constant does not fit a signed 32-bit integer and wraps to -2147467262, the
        // negative form in which the status is held.
        QCOMPARE(InterfaceStatus::NoInterface, std::int32_t(0x80004002u));
        QVERIFY(raw == nullptr);
        // A refused query must not take a reference, or the object would never be destroyed.
        QCOMPARE(static_cast<TFontDefault*>(font.get())->RefCount(), 1);
        QCOMPARE(font->QueryInterface(IUnknownIid, &raw), InterfaceStatus::Ok);
        // Gives back the reference taken by the query above; otherwise the object would outlive
        // the shared_ptr.
        static_cast<IFontDefault*>(raw)->Release();
    }

    void destroyGuardDestroysOnce()
    {
        TRefCountGuard refs;
        // Two references bring the count to 2. The first release leaves 1 and does not touch the
        // guard; the second reaches 0, raises the guard to 1 and is told to destroy.
        refs.AddRef();
        refs.AddRef();
        QVERIFY(!refs.Release());
        QCOMPARE(refs.Guard(), 0);
        QVERIFY(refs.Release()); // count reached 0: destroy now
        QCOMPARE(refs.Guard(), 1);
        // A reference taken and dropped while the object is being destroyed (the guard is set)
        // must not destroy it a second time.
        refs.AddRef();
        // The count goes from 0 to 1 and back to 0, but the guard was already 1 and now becomes 2,
        // so this release is not told to destroy.
        QVERIFY(!refs.Release());
        QCOMPARE(refs.Count(), 0);
        QCOMPARE(refs.Guard(), 2);
    }

    void destroyGuardHoldsUnderConcurrentReleases()
    {
        // Many threads dropping references at once: exactly one of them is told to destroy.
        for (int round = 0; round < 50; ++round) {
            // Every round needs a new guard, because one that has already granted its destruction
            // will not grant another. The rounds are repeated since a race may show up only now
            // and then.
            TRefCountGuard refs;
            const int threads = 8;
            // One reference per thread, all taken before any thread runs, so the count reaches 0
            // only with the last of the eight releases.
            for (int i = 0; i < threads; ++i) {
                refs.AddRef();
            }
            std::atomic<int> destroyers { 0 };
            QList<QThread*> workers;
            for (int i = 0; i < threads; ++i) {
                workers << QThread::create([&] {
                    if (refs.Release()) {
                        ++destroyers;
                    }
                });
            }
            // Threads are created first and started in a loop of their own, which brings their
            // releases closer together.
            for (QThread* t : workers) {
                t->start();
            }
            for (QThread* t : workers) {
                // Each thread must have finished before it is deleted, and before refs and
                // destroyers, which the lambdas capture by reference, go out of scope.
                t->wait();
                delete t;
            }
            QCOMPARE(destroyers.load(), 1);
        }
    }

    void form3CopiesFourFontPropertiesOnly()
    {
        Window w;
        std::shared_ptr<IFontDefault> font = TFontDefault::New();
        // Height comes before width: 250 and 360 here become QSize(360, 250) below. The default
        // style is empty, so it has to switch off the designed italic and underline.
        TFormsConfigure::New()->Configure(&w.dialog, font->GetFont(FonteCor, FonteNome, FonteTamanho, FonteEstilo),
                                          QStringLiteral("Título"), 250, 360, TFormBorderStyle::bsDialog);
        QCOMPARE(w.dialog.windowTitle(), QStringLiteral("Título"));
        const QFont applied = w.dialog.font();
        QCOMPARE(applied.family(), QStringLiteral("Calibri"));
        QCOMPARE(applied.pointSize(), 10);
        QVERIFY(!applied.italic());
        QVERIFY(!applied.underline());
        QVERIFY(!applied.bold());
        // Properties outside the four stay as designed.
        QCOMPARE(applied.letterSpacing(), 1.5);
        // Children that take the window's font follow.
        QCOMPARE(w.label->font().pointSize(), 10);
        QVERIFY(!w.label->font().italic());
        // Black text in the normal states; disabled text stays greyed.
        QCOMPARE(w.label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
        // The label is disabled, so the Disabled colour group is the one it is drawn with; black
        // there would make it look enabled.
        QVERIFY(w.greyed->palette().color(QPalette::Disabled, QPalette::WindowText) != QColor(Qt::black));
        QCOMPARE(w.dialog.size(), QSize(360, 250));
        QVERIFY(isFixed(w.dialog));
    }

    void form4IsForm3FromARecord()
    {
        Window w;
        TParamns params;
        // Each value in the record differs from both the designed window and the library defaults,
        // so a field that was not carried over would show. In 0x00BBGGRR order 0x00FF00 is pure
        // green.
        params.Font = TFont(QFont(QStringLiteral("Carlito")), 0x00FF00);
        params.Font.setPointSize(12);
        params.Font.SetStyle(TFontStyle::fsBold);
        params.Caption = QStringLiteral("Registro");
        params.Height = 200;
        params.Width = 300;
        params.BorderStyle = TFormBorderStyle::bsSizeable;
        TFormsConfigure::New()->Configure(&w.dialog, params);
        QCOMPARE(w.dialog.windowTitle(), QStringLiteral("Registro"));
        QCOMPARE(w.dialog.font().family(), QStringLiteral("Carlito"));
        QCOMPARE(w.dialog.font().pointSize(), 12);
        QVERIFY(w.dialog.font().bold() && !w.dialog.font().italic());
        QCOMPARE(w.dialog.palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 255, 0));
        QCOMPARE(w.dialog.size(), QSize(300, 200));
        QVERIFY(!isFixed(w.dialog));
    }

    void form1And2()
    {
        Window w;
        auto configure = TFormsConfigure::New();
        configure->Configure(&w.dialog, TFormBorderStyle::bsSingle);
        QCOMPARE(w.dialog.font().pointSize(), 10);
        QVERIFY(w.dialog.font().italic()); // form 1 touches the size only
        QCOMPARE(w.dialog.size(), QSize(400, 300));
        QVERIFY(isFixed(w.dialog));

        // Form 2 takes no font but does not leave the old one alone: it puts the application's
        // font in place of the designed italic and underlined one.
        configure->Configure(&w.dialog, QStringLiteral("Padrões"), 220, 330, TFormBorderStyle::bsSizeable);
        QCOMPARE(w.dialog.windowTitle(), QStringLiteral("Padrões"));
        QCOMPARE(w.dialog.font().family(), QApplication::font().family());
        QCOMPARE(w.dialog.font().pointSizeF(), QApplication::font().pointSizeF());
        QVERIFY(!w.dialog.font().italic() && !w.dialog.font().underline());
        QCOMPARE(w.dialog.size(), QSize(330, 220));
        // The earlier bsSingle call had fixed the size, so this also shows that a sizeable style
        // lifts limits set by a previous Configure.
        QVERIFY(!isFixed(w.dialog));
    }

    void form5NeedsItsModuleWindow()
    {
        // The static pointer is cleared first, so that the exception below does not depend on what
        // ran earlier.
        TFormsConfigure::SetModuleWindow(nullptr);
        QVERIFY_THROWS_EXCEPTION(
            Exception, TFormsConfigure::New()->Configure(QStringLiteral("x"), 100, 100, TFormBorderStyle::bsDialog));
        {
            // The inner scope destroys the dialog while it is still registered as the module
            // window, which sets up the checks after the brace.
            Window w;
            TFormsConfigure::SetModuleWindow(&w.dialog);
            TFormsConfigure::New()->Configure(QStringLiteral("Módulo"), 150, 250, TFormBorderStyle::bsToolWindow);
            QCOMPARE(w.dialog.windowTitle(), QStringLiteral("Módulo"));
            QCOMPARE(w.dialog.size(), QSize(250, 150));
            QCOMPARE(w.dialog.font().pointSize(), 10);
            QCOMPARE(w.dialog.windowType(), Qt::Tool);
        }
        // The window is gone: no stale pointer is used.
        QVERIFY(TFormsConfigure::ModuleWindow() == nullptr);
        QVERIFY_THROWS_EXCEPTION(
            Exception, TFormsConfigure::New()->Configure(QStringLiteral("x"), 100, 100, TFormBorderStyle::bsDialog));
        QVERIFY_THROWS_EXCEPTION(Exception, TFormsConfigure::New()->Configure(nullptr, TFormBorderStyle::bsDialog));
    }

    void borderStyles_data()
    {
        QTest::addColumn<TFormBorderStyle>("style");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("maximise");
        QTest::addColumn<bool>("frameless");
        // The flags follow the column order fixed, closeBox, maximise, frameless. Without a border
        // there is neither an edge to drag nor a title bar for buttons, so this is the only
        // frameless row.
        QTest::newRow("none") << TFormBorderStyle::bsNone << true << false << false << true;
        QTest::newRow("single") << TFormBorderStyle::bsSingle << true << true << false << false;
        QTest::newRow("sizeable") << TFormBorderStyle::bsSizeable << false << true << true << false;
        QTest::newRow("dialog") << TFormBorderStyle::bsDialog << true << true << false << false;
        QTest::newRow("tool window") << TFormBorderStyle::bsToolWindow << true << true << false << false;
        // Can be resized but has no maximise button, which sets it apart from bsSizeable.
        QTest::newRow("sizeable tool window") << TFormBorderStyle::bsSizeToolWin << false << true << false << false;
    }

    void borderStyles()
    {
        QFETCH(TFormBorderStyle, style);
        QFETCH(bool, fixed);
        QFETCH(bool, closeBox);
        QFETCH(bool, maximise);
        QFETCH(bool, frameless);
        Window w;
        TFormsConfigure::New()->Configure(&w.dialog, QStringLiteral("Borda"), 240, 320, style);
        QCOMPARE(isFixed(w.dialog), fixed);
        // The requested size must hold for every style, including the two that leave the window
        // free to be resized.
        QCOMPARE(w.dialog.size(), QSize(320, 240));
        const Qt::WindowFlags flags = w.dialog.windowFlags();
        QCOMPARE(flags.testFlag(Qt::WindowCloseButtonHint), closeBox);
        QCOMPARE(flags.testFlag(Qt::WindowMaximizeButtonHint), maximise);
        QCOMPARE(flags.testFlag(Qt::FramelessWindowHint), frameless);
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    }

    void centresOnTheDesktopAtEachShow()
    {
        Window w;
        TFormsConfigure::New()->Configure(&w.dialog, QStringLiteral("Centro"), 200, 300, TFormBorderStyle::bsDialog);
        w.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        const QRect area = w.dialog.screen()->availableGeometry();
        QVERIFY(qAbs(w.dialog.frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(w.dialog.frameGeometry().center().y() - area.center().y()) <= 1);
        w.dialog.hide();
        // Moved to a corner while hidden, so that only centring again on the next show can bring
        // it back; a window centred just once would stay in the corner.
        w.dialog.move(area.topLeft());
        w.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
        QVERIFY(qAbs(w.dialog.frameGeometry().center().x() - area.center().x()) <= 1);
    }
};

// Creates the QApplication before any slot runs; the dialogs and QApplication::font() depend on
// it.
QTEST_MAIN(TestFormsConfigure)
#include "TestFormsConfigure.moc"
