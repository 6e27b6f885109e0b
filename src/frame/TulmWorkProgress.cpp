#include "frame/TulmWorkProgress.h"

#include "support/Rezuv13MessageDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <exception>

namespace {
    constexpr int Steps = 1000;
    // Counts as a Brazilian reads them: 100.002.
    const QLocale Brazil(QLocale::Portuguese, QLocale::Brazil);

    // Takes no input: neither Escape nor the window's close box ends it while the work runs.
    class WorkDialog final : public QProgressDialog
    {
    public:
        explicit WorkDialog(QWidget* owner)
            : QProgressDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
        {
        }
        void reject() override { }

    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };

    bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Close: return true;
        default: return false;
        }
    }

    // Drops input to the windows that were there when the work started and to the progress window;
    // a box the work asks for is a new window and takes its answer.
    class InputBlocker final : public QObject
    {
    public:
        InputBlocker()
        {
            const QWidgetList windows = QApplication::topLevelWidgets();
            m_blocked = QSet<QWidget*>(windows.cbegin(), windows.cend());
            qApp->installEventFilter(this);
        }
        ~InputBlocker() override { qApp->removeEventFilter(this); }

        void block(QWidget* window) { m_blocked.insert(window); }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!isUserInput(event->type()) || !m_blocked.contains(windowOf(watched))) {
                return false;
            }
            event->ignore();
            return true;
        }

    private:
        static QWidget* windowOf(QObject* watched)
        {
            if (watched->isWidgetType()) {
                return static_cast<QWidget*>(watched)->window();
            }
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->windowHandle() == window) {
                        return widget;
                    }
                }
            }
            return nullptr;
        }

        QSet<QWidget*> m_blocked;
    };

    // What the work reported last; read by the windows' thread, written by the worker. A new step
    // is also painted at once, so that each one shows, however short.
    class Reports final : public IProgress
    {
    public:
        explicit Reports(std::function<void(const Reports&)> stepTaken)
            : m_stepTaken(std::move(stepTaken))
        {
        }

        struct Shown
        {
            QString text;
            int value = 0;
            int maximum = 0; // 0: no measure, a busy bar
        };

        void Step(const QString& what) override
        {
            {
                const QMutexLocker lock(&m_mutex);
                m_shown = { what, 0, 0 };
            }
            m_stepTaken(*this);
        }

        void Done(qint64 done, qint64 total, Unit unit, const QString& what) override
        {
            if (total <= 0) {
                return;
            }
            constexpr qint64 MB = 1024 * 1024;
            const QString name = what.isEmpty() ? QStringLiteral("Copiando o banco de dados") : what;
            const QString text = unit == Unit::Rows
                ? QStringLiteral("%1: %2 de %3 linhas").arg(name, Brazil.toString(done), Brazil.toString(total))
                : QStringLiteral("%1: %2 de %3 MB").arg(name).arg((done + MB / 2) / MB).arg((total + MB / 2) / MB);
            const QMutexLocker lock(&m_mutex);
            m_shown = { text, int(qBound<qint64>(0, done, total) * Steps / total), Steps };
        }

        Shown latest() const
        {
            const QMutexLocker lock(&m_mutex);
            return m_shown;
        }

    private:
        std::function<void(const Reports&)> m_stepTaken;
        mutable QMutex m_mutex;
        Shown m_shown;
    };

    QProgressDialog* makeDialog(QWidget* owner, QProgressBar*& bar)
    {
        auto* dialog = new WorkDialog(owner);
        dialog->setObjectName(QStringLiteral("ProgressWork"));
        dialog->setWindowTitle(owner ? owner->window()->windowTitle() : QString());
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setCancelButton(nullptr);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // The bar is driven here, never through QProgressDialog::setValue, which runs the event loop.
        bar = new QProgressBar();
        dialog->setBar(bar);
        dialog->setMinimumWidth(360);
        return dialog;
    }
} // namespace

namespace TWorkProgress {
    void Run(QWidget* owner, const Work& work)
    {
        QPointer<QProgressDialog> dialog;
        QProgressBar* bar = nullptr;
        // Calls queued to the windows' thread go with it when Run ends.
        QObject relay;
        const auto paint = [&dialog, &bar](const Reports::Shown& shown, bool now) {
            if (!dialog) {
                return;
            }
            dialog->setLabelText(shown.text);
            bar->setRange(0, shown.maximum);
            bar->setValue(shown.value);
            if (now) {
                dialog->repaint();
            }
        };
        Reports reports([&relay, &paint](const Reports& self) {
            QMetaObject::invokeMethod(
                &relay, [&self, &paint] { paint(self.latest(), true); }, Qt::QueuedConnection);
        });
        std::exception_ptr failure;
        InputBlocker blocker;
        const auto refresh = [&] { paint(reports.latest(), false); };
        QTimer showTimer;
        showTimer.setSingleShot(true);
        QObject::connect(&showTimer, &QTimer::timeout, [&] {
            dialog = makeDialog(owner, bar);
            blocker.block(dialog);
            refresh();
            dialog->show();
        });
        QTimer refreshTimer;
        QObject::connect(&refreshTimer, &QTimer::timeout, refresh);
        // A box the work asks for is what the user then reads: the progress window steps aside.
        TMessageDialog::SetBeforeBoxFromWorker([&] {
            showTimer.stop();
            delete dialog;
        });

        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                work(reports);
            } catch (...) {
                failure = std::current_exception();
            }
        }));
        worker->setObjectName(QStringLiteral("work"));
        QEventLoop loop;
        // Queued: it reaches the loop even when the work ends before the loop starts.
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        showTimer.start(int(ShowAfterMs));
        refreshTimer.start(RefreshEveryMs);
        worker->start();
        loop.exec();
        worker->wait();

        TMessageDialog::SetBeforeBoxFromWorker({});
        showTimer.stop();
        refreshTimer.stop();
        delete dialog;
        // Input that arrived meanwhile is dropped now, while the blocker still stands.
        QCoreApplication::processEvents();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
} // namespace TWorkProgress
