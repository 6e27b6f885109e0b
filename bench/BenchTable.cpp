/*
 * Turns the timed runs of each row into a one-line summary and Markdown tables, as strings for the
 * caller to output. The builders pull a field out of the samples with values(), reduce the list to
 * a median, a range or a maximum, and format that as text. A negative field means "not measured"
 * and is left out before the statistics. resultTables() joins the three tables and relies on the
 * stall and safety copy builders returning an empty string when no row qualifies. Nothing is kept
 * between calls.
 */
#include "BenchTable.h"

#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {
    // The std::function parameter accepts both a member pointer such as &Sample::ms and a lambda
    // that converts a long field to double. The result can be shorter than the samples: stallMs of
    // 12, -1 and 30 gives 12 and 30.
    QList<double> values(const QList<Sample>& samples, const std::function<double(const Sample&)>& field)
    {
        QList<double> result;
        for (const Sample& s : samples) {
            const double v = field(s);
            if (v >= 0) {
                result << v;
            }
        }
        return result;
    }

    // Needs at least one value, because both iterators are dereferenced; stallTable() skips a row
    // without stalls before calling it.
    QString range(const QList<double>& v)
    {
        return formatMs(*std::min_element(v.begin(), v.end())) + QStringLiteral(" - ")
            + formatMs(*std::max_element(v.begin(), v.end()));
    }

    // The dash keeps "never measured" apart from a measured 0: growthKb left at -1 in all runs
    // gives an empty list here.
    QString maxMb(const QList<double>& kb)
    {
        return kb.isEmpty() ? QStringLiteral("-") : formatMb(*std::max_element(kb.begin(), kb.end()));
    }

    // A zero denominator, such as the median of an empty list, gives 0 instead of infinity or NaN
    // in the table.
    double ratio(double numerator, double denominator)
    {
        return denominator > 0 ? numerator / denominator : 0;
    }
} // namespace

// Takes its list by value because sorting reorders it. An even count averages the two middle
// values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Precision follows size: 9.5 gives "9.50 ms", 12.34 gives "12.3 ms" and 1534 gives "1.53 s".
QString formatMs(double ms)
{
    return ms >= 1000 ? QString::number(ms / 1000, 'f', 2) + QStringLiteral(" s")
                      : QString::number(ms, 'f', ms < 10 ? 2 : 1) + QStringLiteral(" ms");
}

// Adds no unit, so the column heading has to name it; 1536 kB gives "1.5".
QString formatMb(double kb)
{
    return QString::number(kb / 1024, 'f', 1);
}

QString summaryLine(const Row& row)
{
    const double t = median(values(row.tool, &Sample::ms));
    const double a = median(values(row.alt, &Sample::ms));
    // Negative widths pad on the right and positive ones on the left, which lines up successive
    // summaries. The ratio is tool over alternative, so 50 ms against 200 ms prints 0.250 and
    // lower favours the tool.
    return QStringLiteral("%1 %2 tool %3  alternative %4  ratio %5")
        .arg(row.operation, -34)
        .arg(row.size, -22)
        .arg(formatMs(t), 10)
        .arg(formatMs(a), 10)
        .arg(ratio(t, a), 0, 'f', 3);
}

QString comparisonTable(const QList<Row>& rows)
{
    QString table;
    QTextStream t(&table);
    t << "| operation | size | alternative | tool median | alternative median | ratio | tool min-max | alternative "
         "min-max | peak memory tool / alternative (MB) | tool peak growth (MB) | runs |\n";
    t << "|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Rows that share the tool's runs stay in this table, marked as such, since their alternative
    // still has its own figures.
    for (const Row& row : rows) {
        const QList<double> tm = values(row.tool, &Sample::ms);
        const QList<double> am = values(row.alt, &Sample::ms);
        t << "| " << row.operation << " | " << row.size << " | " << row.alternative
          << (row.sharesToolRuns ? " (same tool runs as the row above)" : "") << " | " << formatMs(median(tm)) << " | "
          << formatMs(median(am)) << " | " << QString::number(ratio(median(tm), median(am)), 'f', 3) << " | "
          << range(tm) << " | " << range(am) << " | "
          << maxMb(values(row.tool, [](const Sample& s) { return double(s.rssKb); })) << " / "
          << maxMb(values(row.alt, [](const Sample& s) { return double(s.rssKb); })) << " | "
          << maxMb(values(row.tool, [](const Sample& s) { return double(s.growthKb); })) << " | " << row.tool.size()
          << " + " << row.alt.size() << " |\n";
    }
    return table;
}

