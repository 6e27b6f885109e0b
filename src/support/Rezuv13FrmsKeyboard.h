#pragma once

class QKeyEvent;
class QWidget;

// Keyboard use of the tool's windows.
namespace FrmsKeyboard {
    // Return and Enter press the button that has the focus in window, as Space does, also where the
    // button is not the window's default. True when the key was used; the caller then stops there.
    bool PressFocusedButton(const QWidget* window, const QKeyEvent* event);
} // namespace FrmsKeyboard
