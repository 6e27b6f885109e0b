#pragma once

#include <QString>
#include <memory>

// Starts another program and hides every failure from the caller: a start that fails is
// logged ("ExecuteProgram") and shown in the plain message box, and the call returns normally.
// No shell runs: the command line text is split into arguments the way a Windows program reads it.
class IProcsShellExecute
{
public:
    virtual ~IProcsShellExecute() = default;
    // The parameter text may hold several arguments separated by blanks; double quotes group.
    virtual IProcsShellExecute& ExecuteProgram(const QString& program, const QString& parameters, bool wait) = 0;
    virtual IProcsShellExecute& ExecuteProgram(const QString& program, bool wait) = 0;
};

class TProcsShellExecute final : public IProcsShellExecute
{
public:
    static std::shared_ptr<IProcsShellExecute> New();

    IProcsShellExecute& ExecuteProgram(const QString& program, const QString& parameters, bool wait) override;
    IProcsShellExecute& ExecuteProgram(const QString& program, bool wait) override;

    // One piece of the command line: enclosed in double quotes when it holds a blank and no double quote.
    static QString QuotePiece(const QString& piece);
};
