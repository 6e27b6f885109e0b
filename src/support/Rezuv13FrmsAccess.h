#pragma once

#include <QStringList>
#include <memory>

class QFileDialog;
class QKeyEvent;
class QWidget;

// Use of the tool's windows without a mouse and through a screen reader.
namespace FrmsAccess {
    // Return and Enter press the button that has the focus in window, as Space does, also where the
    // button is not the window's default. True when the key was used; the caller then stops there.
    bool PressFocusedButton(const QWidget* window, const QKeyEvent* event);

    // A combo box's own edit and drop-down list are what a screen reader meets inside it: they take the
    // name of the box's label (its buddy), where they have no name of their own. Run once the window's
    // labels are set.
    void NameComboBoxParts(QWidget* window);

    // Qt's own file dialog leaves its two combo boxes without their labels: ties them, then names the
    // boxes' parts. Run after the dialog's filters are set.
    void NameFileDialogParts(QFileDialog* dialog);

    // Qt's own dialog for picking one existing file (so that the tool's catalogue names its parts),
    // made for one pick and deleted right after it: its file list keeps watching the folders it
    // showed and reads the files that change there, and such a read of the database during an import
    // takes the database from under it.
    std::unique_ptr<QFileDialog> NewOpenDialog(QWidget* owner, const QStringList& nameFilters);
} // namespace FrmsAccess
