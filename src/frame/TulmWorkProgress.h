#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <functional>

class QProgressBar;
class QProgressDialog;
class QWidget;

// The one progress window of work that keeps the user-interface thread for seconds (the statements
// of a new election, whole-database copies). Everything stays on that thread: the work calls back
// often (Tick, or the copy's progress), and every RepaintEveryMs this lets the windows repaint,
// taking no user input meanwhile. Once the work has lasted ShowAfterMs, a modal dialog without a
// cancel button, that takes no input, says what is being done; short work shows none. The dialog
// goes when the object does; input made while it showed is dropped then, never acted on.
class TWorkProgress final
{
public:
    static constexpr qint64 ShowAfterMs = 500;
    static constexpr qint64 RepaintEveryMs = 30;

    // What a copy counts: bytes of a file, or rows of a server's tables.
    enum class Unit
    {
        Bytes,
        Rows
    };

    explicit TWorkProgress(QWidget* owner);
    ~TWorkProgress();
    TWorkProgress(const TWorkProgress&) = delete;
    TWorkProgress& operator=(const TWorkProgress&) = delete;

    // What is being done from now on, with no measure of how far it got; shown at once when the
    // dialog is up.
    void Step(const QString& what);
    // The progress call of a copy (done and total in unit), which this object must outlive. what
    // names the copy ("Copiando o banco de dados" when empty).
    std::function<void(qint64, qint64)> CopyProgress(Unit unit, const QString& what = {});
    // Called from inside the work, as often as it likes: cheap until the clock says to repaint.
    void Tick();

private:
    void Copied(qint64 done, qint64 total, Unit unit, const QString& what);
    void Repaint();

    QWidget* m_owner;
    QElapsedTimer m_started;
    QElapsedTimer m_painted;
    QString m_text;
    int m_value = 0;
    int m_maximum = 0; // 0: no measure, a busy bar
    QPointer<QProgressDialog> m_dialog;
    QProgressBar* m_bar = nullptr;
};
