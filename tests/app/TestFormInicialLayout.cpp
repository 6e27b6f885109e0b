/*
 * Runs TFormInicial as a real window and compares its geometry, colours, fonts, texts, focus order
 * and modal behaviour with fixed expected values. Each test slot builds its own window, so nothing
 * set on one window reaches the next slot. The text table behind tulmmsg::table() outlives the
 * windows, however, and the slot that changes it has to put it back. Slots that measure positions
 * first wait for the window to be exposed, because layout and the footer text are settled on
 * showing. A slot ending in _data feeds its rows to the slot of the same name.
 */
#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "frame/TulmShape.h"
#include "frame/tulmmsg.h"
#include "support/TextTable.h"

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QScreen>
#include <QtTest>

// The main tools window as laid out, and the frame it inherits.
class TestFormInicialLayout : public QObject
{
    Q_OBJECT

private:
    // Searches the whole widget tree below the window, not just its direct children. The name is
    // logged on a miss because the null returned would not tell which widget was absent.
    template <typename T> static T* child(QWidget& window, const char* name)
    {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            qWarning("no child %s", name);
        }
        return found;
    }

private slots:
    void captionBorderAndSize()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.objectName(), QStringLiteral("FormInicial"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Ferramentas para Vavo Dizoviz"));
        // The size equals both the minimum and the maximum, which is what makes the window
        // impossible to resize.
        QCOMPARE(window.size(), QSize(669, 389));
        QCOMPARE(window.minimumSize(), QSize(669, 389));
        QCOMPARE(window.maximumSize(), QSize(669, 389));
        const Qt::WindowFlags flags = window.windowFlags();
        // windowType() keeps only the type bits of the flags, so the hints tested next do not
        // disturb this comparison.
        QCOMPARE(window.windowType(), Qt::Dialog);
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        // The available geometry leaves out panels and docks. One pixel of tolerance is needed
        // because QRect::center() rounds to whole pixels when a side is even.
        const QRect area = window.screen()->availableGeometry();
        QVERIFY(qAbs(window.frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(window.frameGeometry().center().y() - area.center().y()) <= 1);
        // Panel1 fills the client area less 5 pixels on each side; the footer is 649 wide.
        QCOMPARE(window.Panel1()->geometry(), QRect(5, 5, 659, 379));
        QCOMPARE(window.LabelRodape()->width(), 649);
        // QRect::bottom() is the last row inside the rectangle, so a panel 379 high ends at row
        // 378. The footer must reach at least row 373, that is, end within 5 pixels of the panel's
        // edge.
        QVERIFY(window.LabelRodape()->geometry().bottom() >= 379 - 5 - 1);
    }

    void colours()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.palette().color(QPalette::Window), QColor(192, 220, 192));
        QCOMPARE(window.Panel1()->palette().color(QPalette::Window), QColor(218, 235, 218));
        // A plain child widget paints its own Window colour only with this flag on. Without it the
        // palette check above could pass while the panel showed its parent's colour.
        QVERIFY(window.Panel1()->autoFillBackground());
    }

    void footerRebuiltAndGreyedAtEachShow()
    {
        TextTable& table = tulmmsg::table();
        const QString site = tulmmsg::name(tulmmsg::Entry::site);
        TFormInicial window;
        // The placeholder is still there before the first show, which proves that the footer text
        // is built on showing and not in the constructor.
        QCOMPARE(window.LabelRodape()->text(), QStringLiteral("..."));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString expected = QStringLiteral("Desenvolvido por - Doveziz Avedezor - ") + table.builtInText(site);
        QCOMPARE(window.LabelRodape()->text(), expected);
        QVERIFY(!window.LabelRodape()->isEnabled());
        QVERIFY(window.LabelRodape()->alignment().testFlag(Qt::AlignHCenter));

        // The next show reads the table again and puts the footer back in its greyed state.
        window.hide();
        // Text and enabled state are both spoilt by hand, so the second show can pass only if it
        // rewrites both of them.
        window.LabelRodape()->setText(QStringLiteral("outro"));
        window.LabelRodape()->setEnabled(true);
        table.setCurrentText(site, QStringLiteral("https://outro.example.org"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The entry is restored before the comparisons, not after them: a failing QCOMPARE leaves
        // the slot at once and would hand the changed text on to later slots. The label keeps what
        // the show wrote into it.
        table.setCurrentText(site, table.builtInText(site));
        QCOMPARE(window.LabelRodape()->text(),
                 QStringLiteral("Desenvolvido por - Doveziz Avedezor - https://outro.example.org"));
        QVERIFY(!window.LabelRodape()->isEnabled());
        // With the entry restored, the static text is back to the built-in wording, although this
        // window's label still carries the other address.
        QCOMPARE(TFormPadrao::FooterText(), expected);
    }

    void calibriRegularReplacesTheFramesItalic()
    {
        TFormInicial window;
        // The window, its footer and one button are sampled to see that the font reaches the
        // children. The casts give the braced list a single element type.
        for (QWidget* w : { static_cast<QWidget*>(&window), static_cast<QWidget*>(window.LabelRodape()),
                            static_cast<QWidget*>(child<QPushButton>(window, "BitBtnBackup")) }) {
            // font() reports the family that was asked for, so Calibri is expected here even
            // though QFontInfo below resolves it to another installed family.
            const QFont font = w->font();
            QCOMPARE(font.family(), QStringLiteral("Calibri"));
            QCOMPARE(font.pointSize(), 10);
            QVERIFY2(!font.italic(), qPrintable(w->objectName()));
            QVERIFY(!font.bold());
        }
        QCOMPARE(window.palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::black));
        // Calibri is served by Carlito, its metric twin.
        QCOMPARE(QFontInfo(window.font()).family(), QStringLiteral("Carlito"));
    }

    // Each row pairs an object name with the text that widget must show. The column names have to
    // match the variables that controls() fetches.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label11") << "Label11"
                                 << "Ferramentas para Vavo Dizoviz";
        QTest::newRow("Label1") << "Label1"
                                << "Faça um backup após a finalização da votação";
        QTest::newRow("Label2") << "Label2"
                                << "Clique no botão backup e escolha uma opção";
        QTest::newRow("Label6") << "Label6"
                                << "Essa função limpa a tabela de eleitores e a tabela de votação";
        QTest::newRow("Label12") << "Label12"
                                 << "Após fazer os testes, utilize essa função para iniciar uma nova eleição";
        QTest::newRow("Label7") << "Label7"
                                << "Essa função encerra todas as Tulms que estiverem abertas neste PC";
        QTest::newRow("Label13") << "Label13"
                                 << "Procedimento necessário em alguns casos para liberar o banco de dados";
        QTest::newRow("Label10") << "Label10"
                                 << "Limpa erro de arquivo ao gerar Apuração";
        QTest::newRow("BitBtnVoltarTulm") << "BitBtnVoltarTulm"
                                          << "Voltar para Tulm";
        QTest::newRow("BitBtnBackup") << "BitBtnBackup"
                                      << "Backup";
        QTest::newRow("BitBtnLimparVotos") << "BitBtnLimparVotos"
                                           << "Nova Eleição";
        QTest::newRow("BitBtnLimparVotos1") << "BitBtnLimparVotos1"
                                            << "Encerrar Todas";
        QTest::newRow("BitBtnNovaEleicao") << "BitBtnNovaEleicao"
                                           << "LIMPEZA";
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        TFormInicial window;
        // Looked up as a plain QWidget so that one path serves labels and buttons. The window is
        // never shown here, so the texts must already be in place after construction.
        QWidget* w = window.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto* label = qobject_cast<QLabel*>(w)) {
            QCOMPARE(label->text(), text);
        } else {
            // Whatever is not a label is taken to be a push button, so a new data row may name
            // only one of these two kinds.
            QCOMPARE(qobject_cast<QPushButton*>(w)->text(), text);
        }
    }

    void rowsAndSizes()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Each entry ties a flow panel to its texts, in their expected order from top to bottom,
        // and to its button. The order of the entries is the expected order of the rows in the
        // window, which is why FlowPanel5 comes before FlowPanel4.
        const struct
        {
            const char* flow;
            QStringList labels;
            const char* button;
        } rows[] = {
            { "FlowPanel1", { "Label1", "Label2" }, "BitBtnBackup" },
            { "FlowPanel3", { "Label6", "Label12" }, "BitBtnLimparVotos" },
            { "FlowPanel5", { "Label7", "Label13" }, "BitBtnLimparVotos1" },
            { "FlowPanel4", { "Label10" }, "BitBtnNovaEleicao" },
        };
        int previousTop = 0;
        for (const auto& row : rows) {
            auto* flow = child<QFrame>(window, row.flow);
            QVERIFY(flow);
            QCOMPARE(flow->frameShape(), QFrame::NoFrame);
            // Starting at -1 lets the first text sit at y 0, while each later one must lie
            // strictly lower than the one before.
            int labelTop = -1;
            for (const QString& name : row.labels) {
                auto* label = window.findChild<QLabel*>(name);
                // findChild() would also find a label placed elsewhere in the window; the parent
                // check proves that it sits directly in this row's panel.
                QVERIFY(label && label->parentWidget() == flow);
                QVERIFY2(label->y() > labelTop, "texts stacked top to bottom");
                labelTop = label->y();
                // Row texts: Calibri bold at the library's default size, not the window's 10.
                QCOMPARE(label->font().family(), QStringLiteral("Calibri"));
                QVERIFY(label->font().bold());
                QCOMPARE(label->font().pointSizeF(), QApplication::font().pointSizeF());
            }
            auto* button = child<QPushButton>(window, row.button);
            QCOMPARE(button->size(), QSize(115, 30));
            // Both positions are mapped to the window, since x() alone is relative to each
            // widget's own parent. Left edge plus width is the first column beyond the panel,
            // hence the "at least".
            QVERIFY2(button->mapTo(&window, QPoint()).x() >= flow->mapTo(&window, QPoint()).x() + flow->width(),
                     "button right of its texts");
            QVERIFY2(flow->mapTo(&window, QPoint()).y() > previousTop, "rows top to bottom");
            previousTop = flow->mapTo(&window, QPoint()).y();
        }
        auto* red = child<QLabel>(window, "Label10");
        QCOMPARE(red->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
        auto* heading = child<QLabel>(window, "Label11");
        QVERIFY(heading->font().bold());
        QCOMPARE(heading->font().family(), QStringLiteral("Calibri"));
        // QFontInfo gives the size in pixels whichever unit the font was set in;
        // QFont::pixelSize() returns -1 for a font set in points.
        QVERIFY(qAbs(QFontInfo(heading->font()).pixelSize() - 27) <= 1);

        auto* image = child<QLabel>(window, "Image1");
        QCOMPARE(image->size(), QSize(112, 106));
        // The 128-pixel design drawn for the label: a larger picture would be shown shifted and cut.
        QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(112, 106));
        QVERIFY(image->alignment().testFlag(Qt::AlignHCenter) && image->alignment().testFlag(Qt::AlignVCenter));
        QCOMPARE(image->mapTo(&window, QPoint()), QPoint(10, 10));
        // The picture starts at x 10 and is 112 wide, covering columns 10 to 121, so the heading
        // may start at 122 at the earliest.
        QVERIFY(heading->mapTo(&window, QPoint()).x() >= 10 + 112);

        auto* voltar = child<QPushButton>(window, "BitBtnVoltarTulm");
        QCOMPARE(voltar->size(), QSize(350, 48));
        QCOMPARE(voltar->iconSize(), QSize(32, 32));
        QVERIFY(!voltar->icon().isNull());
        QVERIFY(voltar->y() > heading->y());

        for (const char* name : { "Shape1", "Shape2", "Shape3", "Shape4", "Shape5" }) {
            auto* rule = child<TShape>(window, name);
            QVERIFY(rule);
            QCOMPARE(rule->height(), 1);
        }
    }

    void tabOrderAmongButtons()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList order;
        QWidget* w = child<QPushButton>(window, "BitBtnBackup");
        // The focus chain is a ring holding widgets of other kinds too, so the inner loop steps on
        // until it meets a button. After five names have been recorded, w stands on the sixth
        // button met, which must be the first one again.
        for (int i = 0; i < 5; ++i) {
            order << w->objectName();
            do {
                w = w->nextInFocusChain();
            } while (!qobject_cast<QPushButton*>(w));
        }
        QCOMPARE(order,
                 QStringList({ "BitBtnBackup", "BitBtnLimparVotos", "BitBtnNovaEleicao", "BitBtnLimparVotos1",
                               "BitBtnVoltarTulm" }));
        QCOMPARE(w->objectName(), QStringLiteral("BitBtnBackup")); // and round again
    }

    // The window opens on the first button of the tab order, and Tab goes round from there; a Return
    // on that button opens the backup window, it neither starts the voting program nor closes the tool.
    void opensOnTheFirstButton()
    {
        TestFolder folder; // the backup window makes its folder in the current folder
        TFormInicial window;
        window.show();
        // Waits for activation, not just exposure, because focusWidget() is null as long as no
        // window of the application is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>(window, "BitBtnBackup"));

        QStringList order { QApplication::focusWidget()->objectName() };
        for (int i = 0; i < 5; ++i) {
            // The key goes to the native window handle, so Qt passes it to whichever widget has
            // the focus, as it does with a real key press.
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({ "BitBtnBackup", "BitBtnLimparVotos", "BitBtnNovaEleicao", "BitBtnLimparVotos1",
                                      "BitBtnVoltarTulm", "BitBtnBackup" }));

        QSignalSpy voltar(child<QPushButton>(window, "BitBtnVoltarTulm"), &QAbstractButton::clicked);
        ModalAnswerer answerer;
        QString opened;
        // The answer is registered before the key press, because a modal window running its own
        // event loop would hold up keyClick() until something closed it.
        answerer.then([&](QWidget* modal) {
            opened = modal->objectName();
            modal->close();
        });
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTRY_COMPARE(answerer.pending(), 0);
        QCOMPARE(opened, QStringLiteral("FormBackup"));
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(voltar.size(), 0);
        QVERIFY(window.isVisible());
    }

    void escapeDoesNotCloseTheWindow()
    {
        TFormInicial window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Escape rejects a plain QDialog and so hides it; this window has to stay visible.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());
    }

    void showFormIsModalAndReturnsWhenClosed()
    {
        ModalAnswerer answerer;
        bool wasModal = false;
        TFormInicial window;
        // Modality is sampled while the window is up, as it can no longer be seen once ShowForm()
        // has returned. If the answer never ran, wasModal would stay false and the check below
        // would fail.
        answerer.then([&](QWidget* w) {
            wasModal = (w == &window) && window.isModal();
            w->close();
        });
        IModalForm& form = window.ShowForm();
        // The window is converted to its interface type first, because the interface part of the
        // object may lie at a different address from the window itself.
        QCOMPARE(&form, static_cast<IModalForm*>(&window));
        QVERIFY(wasModal);
        QVERIFY(!window.isVisible());
        QVERIFY(answerer.unexpected().isEmpty());
        QCOMPARE(answerer.pending(), 0);
    }
};

// Supplies a main() that creates the QApplication and runs the slots. The .moc is included
// afterwards because the Q_OBJECT class is defined in this source file and its generated code
// needs the full definition.
QTEST_MAIN(TestFormInicialLayout)
#include "TestFormInicialLayout.moc"
