// A separate program for the support tests that depend on the executable itself: its file name
// (renamed copies of this program), its folder (program search) and its process namespace.
//   SupportProbe names [later]           prints GetExeName, GetExeNameConfig, GetFileConfig, then logs one entry
//                                        (later: after reading a line from standard input)
//   SupportProbe log <operation> <text>  writes one log entry
//   SupportProbe launch <program> <parameters> <wait 0|1>
//   SupportProbe kill <folder> <name>... starts copies of sleep from the folder, ends the voting program the
//                                        tool's way, and reports how each ended (run inside a PID namespace)
#include "platform/PlatformConstants.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
    void out(const QString& line)
    {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }

    // Any box that appears is reported and closed, so the probe never hangs on one.
    void reportBoxes(QApplication& app)
    {
        auto* timer = new QTimer(&app);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                out(QStringLiteral("BOX:") + box->text());
                box->done(0);
            }
        });
        timer->start(10);
    }

    int killScenario(const QString& folder, const QStringList& names)
    {
        std::vector<pid_t> pids;
        for (const QString& name : names) {
            const QByteArray path = (folder + QLatin1Char('/') + name).toLocal8Bit();
            QByteArray arg0 = name.toLocal8Bit();
            QByteArray seconds("300");
            char* argv[] = { arg0.data(), seconds.data(), nullptr };
            pid_t pid = 0;
            // posix_spawn returns once exec has taken place, so the process already carries its name.
            if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0) {
                out(QStringLiteral("cannot start ") + name);
                return 2;
            }
            pids.push_back(pid);
        }
        TProcsShellExecute::New()->ExecuteProgram(Platform::KillProgram, Platform::KillVotingProgramParameters, false);
        // Names starting like the voting program must end; the others are given a moment to end wrongly.
        for (int i = 0; i < names.size(); ++i) {
            const bool shouldEnd = names[i].startsWith(QStringLiteral("vavodizoviz"));
            int status = 0;
            pid_t done = 0;
            for (int tries = 0; tries < (shouldEnd ? 1000 : 50) && done == 0; ++tries) {
                done = waitpid(pids[i], &status, WNOHANG);
                if (done == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (done == 0) {
                out(names[i] + QStringLiteral(" running"));
                ::kill(pids[i], SIGKILL);
                waitpid(pids[i], &status, 0);
            } else if (WIFSIGNALED(status)) {
                out(names[i] + QStringLiteral(" signal %1").arg(WTERMSIG(status)));
            } else {
                out(names[i] + QStringLiteral(" exit %1").arg(WEXITSTATUS(status)));
            }
        }
        return 0;
    }
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    reportBoxes(app);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("names") && (args.size() == 1 || args.value(1) == QLatin1String("later"))) {
        if (args.size() == 2) {
            // The test replaces this program's file in the meantime, then sends a line.
            char line[16];
            if (!std::fgets(line, sizeof line, stdin)) {
                return 3;
            }
        }
        auto files = TFilesDFUtils::New();
        out(files->GetExeName());
        out(files->GetExeNameConfig());
        out(files->GetFileConfig());
        TFilesLogsUtils::New()->WriteLog(QStringLiteral("probe"));
        return 0;
    }
    if (mode == QLatin1String("log") && args.size() == 3) {
        TFilesLogsUtils::New()->WriteLog(args[1], args[2]);
        return 0;
    }
    if (mode == QLatin1String("launch") && args.size() == 4) {
        int result = 1;
        QTimer::singleShot(0, &app, [&] {
            TProcsShellExecute::New()->ExecuteProgram(args[1], args[2], args[3] == QLatin1String("1"));
            result = 0;
            app.quit();
        });
        app.exec();
        return result;
    }
    if (mode == QLatin1String("kill") && args.size() >= 3) {
        return killScenario(args[1], args.mid(2));
    }
    out(QStringLiteral("usage: names | log <operation> <text> | launch <program> <parameters> <wait> | kill ..."));
    return 64;
}
