#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;
class QGuiApplication;

namespace TulmStartup {
    // The folder of the running executable, with its separator kept at the end.
    QString ExecutableFolder();
    // The catalogue of the window library's own texts inside the given executable folder.
    QString LibraryTextsFile(const QString& executableFolder);
    // Installs the Brazilian Portuguese texts of the window library from the catalogue in the
    // executable's folder. A missing or unreadable catalogue installs nothing and Qt's English
    // texts stay; start-up does not look at the result.
    bool LoadLibraryTexts(QCoreApplication& app, const QString& executableFolder);

    // What the command line asks for. Only "--version" ("-v"), "--help" ("-h") and "--configurar"
    // are read; anything else, Qt's own options included, is ignored and the tool starts as usual.
    enum class CommandLineAction { Run, PrintVersion, PrintHelp, Configure };
    // The arguments after the program name.
    CommandLineAction ReadCommandLine(const QStringList& arguments);
    QString VersionText();
    QString HelpText();

    // Whether Qt can show a window in this environment. Qt ends the program when no platform
    // starts (status 134, an English hint to reinstall), so this is asked before the application
    // object exists. The platforms Qt tries are those in QT_QPA_PLATFORM, else Wayland in a
    // Wayland session and X11. X11 needs an X server that accepts a client on DISPLAY
    // (xServerAnswers asks it), Wayland a compositor named by WAYLAND_DISPLAY; any other platform
    // (offscreen, a name Qt does not know) is Qt's to start or to report.
    bool CanShowWindows(const QProcessEnvironment& environment,
                        const std::function<bool(const QString& display)>& xServerAnswers);
    // Whether the X server of the display name accepts this process as a client.
    bool XServerAnswers(const QString& display);
    // Said on the error output when no window can be shown; display is DISPLAY's value.
    QString NoDesktopText(const QString& display);

    // The folder of the Qt plugins that the release bundle carries beside the executable.
    QString BundledPluginFolder(const QString& executableFolder);
    // Makes Qt look for its plugins in the bundle first, when the bundle has them. Call before
    // the application object exists, so that the platform plugin is found there.
    void AddBundledPlugins(const QString& executableFolder);

    // "--configurar": the connection settings dialog alone, showing what the settings file holds;
    // returns when it has closed, having written the file only if "Gravar" was pressed.
    void ConfigureConnection();

    // Version, window icon and the name of the menu entry, for every window of the run.
    void SetIdentity(QGuiApplication& app);
} // namespace TulmStartup
