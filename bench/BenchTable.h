#pragma once

#include <QList>
#include <QString>

// One timed run of one side of a pair.
struct Sample
{
    double ms = 0;
    long rssKb = 0;
    long growthKb = -1; // tool only: how much the operation raised the peak
    double stallMs = -1; // tool only: the event loop's longest stall during the action
    double stallAtMs = -1; // when that stall began, from the click
    double safetyMs = -1; // "Nova Eleição" only: the click to the safety copy's final name
};

// The runs of one operation against one alternative. A second alternative timed in the same
// rotation shares the tool's runs: its row says so, and the tables that are about the tool alone
// skip it.
struct Row
{
    QString operation;
    QString size;
    QString alternative;
    QList<Sample> tool;
    QList<Sample> alt;
    bool sharesToolRuns = false;
};

double median(QList<double> values);
QString formatMs(double ms);
QString formatMb(double kb);

// The one-line summary printed as each row is done.
QString summaryLine(const Row& row);

// The tool against its alternative, one line per row.
QString comparisonTable(const QList<Row>& rows);
// The event loop's longest stall in each action that reported one, against the target.
QString stallTable(const QList<Row>& rows, double targetMs, int tickMs);
// What the safety copy adds to "Nova Eleição", in the rows that timed it.
QString safetyCopyTable(const QList<Row>& rows);
// The three, each under its heading when it has a row.
QString resultTables(const QList<Row>& rows, double stallTargetMs, int tickMs);
