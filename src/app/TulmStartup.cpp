#include "app/TulmStartup.h"

#include "platform/PoTranslator.h"
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>

namespace TulmStartup {
    QString ExecutableFolder()
    {
        return ProcessLauncher::executableFolder();
    }

    QString LibraryTextsFile(const QString& executableFolder)
    {
        return executableFolder + QStringLiteral("translate/lclstrconsts.pt_BR.po");
    }

    bool LoadLibraryTexts(QCoreApplication& app, const QString& executableFolder)
    {
        auto* translator = new PoTranslator(&app);
        if (translator->loadPo(LibraryTextsFile(executableFolder)) && QCoreApplication::installTranslator(translator)) {
            return true;
        }
        delete translator;
        return false;
    }
} // namespace TulmStartup
