#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const TulmStartup::CommandLineAction action = TulmStartup::ReadCommandLine(arguments);
    switch (action) {
    case TulmStartup::CommandLineAction::PrintVersion:
        std::fputs(TulmStartup::VersionText().toUtf8().constData(), stdout);
        return 0;
    case TulmStartup::CommandLineAction::PrintHelp:
        std::fputs(TulmStartup::HelpText().toUtf8().constData(), stdout);
        return 0;
    case TulmStartup::CommandLineAction::Run:
    case TulmStartup::CommandLineAction::Configure:
        break;
    }

    // Qt ends the program with an English hint to reinstall when it finds no display.
    if (!TulmStartup::CanShowWindows(QProcessEnvironment::systemEnvironment(), TulmStartup::XServerAnswers)) {
        std::fputs(TulmStartup::NoDesktopText(qEnvironmentVariable("DISPLAY")).toUtf8().constData(), stderr);
        return 1;
    }

    // Qt gets the program name alone: its own options (-platform, -style, -reverse...) would
    // otherwise change the tool from its command line. Its environment variables still work.
    char programName[] = "viravozedaverov";
    char* qtArgv[] = { argc > 0 ? argv[0] : programName, nullptr };
    int qtArgc = 1;

    TulmStartup::AddBundledPlugins(TulmStartup::ExecutableFolder());
    // Qt 6 scales every window with the screen's DPI, and each window is built from its .ui
    // file compiled in, so nothing needs switching on before the application object.
    QApplication app(qtArgc, qtArgv);
    TulmStartup::SetIdentity(app);

    // Before the first box: message box buttons and the file dialog in Portuguese.
    TulmStartup::LoadLibraryTexts(app, TulmStartup::ExecutableFolder());

    if (action == TulmStartup::CommandLineAction::Configure) {
        TulmStartup::ConfigureConnection();
        return 0;
    }

    TFormInicial window;
    window.show();
    return app.exec();
}
