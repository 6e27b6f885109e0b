// Runs one of the tool's own operations, as a click would, and reports how long it took and how
// much it raised the process's peak memory. Started by bench-run, one process per run, in a
// folder prepared like the tool's own folder (this program is copied there, so the executable's
// folder is that folder too). The questions are answered here, the way a person would.
//
// Usage: bench-tool OPERATION [PICKED-FILE]
// Prints: RESULT ms=<milliseconds> rss_before_kb=<kB> rss_after_kb=<kB> [stall_ms=<ms> stall_at_ms=<ms>]
//         [safety_ms=<ms>] detail=<text>
// stall: the longest time the event loop did not run, from the click to the closing message (the
// actions run through the windows); safety: when the safety copy of "Nova Eleição" got its name.
// Exit status 0 when the operation ended the way it does on success, 2 otherwise.

#include "FileArrival.h"
#include "StallWatch.h"
#include "TestCommon.h"
#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "actions/SafetyCopy.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/CRUDVotacao.h"
#include "platform/TZQuery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <cstdio>
#include <sys/resource.h>

namespace {
    long maxRssKb()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // Measurements beside the time, printed as name=value when taken.
    struct Extra
    {
        const StallWatch* stalls = nullptr;
        double safetyMs = -1;
    };

    int finish(double ms, long before, const QString& detail, bool ok, const Extra& extra = {})
    {
        QString oneLine = detail;
        oneLine.replace(QChar(13), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        QString fields;
        if (extra.stalls) {
            const StallWatch::Stall stall = extra.stalls->longestUntil(ms);
            fields += QStringLiteral(" stall_ms=%1 stall_at_ms=%2").arg(stall.ms, 0, 'f', 3).arg(stall.atMs, 0, 'f', 3);
        }
        if (extra.safetyMs >= 0) {
            fields += QStringLiteral(" safety_ms=%1").arg(extra.safetyMs, 0, 'f', 3);
        }
        std::printf("RESULT ms=%.3f rss_before_kb=%ld rss_after_kb=%ld%s detail=%s\n", ms, before, maxRssKb(),
                    fields.toUtf8().constData(), oneLine.toUtf8().constData());
        std::fflush(stdout);
        return ok ? 0 : 2;
    }
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TulmStartup::LoadLibraryTexts(app, TulmStartup::ExecutableFolder());
    const QStringList args = app.arguments();
    const QString operation = args.value(1);

    TFormInicial window;
    window.show();
    QCoreApplication::processEvents();

    // The tests' answerer, polling every millisecond so that answering adds next to nothing to the
    // measured time; progress dialogs close themselves.
    QElapsedTimer clock;
    ModalAnswerer answerer;
    answerer.pollEvery(1).stampWith(&clock);
    StallWatch stalls(&clock);
    long before = 0;
    FileArrival::Clock::time_point startedAt;
    auto start = [&] {
        before = maxRssKb();
        clock.start();
        startedAt = FileArrival::Clock::now();
        stalls.start();
    };
    const Extra watched { &stalls, -1 };
    auto elapsedMs = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    auto lastBox = [&] { return answerer.seen().isEmpty() ? QString() : answerer.seen().constLast().text; };
    // From the click to the closing message on the screen: the person's wait, not their reading.
    auto toLastBoxMs
        = [&](double whole) { return answerer.seen().isEmpty() ? whole : answerer.seen().constLast().atMs; };
    auto unexpected = [&] { return !answerer.unexpected().isEmpty(); };

    if (operation == QLatin1String("nova-eleicao")) {
        // The safety copy's share: from the click to the moment its file takes its final name.
        SafetyCopy::EnsureFolder();
        const FileArrival safetyCopy(
            SafetyCopy::Folder(),
            QRegularExpression(QStringLiteral("^[0-9]+%1(-[0-9]+)?\\.sqlite$")
                                   .arg(QRegularExpression::escape(SafetyCopy::BeforeNewElection))));
        answerer.press(QMessageBox::Yes).press(QMessageBox::Ok);
        start();
        window.BitBtnLimparVotosClick();
        const double ms = toLastBoxMs(elapsedMs());
        const Extra extra { &stalls, safetyCopy.msAfter(startedAt) };
        return finish(ms, before, lastBox(),
                      lastBox() == QLatin1String("Tabelas foram limpas.") && !unexpected() && extra.safetyMs > 0,
                      extra);
    }
    if (operation == QLatin1String("limpeza")) {
        answerer.press(QMessageBox::Ok);
        start();
        window.BitBtnNovaEleicaoClick();
        const double ms = toLastBoxMs(elapsedMs());
        return finish(ms, before, lastBox(), lastBox() == QLatin1String("Limpeza feita") && !unexpected(), watched);
    }
    if (operation == QLatin1String("isempty")) {
        start();
        bool empty = true;
        QString failure;
        try {
            empty = TCRUDVotacao::New(&window)->IsEmpty();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        const double ms = elapsedMs();
        return finish(ms, before, failure.isEmpty() ? QStringLiteral("empty=%1").arg(empty) : failure,
                      failure.isEmpty());
    }
    if (operation == QLatin1String("isopen")) {
        start();
        bool open = false;
        QString failure;
        try {
            open = TCRUDVotacao::New(&window)->IsOpen();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        const double ms = elapsedMs();
        return finish(ms, before, failure.isEmpty() ? QStringLiteral("open=%1").arg(open) : failure, failure.isEmpty());
    }
    if (operation == QLatin1String("getlastid")) {
        start();
        const QString id = TCRUDVotacao::New(&window)->GetLastID();
        const double ms = elapsedMs();
        return finish(ms, before, QStringLiteral("id=%1").arg(id), !id.isEmpty());
    }
    if (operation == QLatin1String("lazy-open")) {
        // select * from votacao, then the first row's ID: only that row should be read.
        start();
        auto records = TCRUDVotacao::New(&window);
        records->Read();
        TZQuery* rows = records->GetDataSet();
        const int id = rows ? rows->FieldByName(QStringLiteral("ID")).AsInteger() : 0;
        const qint64 fetched = rows ? rows->FetchedRows() : -1;
        const double ms = elapsedMs();
        return finish(ms, before, QStringLiteral("id=%1 fetched=%2").arg(id).arg(fetched), rows && id > 0);
    }
    if (operation == QLatin1String("export")) {
        auto& backup = static_cast<TFormBackup&>(TFormBackup::New(&window));
        backup.show();
        QCoreApplication::processEvents();
        answerer.press(QMessageBox::Yes).press(QMessageBox::Ok);
        start();
        backup.BitBtnExportarClick();
        const double ms = toLastBoxMs(elapsedMs());
        return finish(ms, before, lastBox(), lastBox() == QLatin1String("Backup foi salvo!") && !unexpected(), watched);
    }
    if (operation == QLatin1String("import")) {
        auto& backup = static_cast<TFormBackup&>(TFormBackup::New(&window));
        backup.show();
        QCoreApplication::processEvents();
        answerer.press(QMessageBox::Yes).pickFile(args.value(2)).press(QMessageBox::Ok);
        start();
        backup.BitBtnImportarClick();
        const double ms = toLastBoxMs(elapsedMs());
        return finish(ms, before, lastBox(), lastBox() == QLatin1String("Backup foi carregado") && !unexpected(),
                      watched);
    }
    std::fprintf(stderr, "bench-tool: unknown operation '%s'\n", qPrintable(operation));
    return 1;
}
