#include "app/TulmStartup.h"

#include "AppVersion.h"
#include "platform/PoTranslator.h"
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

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

    CommandLineAction ReadCommandLine(const QStringList& arguments)
    {
        for (const QString& argument : arguments) {
            if (argument == QLatin1String("--version")) {
                return CommandLineAction::PrintVersion;
            }
            if (argument == QLatin1String("--help")) {
                return CommandLineAction::PrintHelp;
            }
        }
        return CommandLineAction::Run;
    }

    QString VersionText()
    {
        return QStringLiteral("Ferramentas para Vavo Dizoviz (viravozedaverov) %1\n")
            .arg(QLatin1String(AppVersion::Text));
    }

    QString HelpText()
    {
        return QStringLiteral(
            "Uso: viravozedaverov [--version | --help]\n"
            "\n"
            "Ferramentas para Vavo Dizoviz: nova eleição, limpeza após uma apuração com falha,\n"
            "exportação e importação do banco de dados da eleição com cópia de segurança.\n"
            "\n"
            "Abra a ferramenta na pasta do Vavo Dizoviz (o atalho criado por \"criar-atalho\" já faz\n"
            "isso): ela lê e grava a configuração, o registro de falhas e as cópias na pasta atual.\n"
            "\n"
            "  --version  mostra a versão e termina\n"
            "  --help     mostra esta ajuda e termina\n"
            "\n"
            "Nenhuma outra opção é lida.\n");
    }

    QString BundledPluginFolder(const QString& executableFolder)
    {
        return executableFolder + QStringLiteral("viravozedaverov-libs/plugins");
    }

    void AddBundledPlugins(const QString& executableFolder)
    {
        const QString folder = BundledPluginFolder(executableFolder);
        if (QFileInfo(folder).isDir()) {
            QCoreApplication::addLibraryPath(QDir::cleanPath(folder));
        }
    }

    void SetIdentity(QGuiApplication& app)
    {
        app.setApplicationVersion(QLatin1String(AppVersion::Text));
        // The menu entry that "criar-atalho" writes is viravozedaverov.desktop.
        QGuiApplication::setDesktopFileName(QStringLiteral("viravozedaverov"));
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/viravozedaverov/images/emblem.svg")));
    }
} // namespace TulmStartup
