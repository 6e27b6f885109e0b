/*
 * Gives Qt tests a temporary working folder, child processes that hold or write files, answers to
 * modal windows, and measures of unwritten data and event loop delays. Answers wait in a queue: a
 * timer runs poll(), which matches the active modal widget against the front entry and posts its
 * action to the event loop. Widgets nobody armed an answer for are recorded and dismissed, so a
 * blocking exec() does not hang the test. The last functions replace the running program by exec,
 * so they come back only in the process that needs no further restart.
 */
#include "TestCommon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QProgressDialog>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <unistd.h>
#ifdef __linux__
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#include <vector>

TestFolder::TestFolder()
    : m_previous(QDir::currentPath())
{
    if (m_dir.isValid()) {
        QDir::setCurrent(m_dir.path());
    }
}

TestFolder::~TestFolder()
{
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time m_dir goes.
    QDir::setCurrent(m_previous);
}

OpenFileHolder::OpenFileHolder(const QString& file, const QStringList& prefix)
{
    // sleep never reads its input: the file is simply held open by another process, for 600
    // seconds at most. A prefix wraps the command, and with an empty one sleep itself is the
    // program started.
    m_child.setStandardInputFile(file);
    const QStringList command = prefix + QStringList { QStringLiteral("sleep"), QStringLiteral("600") };
    m_child.start(command.constFirst(), command.mid(1));
    m_child.waitForStarted();
}

OpenFileHolder::~OpenFileHolder()
{
    if (m_child.state() != QProcess::NotRunning) {
        m_child.kill();
        m_child.waitForFinished();
    }
}

void SqliteWriter::journalModeCases()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("WAL") << "wal";
}

SqliteWriter::SqliteWriter(const QString& file, const QString& journal, const QString& statement)
{
    // Merged, so that a failure the child reports on stderr, such as "open: ...", lands in m_said
    // too.
    m_child.setProcessChannelMode(QProcess::MergedChannels);
    m_child.start(QStringLiteral(SQLITE_WRITER_CHILD), { file, journal, statement });
    // Its first commit, or its end: whichever comes first.
    while (!m_child.canReadLine() && m_child.waitForReadyRead(60000)) { }
    m_said = m_child.readLine();
    // After 60 seconds of silence, or an end without output, the line is empty and this stays
    // false.
    m_writing = m_said.trimmed() == "writing";
}

SqliteWriter::~SqliteWriter()
{
    if (m_child.state() != QProcess::NotRunning) {
        m_child.kill();
        m_child.waitForFinished();
    }
}

bool TestFolder::write(const QString& name, const QByteArray& content) const
{
    const QString full = file(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return f.write(content) == content.size();
}

QByteArray TestFolder::read(const QString& name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

// Looks at each file below folder that this process has open for writing and keeps the largest
// amount not yet on disk. m_largest carries over from call to call, so repeated calls during a
// copy give its peak.
void UnwrittenBytes::watch(const QString& folder)
{
#ifdef __linux__
    // Newer than the C library's headers: Linux 6.5's page cache statistics of a file.
    constexpr long CachestatCall = 451;
    constexpr long TmpfsMagic = 0x01021994;
    struct Range
    {
        quint64 offset;
        quint64 length;
    };
    struct Stat
    {
        // The kernel fills this in, so the order and width of the fields are fixed by its
        // interface. The counts are pages, not bytes.
        quint64 cache, dirty, writeback, evicted, recentlyEvicted;
    };
    // Through this process's own descriptors: a temporary file may have no name yet.
    const QString inside = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    // QDir::System keeps links whose target does not resolve, as that of a file without a name.
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : descriptors) {
        const int fd = name.toInt();
        // The descriptor used to list the directory is in the list but closed by now, so this can
        // fail.
        const int flags = ::fcntl(fd, F_GETFL);
        // The slash that ends inside keeps siblings out: for /tmp/a, a file in /tmp/ab does not
        // match.
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY
            || !QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name).startsWith(inside)) {
            continue;
        }
        struct statfs system
        {
        };
        // A length of 0 reaches to the end of the file.
        Range whole { 0, 0 };
        Stat stat {};
        // tmpfs has no disk to write to, so its pages would say nothing. Where the kernel lacks
        // the call, m_found is left as it was.
        if (::fstatfs(fd, &system) == 0 && long(system.f_type) != TmpfsMagic
            && ::syscall(CachestatCall, fd, &whole, &stat, 0) == 0) {
            m_found = true;
            // With 4096-byte pages, 200 dirty and 56 in writeback make 256 * 4096 = 1048576 bytes.
            m_largest = std::max<qint64>(m_largest, qint64(stat.dirty + stat.writeback) * ::sysconf(_SC_PAGESIZE));
        }
    }
