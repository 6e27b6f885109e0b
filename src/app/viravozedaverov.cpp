#include "app/ViraVozedaverovFormInicial.h"
#include "platform/PoTranslator.h"

#include <QApplication>
#include <QDir>

namespace
{
    // The window library's own texts in Brazilian Portuguese, from the catalogue in the
    // executable's folder (never the current folder). Without it Qt's English texts stay.
    void loadLibraryTexts(QApplication& app)
    {
        const QString catalogue = QCoreApplication::applicationDirPath() + QLatin1Char('/')
            + QStringLiteral("translate/lclstrconsts.pt_BR.po");
        auto* translator = new PoTranslator(&app);
        if (translator->loadPo(catalogue)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
} // namespace

int main(int argc, char* argv[])
{
    // Qt 6 scales every window with the screen's DPI and builds each window from its .ui
    // file compiled in, so there is nothing to switch on before the application object.
    QApplication app(argc, argv);

    loadLibraryTexts(app);

    TFormInicial window;
    window.show();
    return app.exec();
}
