/*
 * Makes windows usable by keyboard and screen reader: a plain Return or Enter clicks the focused
 * button, and the inner parts of combo boxes take their names from the labels tied to them. The
 * open dialog is built on the same naming, after its own labels have been tied to their boxes.
 */
#include "support/Rezuv13FrmsAccess.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace FrmsAccess {
    bool PressFocusedButton(const QWidget* window, const QKeyEvent* event)
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Enter on the numeric keypad carries KeypadModifier, so that flag is masked out; with
        // Shift, Ctrl or Alt held the key is left to the caller.
        if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(window->focusWidget());
        if (!button || !button->isEnabled() || !button->isVisible()) {
            return false;
        }
        button->click();
        return true;
    }

    void NameComboBoxParts(QWidget* window)
    {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            auto* combo = qobject_cast<QComboBox*>(label->buddy());
            if (!combo) {
                continue;
            }
            QString name = label->text();
            // The mark of the shortcut letter would otherwise end up in the name: &Tipo gives
            // Tipo.
            name.remove(QLatin1Char('&'));
            if (combo->view() && combo->view()->accessibleName().isEmpty()) {
                combo->view()->setAccessibleName(name);
            }
            // A combo box that is not editable has no line edit.
            if (combo->lineEdit() && combo->lineEdit()->accessibleName().isEmpty()) {
                combo->lineEdit()->setAccessibleName(name);
            }
        }
    }

    void NameFileDialogParts(QFileDialog* dialog)
    {
        const std::pair<const char*, const char*> ties[]
            = { { "lookInLabel", "lookInCombo" }, { "fileTypeLabel", "fileTypeCombo" } };
        for (const auto& [label, field] : ties) {
            auto* text = dialog->findChild<QLabel*>(QLatin1String(label));
            auto* box = dialog->findChild<QComboBox*>(QLatin1String(field));
            // A label that already has a buddy is left alone. The tie must come before
            // NameComboBoxParts, which finds boxes through buddies.
            if (text && box && !text->buddy()) {
                text->setBuddy(box);
            }
        }
        NameComboBoxParts(dialog);
    }

    std::unique_ptr<QFileDialog> NewOpenDialog(QWidget* owner, const QStringList& nameFilters)
    {
        // The dialog has both a parent and a unique_ptr, so the caller must drop it before owner
        // is destroyed.
        auto dialog = std::make_unique<QFileDialog>(owner);
        dialog->setObjectName(QStringLiteral("OpenDialog1"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // The filter list shows the descriptions alone, as designed.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->setNameFilters(nameFilters);
        NameFileDialogParts(dialog.get());
        return dialog;
    }
} // namespace FrmsAccess
