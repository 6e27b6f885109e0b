#include "support/Rezuv13MessageDialog.h"

#include "support/rezuv13messageresourcesstr.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThread>

namespace {
    // The tool's messages break lines with carriage returns; each one is a line break on screen.
    QString shownText(const QString& text)
    {
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        shown.replace(QChar(13), QChar(10));
        return shown;
    }

    int modalResult(QMessageBox::StandardButton button)
    {
        switch (button) {
        case QMessageBox::Ok: return ModalResult::OK;
        case QMessageBox::Yes: return ModalResult::Yes;
        case QMessageBox::No: return ModalResult::No;
        default: return ModalResult::Cancel;
        }
    }

    std::function<void()>& beforeBoxFromWorker()
    {
        static std::function<void()> hook;
        return hook;
    }

    int showBoxHere(QMessageBox::Icon icon, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons)
    {
        QMessageBox box(icon, title, shownText(text), buttons);
        // A screen reader announces the icon by the kind of message it marks.
        const QString iconName = icon == QMessageBox::Information ? msgText(ms::Entry::ms_information)
            : icon == QMessageBox::Critical                       ? msgText(ms::Entry::ms_err)
            : icon == QMessageBox::Warning                        ? msgText(ms::Entry::ms_warning)
                                                                  : QString();
        for (QLabel* picture : box.findChildren<QLabel*>()) {
            if (!picture->pixmap().isNull()) {
                picture->setAccessibleName(iconName);
            }
        }
        // Messages come from files and database engines: show them as they are, never as markup.
        box.setTextFormat(Qt::PlainText);
        // Only a deliberate Yes answers a question: Return on the box as it opens and Escape both
        // answer No. A box with OK alone takes both keys as OK.
        const QMessageBox::StandardButton safe = buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        box.setDefaultButton(safe);
        box.setEscapeButton(safe);
        box.exec();
        return modalResult(box.standardButton(box.clickedButton()));
    }

    // A box asked for by work on a worker thread opens on the windows' thread, which owns every
    // widget; the work waits for the answer.
    int showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == application->thread()) {
            return showBoxHere(icon, title, text, buttons);
        }
        int result = ModalResult::None;
        QMetaObject::invokeMethod(
            application,
            [&] {
                if (beforeBoxFromWorker()) {
                    beforeBoxFromWorker()();
                }
                result = showBoxHere(icon, title, text, buttons);
            },
            Qt::BlockingQueuedConnection);
        return result;
    }
} // namespace

void TMessageDialog::SetBeforeBoxFromWorker(std::function<void()> hook)
{
    beforeBoxFromWorker() = std::move(hook);
}

std::shared_ptr<IMessageDialog> TMessageDialog::New()
{
    return std::make_shared<TMessageDialog>();
}

int TMessageDialog::Information(const QString& text)
{
    return showBox(QMessageBox::Information, msgText(ms::Entry::ms_information), text, QMessageBox::Ok);
}

IMessageDialog& TMessageDialog::ShowInformation(const QString& text)
{
    Information(text);
    return *this;
}

int TMessageDialog::Error(const QString& text)
{
    return showBox(QMessageBox::Critical, msgText(ms::Entry::ms_err), text, QMessageBox::Ok);
}

IMessageDialog& TMessageDialog::ShowError(const QString& text)
{
    Error(text);
    return *this;
}

int TMessageDialog::Warning(const QString& text)
{
    return showBox(QMessageBox::Warning, msgText(ms::Entry::ms_warning), text, QMessageBox::Ok);
}

IMessageDialog& TMessageDialog::ShowWarning(const QString& text)
{
    Warning(text);
    return *this;
}

int TMessageDialog::Question(const QString& text)
{
    return showBox(QMessageBox::Warning, msgText(ms::Entry::ms_yesno_choice), text, QMessageBox::Yes | QMessageBox::No);
}

void TMessageDialog::ShowText(const QString& text)
{
    showBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
}
