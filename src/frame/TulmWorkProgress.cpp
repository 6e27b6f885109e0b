#include "frame/TulmWorkProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace {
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

    constexpr int Steps = 1000;
} // namespace

TWorkProgress::TWorkProgress(QWidget* owner)
    : m_owner(owner)
{
    m_started.start();
    m_painted.start();
}

TWorkProgress::~TWorkProgress()
{
    if (m_dialog) {
        // The clicks and keys held back meanwhile reach the windows now, while the dialog still
        // blocks them: they are dropped, not acted on after the work.
        QCoreApplication::processEvents();
        delete m_dialog;
    }
}

void TWorkProgress::Step(const QString& what)
{
    m_text = what;
    m_maximum = 0;
    m_value = 0;
    if (m_dialog) {
        Repaint();
    } else {
        Tick();
    }
}

std::function<void(qint64, qint64)> TWorkProgress::CopyProgress(Unit unit, const QString& what)
{
    const QString name = what.isEmpty() ? QStringLiteral("Copiando o banco de dados") : what;
    return [this, unit, name](qint64 done, qint64 total) { Copied(done, total, unit, name); };
}

void TWorkProgress::Copied(qint64 done, qint64 total, Unit unit, const QString& what)
{
    if (total <= 0) {
        return;
    }
    constexpr qint64 MB = 1024 * 1024;
    m_text = unit == Unit::Rows
        ? QStringLiteral("%1: %2 de %3 linhas").arg(what).arg(done).arg(total)
        : QStringLiteral("%1: %2 de %3 MB").arg(what).arg((done + MB / 2) / MB).arg((total + MB / 2) / MB);
    m_maximum = Steps;
    m_value = int(qBound<qint64>(0, done, total) * Steps / total);
    Tick();
}

void TWorkProgress::Tick()
{
    if (m_painted.elapsed() >= RepaintEveryMs) {
        Repaint();
    }
}

void TWorkProgress::Repaint()
{
    if (!m_dialog && m_started.elapsed() >= ShowAfterMs) {
        m_dialog = new WorkDialog(m_owner);
        m_dialog->setObjectName(QStringLiteral("ProgressWork"));
        m_dialog->setWindowTitle(m_owner ? m_owner->window()->windowTitle() : QString());
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setCancelButton(nullptr);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        // The bar is driven here, never through QProgressDialog::setValue, which would take the
        // user's input along with the repaint.
        m_bar = new QProgressBar();
        m_dialog->setBar(m_bar);
        m_dialog->setMinimumWidth(360);
        m_dialog->show();
    }
    if (m_dialog) {
        m_dialog->setLabelText(m_text);
        m_bar->setRange(0, m_maximum);
        m_bar->setValue(m_value);
    }
    m_painted.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