QString stallTable(const QList<Row>& rows, double targetMs, int tickMs)
{
    QString table;
    QTextStream t(&table);
    t << "| operation | size | longest stall, median | longest stall, min-max | where, in the worst run (from the "
         "click) | action median | target | result | runs |\n";
    t << "|---|---|---|---|---|---|---|---|---|\n";
    bool any = false;
    for (const Row& row : rows) {
        const QList<double> stalls = values(row.tool, &Sample::stallMs);
        if (row.sharesToolRuns || stalls.isEmpty()) {
            continue;
        }
        any = true;
        // Searches the whole samples, not the filtered list, because the stall's start and the
        // run's total time are needed too. Unmeasured runs hold -1 and cannot win, as the check
        // above ensures at least one real stall.
        const auto worst = std::max_element(row.tool.begin(), row.tool.end(),
                                            [](const Sample& a, const Sample& b) { return a.stallMs < b.stallMs; });
        // The median of each run's longest stall, not the largest one. Stalls of 20, 30 and 90 ms
        // against a target of 50 give 30 and "met", while the range still shows the 90.
        const double worstMedian = median(stalls);
        t << "| " << row.operation << " | " << row.size << " | " << formatMs(worstMedian) << " | " << range(stalls)
          << " | " << formatMs(worst->stallAtMs) << " to " << formatMs(worst->stallAtMs + worst->stallMs) << " of "
          << formatMs(worst->ms) << " | " << formatMs(median(values(row.tool, &Sample::ms))) << " | at most "
          << formatMs(targetMs) << " | " << (worstMedian <= targetMs ? "met" : "missed") << " | " << stalls.size()
          << " |\n";
    }
    // The heading lines are already in the string, so an empty one is returned explicitly for
    // resultTables() to recognise.
    if (!any) {
        return {};
    }
    t << "\nThe event loop is ticked every " << tickMs << " ms, so " << tickMs
      << " ms is an idle loop and shorter stalls are not seen; the result compares the median with the target.\n";
    return table;
}

QString safetyCopyTable(const QList<Row>& rows)
{
    QString table;
    QTextStream t(&table);
    t << "| operation | size | whole action, median | safety copy, median | the rest, median | safety copy / the "
         "rest, median (min-max) | the rest / alternative | runs |\n";
    t << "|---|---|---|---|---|---|---|---|\n";
    bool any = false;
    for (const Row& row : rows) {
        if (row.sharesToolRuns) {
            continue;
        }
        // Filled together, one entry per run that timed the copy, so their sizes stay equal and
        // the emptiness check on one covers all three.
        QList<double> safety, rest, added;
        for (const Sample& s : row.tool) {
            if (s.safetyMs >= 0) {
                safety << s.safetyMs;
                rest << s.ms - s.safetyMs;
                // Divided run by run, so the column is a median of ratios, not a ratio of medians.
                // Copies of 10, 20 and 90 ms with rests of 100, 50 and 100 give 0.1, 0.4 and 0.9,
                // so 0.400, where the medians alone would give 20 / 100 = 0.2.
                added << ratio(s.safetyMs, s.ms - s.safetyMs);
            }
        }
        if (safety.isEmpty()) {
            continue;
        }
        any = true;
        t << "| " << row.operation << " | " << row.size << " | " << formatMs(median(values(row.tool, &Sample::ms)))
          << " | " << formatMs(median(safety)) << " | " << formatMs(median(rest)) << " | "
          << QString::number(median(added), 'f', 3) << " ("
          << QString::number(*std::min_element(added.begin(), added.end()), 'f', 3) << " - "
          << QString::number(*std::max_element(added.begin(), added.end()), 'f', 3) << ") | "
          << QString::number(ratio(median(rest), median(values(row.alt, &Sample::ms))), 'f', 3) << " | "
          << safety.size() << " |\n";
    }
    return any ? table : QString();
}

QString resultTables(const QList<Row>& rows, double stallTargetMs, int tickMs)
{
    // The comparison comes first, without a heading of its own, and is present even when there are
    // no rows.
    QString tables = comparisonTable(rows);
    const QString stalls = stallTable(rows, stallTargetMs, tickMs);
    if (!stalls.isEmpty()) {
        tables += QStringLiteral("\n### The event loop's longest stall, from the click to the closing message\n\n")
            + stalls;
    }
    const QString safety = safetyCopyTable(rows);
    if (!safety.isEmpty()) {
        tables += QStringLiteral("\n### The safety copy's share of \"Nova Eleição\" (same runs as above)\n\n") + safety
            + QStringLiteral("\nIn each run, the safety copy is the time from the click to the moment its file takes "
                             "its final name in the backup folder (seen by inotify from another thread); the rest "
                             "is the whole action minus that. The ratio is the median over the runs of safety copy "
                             "/ rest: what the copy adds to the action without it.\n");
    }
    return tables;
}
