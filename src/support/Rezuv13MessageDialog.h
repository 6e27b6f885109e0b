#pragma once

#include <QString>
#include <functional>
#include <memory>

// Modal results as the tool compares them.
namespace ModalResult
{
    constexpr int None = 0;
    constexpr int OK = 1;
    constexpr int Cancel = 2;
    constexpr int Yes = 6;
    constexpr int No = 7;
} // namespace ModalResult

// The one place where the tool's own code opens a message box.
// Carriage returns in the text are line breaks; two give an empty line.
class IMessageDialog
{
public:
    virtual ~IMessageDialog() = default;
    virtual int Information(const QString& text) = 0;
    virtual IMessageDialog& ShowInformation(const QString& text) = 0;
    virtual int Error(const QString& text) = 0;
    virtual IMessageDialog& ShowError(const QString& text) = 0;
    virtual int Warning(const QString& text) = 0;
    virtual IMessageDialog& ShowWarning(const QString& text) = 0;
    // Yes/No with the warning icon; 6 only when Yes was pressed.
    virtual int Question(const QString& text) = 0;
    // Plain box: no icon, OK, the application's title.
    virtual void ShowText(const QString& text) = 0;
};

// Callable from any thread: a box for a worker thread opens on the windows' thread.
class TMessageDialog final : public IMessageDialog
{
public:
    static std::shared_ptr<IMessageDialog> New();
    // Runs on the windows' thread just before a box asked for by a worker opens (the progress
    // window hides then, so the box is what the user sees); empty for none.
    static void SetBeforeBoxFromWorker(std::function<void()> hook);

    int Information(const QString& text) override;
    IMessageDialog& ShowInformation(const QString& text) override;
    int Error(const QString& text) override;
    IMessageDialog& ShowError(const QString& text) override;
    int Warning(const QString& text) override;
    IMessageDialog& ShowWarning(const QString& text) override;
    int Question(const QString& text) override;
    void ShowText(const QString& text) override;
};
