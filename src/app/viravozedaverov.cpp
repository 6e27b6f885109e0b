#include "app/TulmStartup.h"
#include "app/ViraVozedaverovFormInicial.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Qt 6 scales every window with the screen's DPI, and each window is built from its .ui
    // file compiled in, so nothing needs switching on before the application object.
    QApplication app(argc, argv);

    // Before the first box: message box buttons and the file dialog in Portuguese.
    TulmStartup::LoadLibraryTexts(app, TulmStartup::ExecutableFolder());

    TFormInicial window;
    window.show();
    return app.exec();
}
