/*
 * Checks the message boxes that TMessageDialog opens: title, icon, text, buttons, and the number
 * returned for each way of answering. A test first arms a ModalAnswerer with a handler, then makes
 * the call, which blocks until the handler has copied what it needs from the box into a Look and
 * closed the box. Only after that are the Look and the answerer's own record of the box compared
 * with the expected values. A table drives the single-box cases through one common call type, and
 * a separate test measures how line breaks are shown.
 */
#include "TestCommon.h"
#include "support/Rezuv13MessageDialog.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>
#include <functional>

namespace {
    // The ways to end a box. Clicks go straight to a button, while the key answers depend on which
    // widget has the focus, so they also test the default button.
    enum class Answer
    {
        Ok,
        Yes,
        No,
        CloseBox,
        Escape,
        Return, // on the box as it opens
        Space, // on the button that has the focus as the box opens
        YesByKeyboard // Tab until Yes has the focus, then Return
    };

    // What the test read from the box before answering it.
    struct Look
    {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton escape = QMessageBox::NoButton;
        Qt::TextFormat format = Qt::AutoText;
        QStringList captions;
        // Stays 0 when the label is not found, which the check for a height above 0 then reports.
        int labelHeight = 0;
    };

    // Prepares the answer to one box, so a test calls it once per box it expects. The handler
    // keeps a reference to look, which must therefore live until the box has been answered; the
    // answer itself is copied.
    void arm(ModalAnswerer& answerer, Answer answer, Look& look)
    {
        answerer.then([answer, &look](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Some other window is closed at once so that the call under test can return. The Look
            // keeps its defaults, and the checks on it then fail instead of the test hanging.
            if (!box) {
                widget->close();
                return;
            }
            look.buttons = box->standardButtons();
            look.escape = box->escapeButton() ? box->standardButton(box->escapeButton()) : QMessageBox::NoButton;
            look.format = box->textFormat();
            for (QAbstractButton* button : box->buttons()) {
                look.captions << button->text();
            }
            // The order of buttons depends on the platform's style, so the captions are sorted
            // before they are compared.
            look.captions.sort();
            // This is the object name that Qt itself gives to the label holding the message. Its
            // size hint tells how many lines the text takes up.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                look.labelHeight = label->sizeHint().height();
            }
            switch (answer) {
            // button() returns null for a button the box does not have, so a row must choose an
            // answer that suits its box.
            case Answer::Ok: box->button(QMessageBox::Ok)->click(); break;
            case Answer::Yes: box->button(QMessageBox::Yes)->click(); break;
            case Answer::No: box->button(QMessageBox::No)->click(); break;
            case Answer::CloseBox: box->close(); break;
            case Answer::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
            // Keys go to the widget with the focus, as they would from a real keyboard, and to the
            // box itself if no widget has it.
            case Answer::Return: QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return); break;
            case Answer::Space: QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Space); break;
            case Answer::YesByKeyboard:
                // Stops after four tabs, so a Yes button that cannot get the focus leads to a
                // wrong result and not to an endless loop.
                for (int tabs = 0; tabs < 4 && box->focusWidget() != box->button(QMessageBox::Yes); ++tabs) {
                    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Tab);
                }
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
                break;
            }
        });
    }

    using Call = std::function<int(IMessageDialog&, const QString&)>;

    // Operations that return the dialog answer -1 here; the test checks they return the same object.
    Call returnsDialog(IMessageDialog& (IMessageDialog::*operation)(const QString&))
    {
        // Turns a method that returns the dialog into one that gives a number. Another object
        // returned yields -2, which no row expects, so a broken chain fails the comparison.
        return [operation](IMessageDialog& dialog, const QString& text) {
            return &(dialog.*operation)(text) == &dialog ? -1 : -2;
        };
    }
} // namespace

// Qt needs both types registered before a table column can hold them and QFETCH can read them. The
// macro specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Call)

class TestMessageDialog : public QObject
{
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void carriageReturnsBreakLines();
};

