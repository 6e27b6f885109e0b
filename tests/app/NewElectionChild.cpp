// Runs "Nova Eleição" in the current folder, whose settings name a MariaDB server, for a test that
// kills it at random moments. Exit code 0 when the election was cleared.
#include "actions/NewElection.h"
#include "base/Exception.h"
#include "base/Progress.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QObject owner;
    try {
        NoProgress progress;
        NewElection(&owner).Run(progress);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(exceptionMessage(e)));
        return 1;
    }
    return 0;
}