#else
    Q_UNUSED(folder);
#endif
}

ModalAnswerer::ModalAnswerer(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(15);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

// An action poll() has already posted is out of the queue and still runs after this.
void ModalAnswerer::clear()
{
    m_actions.clear();
    m_seen.clear();
    m_unexpected.clear();
    m_last = nullptr;
    m_waitingOn = nullptr;
}

ModalAnswerer& ModalAnswerer::then(Action action)
{
    return then([](QWidget*) { return true; }, std::move(action));
}

ModalAnswerer& ModalAnswerer::then(Fits fits, Action action)
{
    m_actions.push_back(Armed{std::move(fits), std::move(action)});
    return *this;
}

namespace {
    QAbstractButton* visibleButton(QWidget* w, const QString& caption)
    {
        const auto buttons = w->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : buttons) {
            // The mnemonic mark is dropped before comparing, so "&Save" matches the caption
            // "Save".
            if (b->text().remove(QLatin1Char('&')) == caption && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
} // namespace

ModalAnswerer& ModalAnswerer::press(QMessageBox::StandardButton button)
{
    const auto fits = [button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        return box && box->button(button);
    };
    // The button is looked up again because the action runs later than the fits check in poll().
    // If it has gone meanwhile, closing the widget keeps the test from waiting on it.
    return then(fits, [button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        qWarning("ModalAnswerer: no such button on the modal widget");
        w->close();
    });
}

ModalAnswerer& ModalAnswerer::pressText(const QString& caption)
{
    const auto fits = [caption](QWidget* w) { return visibleButton(w, caption) != nullptr; };
    return then(fits, [caption](QWidget* w) {
        if (QAbstractButton* b = visibleButton(w, caption)) {
            b->click();
            return;
        }
        qWarning("ModalAnswerer: no button captioned '%s'", qPrintable(caption));
        w->close();
    });
}

ModalAnswerer& ModalAnswerer::closeWindow()
{
    return then([](QWidget* w) { w->close(); });
}

ModalAnswerer& ModalAnswerer::reject()
{
    return then([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        } else {
            w->close();
        }
    });
}

ModalAnswerer& ModalAnswerer::pickFile(const QString& name)
{
    const auto fits = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    return then(fits, [name](QWidget* w) { typeFileName(qobject_cast<QFileDialog*>(w), name); });
}

void ModalAnswerer::typeFileName(QFileDialog* dialog, const QString& name)
{
    // Typing into the field also takes a name that does not exist yet; selectFile() serves a
    // dialog without that field.
    if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        field->setText(name);
    } else {
        dialog->selectFile(name);
    }
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public slot
}

ModalAnswerer& ModalAnswerer::pollEvery(int ms)
{
    m_timer.setInterval(ms);
    return *this;
}

ModalAnswerer& ModalAnswerer::stampWith(const QElapsedTimer* clock)
{
    m_clock = clock;
    return *this;
}

SeenBox ModalAnswerer::describe(QWidget* widget)
{
    SeenBox seen;
    seen.className = QString::fromLatin1(widget->metaObject()->className());
    seen.title = widget->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        seen.text = box->text();
        seen.icon = box->icon();
        const auto buttons = box->buttons();
        for (QAbstractButton* b : buttons) {
            seen.buttons << b->text();
        }
    }
    return seen;
}

void ModalAnswerer::rejectUnexpected(QWidget* modal)
{
    m_unexpected << describe(modal);
    qWarning("ModalAnswerer: unexpected modal widget '%s': %s", qPrintable(modal->windowTitle()),
             qPrintable(describe(modal).text));
    QPointer<QWidget> target(modal);
    // Posted, so that the timer's slot returns first; the pointer turns null if the widget is
    // destroyed before then.
    QTimer::singleShot(0, this, [target] {
        if (target) {
            if (auto* d = qobject_cast<QDialog*>(target.data())) {
                d->reject();
            } else {
                target->close();
            }
        }
    });
}