void TestMessageDialog::boxes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("captions"); // Qt's own texts: no translation is loaded here
    QTest::addColumn<Answer>("answer");
    // OK gives 1, Yes gives 6 and No gives 7. Rows whose call has no number of its own expect -1.
    QTest::addColumn<int>("result");

    const QStringList ok { "OK" };
    const QStringList yesNo { "&No", "&Yes" };
    const Call information = [](IMessageDialog& d, const QString& t) { return d.Information(t); };
    const Call error = [](IMessageDialog& d, const QString& t) { return d.Error(t); };
    const Call warning = [](IMessageDialog& d, const QString& t) { return d.Warning(t); };
    const Call question = [](IMessageDialog& d, const QString& t) { return d.Question(t); };
    // ShowText is wrapped by hand and its result is dropped, so -1 here says just that the call
    // came back.
    const Call showText = [](IMessageDialog& d, const QString& t) {
        d.ShowText(t);
        return -1;
    };

    QTest::newRow("Information") << information << "Informação" << QMessageBox::Information << ok << Answer::Ok << 1;
    // Closing a box that has OK alone counts as OK, so the caller gets 1 either way.
    QTest::newRow("Information closed") << information << "Informação" << QMessageBox::Information << ok
                                        << Answer::CloseBox << 1;
    QTest::newRow("ShowInformation") << returnsDialog(&IMessageDialog::ShowInformation) << "Informação"
                                     << QMessageBox::Information << ok << Answer::Ok << -1;
    QTest::newRow("Error") << error << "Erro" << QMessageBox::Critical << ok << Answer::Ok << 1;
    QTest::newRow("ShowError") << returnsDialog(&IMessageDialog::ShowError) << "Erro" << QMessageBox::Critical << ok
                               << Answer::Ok << -1;
    QTest::newRow("Warning") << warning << "Atenção" << QMessageBox::Warning << ok << Answer::Ok << 1;
    QTest::newRow("ShowWarning") << returnsDialog(&IMessageDialog::ShowWarning) << "Atenção" << QMessageBox::Warning
                                 << ok << Answer::Ok << -1;
    QTest::newRow("Question yes") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo << Answer::Yes
                                  << 6;
    QTest::newRow("Question no") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo << Answer::No << 7;
    // Closing the question or pressing Escape counts as No. Code that asks before acting can thus
    // go ahead on 6 alone.
    QTest::newRow("Question closed") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo
                                     << Answer::CloseBox << 7;
    QTest::newRow("Question escaped") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo
                                      << Answer::Escape << 7;
    // Keyboard: Return and Space press the button with the focus; a question opens on No.
    QTest::newRow("Information return") << information << "Informação" << QMessageBox::Information << ok
                                        << Answer::Return << 1;
    QTest::newRow("Information escaped") << information << "Informação" << QMessageBox::Information << ok
                                         << Answer::Escape << 1;
    QTest::newRow("Error space") << error << "Erro" << QMessageBox::Critical << ok << Answer::Space << 1;
    QTest::newRow("Warning return") << warning << "Atenção" << QMessageBox::Warning << ok << Answer::Return << 1;
    QTest::newRow("Question return") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo
                                     << Answer::Return << 7;
    QTest::newRow("Question space") << question << "Escolha uma opção" << QMessageBox::Warning << yesNo << Answer::Space
                                    << 7;
    // The focus starts on No, so Return by itself gives 7; moving to Yes first gives 6. Together
    // with the rows above, this shows that Yes takes a deliberate step.
    QTest::newRow("Question yes by keyboard")
        << question << "Escolha uma opção" << QMessageBox::Warning << yesNo << Answer::YesByKeyboard << 6;
    // The title is the application's display name, asked of Qt while the table is built and not
    // written out here.
    QTest::newRow("ShowText") << showText << QGuiApplication::applicationDisplayName() << QMessageBox::NoIcon << ok
                              << Answer::Ok << -1;
}

void TestMessageDialog::boxes()
{
    QFETCH(Call, call);
    QFETCH(QString, title);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, captions);
    QFETCH(Answer, answer);
    QFETCH(int, result);

    ModalAnswerer answerer;
    Look look;
    // Has to come before the call below, which does not return while the box is open.
    arm(answerer, answer, look);
    // Markup in a message is shown as it stands, never interpreted.
    const QString text = QStringLiteral("Não <b>foi</b> possível & ok");
    QCOMPARE(call(*TMessageDialog::New(), text), result);

    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.seen().size(), 1);
    const SeenBox box = answerer.seen().first();
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.text, text);
    // With Qt's automatic format, the <b> in the text would be taken for markup and vanish from
    // the screen, although text() would still return it. The format is therefore checked as well
    // as the text.
    QCOMPARE(look.format, Qt::PlainText);
    QCOMPARE(look.captions, captions);
    QVERIFY(!look.buttons.testFlag(QMessageBox::Help));
}

void TestMessageDialog::carriageReturnsBreakLines()
{
    ModalAnswerer answerer;
    Look one, two, gap;
    // One answer for each of the three boxes, in the order in which the chained calls open them.
    arm(answerer, Answer::Ok, one);
    arm(answerer, Answer::Ok, two);
    arm(answerer, Answer::Ok, gap);
    auto dialog = TMessageDialog::New();
    dialog->ShowError(QStringLiteral("Problema na conexão"))
        .ShowError(crText({ "Problema na conexão", "tabela" }))
        .ShowError(crText({ "Problema na conexão", "", "tabela" }));

    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.seen().size(), 3);
    QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Problema na conexão\ntabela"));
    // The empty part in the middle must survive as a blank line, so two breaks in a row are not
    // merged into one.
    QCOMPARE(answerer.seen().at(2).text, QStringLiteral("Problema na conexão\n\ntabela"));
    // Each break adds a line on screen: one, two and three lines high.
    QVERIFY(one.labelHeight > 0);
    // Leaves room for margins and fonts. If one line were 16 high, two lines of 32 pass the limit
    // of 24, while a break that was not shown would leave 16 and fail.
    QVERIFY2(two.labelHeight > one.labelHeight * 3 / 2,
             qPrintable(QStringLiteral("%1 %2").arg(one.labelHeight).arg(two.labelHeight)));
    // Three lines against two grow by a smaller share, hence the lower factor: with the same 16, a
    // height of 48 passes the limit of 40.
    QVERIFY2(gap.labelHeight > two.labelHeight * 5 / 4,
             qPrintable(QStringLiteral("%1 %2").arg(two.labelHeight).arg(gap.labelHeight)));
}

// Message boxes are widgets and need a QApplication, which this macro creates when the test is
// built with Qt Widgets.
QTEST_MAIN(TestMessageDialog)
#include "TestMessageDialog.moc"
