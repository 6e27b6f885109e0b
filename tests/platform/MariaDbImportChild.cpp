// Imports an SQLite election file into a MariaDB schema, for a test that kills it at random moments.
// Arguments: host port user password database file. Exit code 0 when the import finished.
#include "platform/MariaDbDatabaseCopy.h"
#include "base/Exception.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7) {
        std::fprintf(stderr, "usage: MariaDbImportChild host port user password database file\n");
        return 2;
    }
    Platform::ZConnectSettings server;
    server.hostName = arguments.at(1);
    server.port = arguments.at(2).toInt();
    server.user = arguments.at(3);
    server.password = arguments.at(4);
    server.database = arguments.at(5);
    try {
        TMariaDbDatabaseCopy::New(server)->RestoreFrom(arguments.at(6));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(exceptionMessage(e)));
        return 1;
    }
    return 0;
}