void ModalAnswerer::poll()
{
    // An action is posted but has not begun; a second one must not overtake it.
    if (m_busy) {
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    // Progress dialogs come and go with the work, so they use up no answer and are not unexpected.
    if (qobject_cast<QProgressDialog*>(modal)) {
        return;
    }
    // With answers still queued the same widget goes on: several actions in a row may be meant for
    // one window.
    if (modal == m_last && m_actions.empty()) {
        return; // already answered; waiting for it to go away (or a window that refuses to close)
    }
    if (m_actions.empty()) {
        m_last = modal;
        rejectUnexpected(modal);
        return;
    }
    if (!m_actions.front().fits(modal)) {
        // Not what the next answer is for: a window between two boxes, most likely. Wait for the
        // box; a widget that stays in the way for long is a wrong box and fails the test.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // First seen at 1000 ms, a widget still in the way at 4000 is left alone and at 4001 is
        // rejected. The queued answer stays for the box it fits.
        if (m_waitingOn != modal) {
            m_waitingOn = modal;
            m_waitingSince = now;
        } else if (now - m_waitingSince > 3000) {
            m_waitingOn = nullptr;
            m_last = modal;
            rejectUnexpected(modal);
        }
        return;
    }
    m_waitingOn = nullptr;
    m_last = modal;
    m_seen << describe(modal);
    if (m_clock && m_clock->isValid()) {
        m_seen.last().atMs = double(m_clock->nsecsElapsed()) / 1e6;
    }
    Action action = std::move(m_actions.front().action);
    // Taken off before it runs, so a box the action opens meets the next answer.
    m_actions.pop_front();
    // Run the action outside this timer's slot: it may open a nested modal loop,
    // and the same timer must be able to fire inside that loop.
    QPointer<QWidget> target(modal);
    m_busy = true;
    QTimer::singleShot(0, this, [this, target, action = std::move(action)] {
        // Cleared before the action, or poll() would ignore windows opened inside it. It is
        // cleared even when the widget has gone and the action is dropped.
        m_busy = false;
        if (target) {
            action(target.data());
        }
    });
}

WindowTicks::WindowTicks(int everyMs)
{
    m_timer.setInterval(everyMs);
    // Runs from construction and is not restarted; start, ticks and stop are all milliseconds on
    // this one clock.
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, [this] { m_ticks << double(m_clock.nsecsElapsed()) / 1e6; });
}

void WindowTicks::start()
{
    m_ticks.clear();
    m_startedAt = double(m_clock.nsecsElapsed()) / 1e6;
    m_timer.start();
}

void WindowTicks::stop()
{
    m_stoppedAt = double(m_clock.nsecsElapsed()) / 1e6;
    m_timer.stop();
}

// The stretches before the first tick and after the last count too. Started at 0 with ticks at 20,
// 40 and 95 and stopped at 100, the gaps are 20, 20, 55 and 5, so the result is 55. Without ticks
// it is the whole time. Call it after stop(), which sets the end.
double WindowTicks::longestGapMs() const
{
    double gap = 0;
    double last = m_startedAt;
    for (double tick : m_ticks) {
        gap = qMax(gap, tick - last);
        last = tick;
    }
    return qMax(gap, m_stoppedAt - last);
}

QString WindowTicks::describe() const
{
    return QStringLiteral("%1 ticks in %2 ms, longest gap %3 ms")
        .arg(m_ticks.size())
        .arg(lastedMs(), 0, 'f', 0)
        .arg(longestGapMs(), 0, 'f', 0);
}

// Returns only in a process whose executable is copy. Any other is replaced by it with the same
// arguments, and the new process, arriving here again, finds the paths equal.
void runFromPrivateCopy(const char* copy, char** argv)
{
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0
        && QFileInfo(QString::fromLocal8Bit(self, length)).canonicalFilePath()
            == QFileInfo(QString::fromLocal8Bit(copy)).canonicalFilePath()) {
        return;
    }
    ::execv(copy, argv);
    std::perror("execv");
    std::exit(1);
}

QString markerPath(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

bool putMarker(const char* name, const QByteArray& content)
{
    QFile file(markerPath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool runInOwnPidNamespace(char** argv)
{
    if (::getpid() == 1) {
        return true;
    }
    // Once only: a program started again that is still not the first process stays where it is.
    constexpr const char* Tried = "VIRAVOZEDAVEROV_OWN_PID_NAMESPACE";
    // The trial run of true shows whether such a namespace can be made here, while returning false
    // is still possible: a successful exec below does not come back.
    if (std::getenv(Tried) || std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") != 0) {
        return false;
    }
    ::setenv(Tried, "1", 1);
    // unshare itself stays outside the new PID namespace; its first forked child becomes process
    // 1, hence --fork. --mount-proc makes /proc show that namespace, and --kill-child ends the
    // test program when unshare dies.
    std::vector<char*> command { const_cast<char*>("unshare"), const_cast<char*>("--pid"),
                                 const_cast<char*>("--fork"), const_cast<char*>("--mount-proc"),
                                 const_cast<char*>("--kill-child") };
    for (char** arg = argv; *arg; ++arg) {
        command.push_back(*arg);
    }
    command.push_back(nullptr);
    ::execvp(command[0], command.data());
    std::perror("execvp unshare");
    std::exit(1);
}
