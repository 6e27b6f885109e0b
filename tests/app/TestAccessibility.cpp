#include "TestCommon.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "support/Rezuv13MessageDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

// What a screen reader and a keyboard user get from every window and box: names, labels, tab order,
// and buttons pressed with Return and Space.
namespace {
    // Shows one window or box, hands it to the check while it is up, then closes it.
    using Open = std::function<void(const std::function<void(QWidget*)>& check)>;

    template <typename Window> Open openWindow(const std::function<Window*(QWidget* owner)>& make)
    {
        return [make](const std::function<void(QWidget*)>& check) {
            TestFolder folder; // the windows make their folders in the current folder
            QWidget owner;
            Window* window = make(&owner);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            check(window);
        };
    }

    Open openBox(const std::function<void(IMessageDialog&)>& show)
    {
        return [show](const std::function<void(QWidget*)>& check) {
            ModalAnswerer answerer;
            answerer.then([check](QWidget* box) {
                check(box);
                QTest::keyClick(box, Qt::Key_Escape);
            });
            show(*TMessageDialog::New());
            QVERIFY(answerer.unexpected().isEmpty());
            QCOMPARE(answerer.pending(), 0);
        };
    }

    QAccessibleInterface* accessible(QWidget* widget)
    {
        return QAccessible::queryAccessibleInterface(widget);
    }

    QString nameOf(QWidget* widget)
    {
        QAccessibleInterface* face = accessible(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }

    // The text a screen reader announces as the widget's label.
    QString labelOf(QWidget* widget)
    {
        QAccessibleInterface* face = accessible(widget);
        if (!face) {
            return {};
        }
        const auto labels = face->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.constFirst().first->text(QAccessible::Name);
    }

    bool saysSomething(const QString& name)
    {
        return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    }

    // A widget the Tab key stops at; parts of another control (the protocol box's own edit) are not.
    bool tabStop(const QWidget* widget, const QWidget* window)
    {
        return widget->window() == window && (widget->focusPolicy() & Qt::TabFocus)
            && !qobject_cast<const QComboBox*>(widget->parentWidget()) && !widget->focusProxy();
    }

    // Every widget that can take the focus, with the parts of a combo box a screen reader meets inside
    // it (its edit and its list, which lives in a popup window of its own).
    QList<QWidget*> focusable(QWidget* window)
    {
        QList<QWidget*> found;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() == window && w->focusPolicy() != Qt::NoFocus) {
                found << w;
            }
            if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->window() == window) {
                found << combo->view();
            }
        }
        return found;
    }

    // Object names in the order Tab visits them, starting at first, once round.
    QStringList tabChain(QWidget* window, QWidget* first)
    {
        QStringList chain;
        QWidget* w = first;
        do {
            if (tabStop(w, window)) {
                chain << w->objectName();
            }
            w = w->nextInFocusChain();
        } while (w && w != first && chain.size() < 50);
        return chain;
    }

    using Names = QList<QPair<QString, QString>>; // object name, text
} // namespace

