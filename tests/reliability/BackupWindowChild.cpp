// The backup window in a program of its own, so that a test can kill it at any moment, starve it of
// disk space or run it against read-only files. It runs from the folder it should treat as its own:
// the test copies it there. Every box is answered as a person who agrees would answer it.
// Usage: BackupWindowChild export
//        BackupWindowChild import <picked file>
// Prints one line per box: "box <icon>: <text>", line breaks shown as " / ".
#include "TestCommon.h"
#include "backup/ViraVozedaverovBackup.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace {
    void print(const SeenBox& box)
    {
        QString text = box.text;
        text.replace(QChar(10), QStringLiteral(" / "));
        std::printf("box %d: %s\n", int(box.icon), text.toUtf8().constData());
    }
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool importing = args.size() == 3 && args[1] == QLatin1String("import");
    if (!importing && !(args.size() == 2 && args[1] == QLatin1String("export"))) {
        std::fprintf(stderr, "usage: BackupWindowChild export | import <picked>\n");
        return 64;
    }

    ModalAnswerer answers;
    answers.press(QMessageBox::Yes);
    if (importing) {
        const QString picked = args[2];
        answers.then([picked](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                w->close();
                return;
            }
            ModalAnswerer::typeFileName(dialog, picked);
            // A name the dialog does not take (a folder opens instead): the person gives up and cancels.
            QPointer<QFileDialog> open(dialog);
            QTimer::singleShot(1500, [open] {
                if (open && open->isVisible()) {
                    std::printf("dialog stayed open\n");
                    open->reject();
                }
            });
        });
    }

    QWidget owner;
    auto* form = dynamic_cast<TFormBackup*>(&TFormBackup::New(&owner));
    form->show();
    if (importing) {
        form->BitBtnImportarClick();
    } else {
        form->BitBtnExportarClick();
    }
    // Boxes past the armed answers are closed and recorded as unexpected: for this program they are
    // the outcome (information or error), closed as "OK" would close them.
    for (const SeenBox& box : answers.seen()) {
        print(box);
    }
    for (const SeenBox& box : answers.unexpected()) {
        print(box);
    }
    std::fflush(stdout);
    return answers.pending() == 0 ? 0 : 3;
}
