/*
 * Turns a plain Return or Enter into a click on a window's focused button and reports whether the
 * key was used.
 */
#include "support/Rezuv13FrmsKeyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace FrmsKeyboard {
    bool PressFocusedButton(const QWidget* window, const QKeyEvent* event)
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // KeypadModifier is masked out because Enter on the numeric keypad carries it.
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
} // namespace FrmsKeyboard