Q_DECLARE_METATYPE(Open)

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt builds accessible objects only while something asks for them.
        QAccessible::setActive(true);
    }

    void everyWindowAndBox_data()
    {
        QTest::addColumn<Open>("open");
        QTest::addColumn<QStringList>("tabOrder"); // the designed order; empty where none is given
        QTest::addColumn<Names>("fields"); // field, its label's text
        QTest::addColumn<Names>("named"); // widget, its explicit name

        QTest::newRow("main window") << openWindow<TFormInicial>([](QWidget* owner) { return new TFormInicial(owner); })
                                     << QStringList { "BitBtnBackup", "BitBtnLimparVotos", "BitBtnNovaEleicao",
                                                      "BitBtnLimparVotos1", "BitBtnVoltarTulm" }
                                     << Names {}
                                     << Names { { "Image1", "Emblema das Ferramentas para Vavo Dizoviz" },
                                                { "BitBtnVoltarTulm", "Voltar para Tulm" } };
        QTest::newRow("backup window") << openWindow<QWidget>([](QWidget* owner) {
            return dynamic_cast<QWidget*>(&TFormBackup::New(owner));
        }) << QStringList { "BitBtnImportar", "BitBtnExportar", "BitBtnPastaBackup" }
                                       << Names {} << Names {};
        QTest::newRow("connection settings")
            << openWindow<TFrmsConfigDB>([](QWidget* owner) { return new TFrmsConfigDB(owner); })
            << QStringList { "EditHost",     "EditNomeBanco", "EditUsuario",      "EditSenha", "EditCaminhoBiblioteca",
                             "ButtonGravar", "Button1",       "ComboBoxProtocolo" }
            << Names { { "ComboBoxProtocolo", "Protocolo" },
                       { "EditHost", "Host" },
                       { "EditNomeBanco", "Nome do banco" },
                       { "EditUsuario", "Usuário" },
                       { "EditSenha", "Senha" },
                       { "EditCaminhoBiblioteca", "Local da biblioteca .dll" } }
            << Names { { "Button1", "Procurar a biblioteca do banco de dados" }, { "ButtonGravar", "Gravar" } };
        QTest::newRow("file dialog") << openWindow<QWidget>([](QWidget* owner) -> QWidget* {
            // Owned by the form, itself owned by owner.
            return dynamic_cast<TFormBackup*>(&TFormBackup::New(owner))->NewOpenDialog().release();
        }) << QStringList {} // Qt's own texts: no catalogue is loaded here
                                     << Names { { "lookInCombo", "Look in:" },
                                                { "fileNameEdit", "File name:" },
                                                { "fileTypeCombo", "Files of type:" } }
                                     << Names {};

        const QString text = QStringLiteral("Mensagem de teste");
        QTest::newRow("information box") << openBox([text](IMessageDialog& d) { d.Information(text); })
                                         << QStringList {} << Names {} << Names {};
        QTest::newRow("error box") << openBox([text](IMessageDialog& d) { d.Error(text); }) << QStringList {}
                                   << Names {} << Names {};
        QTest::newRow("warning box") << openBox([text](IMessageDialog& d) { d.Warning(text); }) << QStringList {}
                                     << Names {} << Names {};
        QTest::newRow("question box") << openBox([text](IMessageDialog& d) { d.Question(text); }) << QStringList {}
                                      << Names {} << Names {};
        QTest::newRow("plain box") << openBox([text](IMessageDialog& d) { d.ShowText(text); }) << QStringList {}
                                   << Names {} << Names {};
    }

    void everyWindowAndBox()
    {
        QFETCH(Open, open);
        QFETCH(QStringList, tabOrder);
        QFETCH(Names, fields);
        QFETCH(Names, named);

        bool checked = false;
        open([&](QWidget* window) {
            QVERIFY(saysSomething(nameOf(window)));
            const QList<QWidget*> widgets = focusable(window);
            QVERIFY(!widgets.isEmpty());
            for (QWidget* widget : widgets) {
                const QString name = nameOf(widget);
                QVERIFY2(saysSomething(name),
                         qPrintable(QStringLiteral("%1 %2: \"%3\"")
                                        .arg(widget->metaObject()->className(), widget->objectName(), name)));
            }
            // Pictures say what they show.
            for (QLabel* label : window->findChildren<QLabel*>()) {
                if (label->window() == window && !label->pixmap().isNull()) {
                    QVERIFY2(saysSomething(nameOf(label)), qPrintable(label->objectName()));
                }
            }
            for (const auto& [object, label] : fields) {
                auto* field = window->findChild<QWidget*>(object);
                QVERIFY2(field, qPrintable(object));
                // The label is tied to the field; an edit takes its label's text as its name (a combo box
                // on this platform announces its value as its name and its label beside it).
                QCOMPARE(labelOf(field), label);
                if (qobject_cast<QLineEdit*>(field)) {
                    QCOMPARE(nameOf(field), label);
                }
            }
            for (const auto& [object, name] : named) {
                auto* widget = window->findChild<QWidget*>(object);
                QVERIFY2(widget, qPrintable(object));
                QCOMPARE(nameOf(widget), name);
            }
            if (!tabOrder.isEmpty()) {
                QCOMPARE(tabChain(window, window->findChild<QWidget*>(tabOrder.constFirst())), tabOrder);
            }
            checked = true;
        });
        QVERIFY(checked);
    }

    // Return and Space press the button that has the focus, in every window.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<Open>("open");
        QTest::addColumn<int>("key");
        const std::pair<const char*, Open> windows[] = {
            { "main window", openWindow<TFormInicial>([](QWidget* owner) { return new TFormInicial(owner); }) },
            { "backup window",
              openWindow<QWidget>([](QWidget* owner) { return dynamic_cast<QWidget*>(&TFormBackup::New(owner)); }) },
            { "connection settings",
              openWindow<TFrmsConfigDB>([](QWidget* owner) { return new TFrmsConfigDB(owner); }) },
        };
        for (const auto& [name, open] : windows) {
            QTest::addRow("%s, Return", name) << open << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", name) << open << int(Qt::Key_Enter);
            QTest::addRow("%s, Space", name) << open << int(Qt::Key_Space);
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(Open, open);
        QFETCH(int, key);
        int buttons = 0;
        open([&](QWidget* window) {
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->window() != window) {
                    continue;
                }
                // The press is what is tested here, not the action: no box, file dialog or program starts.
                QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
                QSignalSpy clicks(button, &QAbstractButton::clicked);
                button->setFocus(Qt::TabFocusReason);
                QCOMPARE(QApplication::focusWidget(), button);
                QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
                QVERIFY2(clicks.size() == 1, qPrintable(button->objectName()));
                ++buttons;
            }
        });
        QVERIFY(buttons > 0);
    }

    // Return in a field of the settings dialog presses nothing: "Gravar" is pressed on purpose only.
    void returnInAFieldSavesNothing()
    {
        TestFolder folder;
        TFrmsConfigDB dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* gravar = dialog.findChild<QPushButton*>(QStringLiteral("ButtonGravar"));
        QSignalSpy clicks(gravar, &QAbstractButton::clicked);
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("EditNomeBanco"));
        name->setEnabled(true);
        name->setFocus(Qt::TabFocusReason);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(clicks.size(), 0);
        QVERIFY(!dialog.saved());
    }
};

QTEST_MAIN(TestAccessibility)
#include "TestAccessibility.moc"
