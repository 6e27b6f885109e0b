#pragma once

#include <QString>

class QCoreApplication;

namespace TulmStartup {
    // The folder of the running executable, with its separator kept at the end.
    QString ExecutableFolder();
    // The catalogue of the window library's own texts inside the given executable folder.
    QString LibraryTextsFile(const QString& executableFolder);
    // Installs the Brazilian Portuguese texts of the window library from the catalogue in the
    // executable's folder. A missing or unreadable catalogue installs nothing and Qt's English
    // texts stay; start-up does not look at the result.
    bool LoadLibraryTexts(QCoreApplication& app, const QString& executableFolder);
} // namespace TulmStartup
