#pragma once

#include "base/Exception.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

// A fresh temporary folder made the current folder for the life of the object,
// because the tool resolves its files against the current folder.
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Absolute path of a name inside the folder.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes bytes to a file in the folder (sub-folders created); returns false on failure.
    bool write(const QString& name, const QByteArray& content) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Another program holding a file open, as the voting program holds its database: a child "sleep"
// whose standard input is the file. The child, started here, is ended when the object goes. prefix
// runs it otherwise: as another account (setpriv ...), in a PID namespace of its own (unshare ...).
class OpenFileHolder
{
public:
    explicit OpenFileHolder(const QString& file, const QStringList& prefix = {});
    ~OpenFileHolder();
    OpenFileHolder(const OpenFileHolder&) = delete;
    OpenFileHolder& operator=(const OpenFileHolder&) = delete;

    bool isHolding() const { return m_child.state() == QProcess::Running; }

private:
    QProcess m_child;
};

// Another program that keeps committing to an SQLite file: a child that runs statement, its %1 a new
// number each time, in one transaction after another (a millisecond apart), in the journal mode given,
// waiting for any lock it meets. Started here, killed when the object goes.
class SqliteWriter
{
public:
    SqliteWriter(const QString& file, const QString& journal, const QString& statement);
    // The writer's journal modes as a test's data: column "journal", rollback journal and WAL.
    static void journalModeCases();
    ~SqliteWriter();
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // True once the child committed its first transaction and is still running; else what it said.
    bool isWriting() const { return m_writing && m_child.state() == QProcess::Running; }
    QString output() { return QString::fromUtf8(m_said + m_child.readAll()); }

private:
    QProcess m_child;
    QByteArray m_said;
    bool m_writing = false;
};

// What a test saw of a modal box.
struct SeenBox
{
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // captions, as shown
    double atMs = 0; // when it was seen, on the clock given to stampWith(); 0 without one
};

// Answers modal widgets from a timer, as a person would: each armed action is applied
// to the next modal widget that becomes active and that it fits (a button press waits for a
// widget that has the button, so a modal window briefly active between two boxes is passed
// over). Arm the answers before opening the box. A modal widget with no armed answer, or one
// that the next answer does not fit for a few seconds, is recorded in unexpected() and closed,
// so that a forgotten or wrong box fails the test instead of hanging it. The progress window of long
// work is no box: it takes no answer and closes itself, however long the work takes.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void(QWidget*)>;
    using Fits = std::function<bool(QWidget*)>;

    explicit ModalAnswerer(QObject* parent = nullptr);
    ~ModalAnswerer() override;

    // Generic action on the next modal widget (any widget fits).
    ModalAnswerer& then(Action action);
    // Action on the next modal widget that fits.
    ModalAnswerer& then(Fits fits, Action action);
    // Press a standard button of the next message box.
    ModalAnswerer& press(QMessageBox::StandardButton button);
    // Press the button (any QAbstractButton) whose text, without '&', equals caption.
    ModalAnswerer& pressText(const QString& caption);
    // Close the next modal widget through its close box (a close event).
    ModalAnswerer& closeWindow();
    // Reject (Escape) the next modal dialog.
    ModalAnswerer& reject();
    // Pick a file in the next file dialog, its full name typed as a person would.
    ModalAnswerer& pickFile(const QString& name);

    const QList<SeenBox>& seen() const { return m_seen; }
    const QList<SeenBox>& unexpected() const { return m_unexpected; }
    int pending() const { return int(m_actions.size()); }
    void clear();

    static SeenBox describe(QWidget* widget);
    // Types the name into the file dialog's name field and accepts it through the dialog's own accept.
    static void typeFileName(QFileDialog* dialog, const QString& name);

    // Options for timing runs. Polls every `ms` milliseconds (15 by default).
    ModalAnswerer& pollEvery(int ms);
    // Stamps each seen widget with the time on `clock`.
    ModalAnswerer& stampWith(const QElapsedTimer* clock);

private:
    void poll();

    struct Armed
    {
        Fits fits;
        Action action;
    };
    void rejectUnexpected(QWidget* modal);

    QTimer m_timer;
    std::deque<Armed> m_actions;
    QPointer<QWidget> m_waitingOn; // active, but not what the next answer is for
    qint64 m_waitingSince = 0;
    QList<SeenBox> m_seen;
    QList<SeenBox> m_unexpected;
    QPointer<QWidget> m_last;
    bool m_busy = false;
    const QElapsedTimer* m_clock = nullptr;
};

// The ticks of a timer on the windows' thread while an action runs, from start to stop: the longest
// time the thread went without turning its event loop, and how long it all took.
class WindowTicks : public QObject
{
public:
    explicit WindowTicks(int everyMs = 10);
    void start();
    void stop();
    double longestGapMs() const;
    double lastedMs() const { return m_stoppedAt - m_startedAt; }
    QString describe() const;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<double> m_ticks;
    double m_startedAt = 0;
    double m_stoppedAt = 0;
};

// Bytes of the files this process is writing in a folder that sit in memory, not yet on the disk
// (dirty, or being written): the most one file had over the calls of watch. Where the system cannot
// tell (no cachestat call, or a folder in memory, whose pages are never written), watch finds
// nothing and found() says so.
class UnwrittenBytes
{
public:
    void watch(const QString& folder);
    bool found() const { return m_found; }
    qint64 largest() const { return m_largest; }

private:
    bool m_found = false;
    qint64 m_largest = 0;
};

// Text with carriage returns, as the tool writes its messages.
inline QString crText(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QChar(13));
}

// The message of the failure an action raises; empty when it raises none.
inline QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.message();
    }
    return {};
}

// A test program whose executable's folder must belong to it alone (the tool keeps the election
// database and the marker files there) runs from a copy in a folder of its own: started as anything
// else, it starts that copy in its place. Returns only when it already is the copy.
void runFromPrivateCopy(const char* copy, char** argv);

// A test program that must see every process it starts, and no other, runs as the first process of
// a PID namespace of its own with its own /proc: started otherwise, it starts itself again under
// "unshare --pid --fork --mount-proc". Returns whether it runs so: false where that is not allowed.
// Call it first in main, while the program has a single thread.
bool runInOwnPidNamespace(char** argv);

// QTEST_MAIN for such a program: copy is the path CMake's run_from_private_copy defines.
#define VIRAVOZEDAVEROV_TEST_MAIN_FROM_PRIVATE_COPY(TestClass, copy)                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        runFromPrivateCopy(copy, argv);                                                                                \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

// A file beside the running test program, where the tool keeps the voting program's marker files.
QString markerPath(const char* name);
bool putMarker(const char* name, const QByteArray& content);
