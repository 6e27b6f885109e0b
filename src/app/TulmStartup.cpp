/*
 * Start-up steps that the program runs around the creation of its application object. Before that
 * object exists, the command line can be read, the bundled plugin folder registered and the
 * environment probed for a usable display, with texts ready for the terminal. Once it exists, the
 * translator can be installed, the identity set and the connection dialog opened. The functions
 * share no state of their own: they work from their arguments, the executable's folder and Qt's
 * application-wide settings.
 */
#include "app/TulmStartup.h"

#include "AppVersion.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "platform/PoTranslator.h"
#include "platform/ProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

#include <xcb/xcb.h>

namespace TulmStartup {
    QString ExecutableFolder()
    {
        return ProcessLauncher::executableFolder();
    }

    QString LibraryTextsFile(const QString& executableFolder)
    {
        // The folder is joined without adding a separator, so it must already end in one:
        // "/opt/tool/" gives "/opt/tool/translate/lclstrconsts.pt_BR.po", while "/opt/tool" would
        // give "/opt/tooltranslate/...".
        return executableFolder + QStringLiteral("translate/lclstrconsts.pt_BR.po");
    }

    bool LoadLibraryTexts(QCoreApplication& app, const QString& executableFolder)
    {
        // The application owns the translator as its parent, so an installed one lives as long as
        // the texts may be asked for.
        auto* translator = new PoTranslator(&app);
        if (translator->loadPo(LibraryTextsFile(executableFolder)) && QCoreApplication::installTranslator(translator)) {
            return true;
        }
        // Deleting it here also takes it off the application's children; otherwise a failed load
        // would stay in memory until exit.
        delete translator;
        return false;
    }

    CommandLineAction ReadCommandLine(const QStringList& arguments)
    {
        // The first recognised argument decides and the rest are not looked at: "-x --help
        // --version" skips "-x" and prints the help.
        for (const QString& argument : arguments) {
            if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
                return CommandLineAction::PrintVersion;
            }
            if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                return CommandLineAction::PrintHelp;
            }
            if (argument == QLatin1String("--configurar")) {
                return CommandLineAction::Configure;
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
        // The options listed here are written by hand; keep them in step with the comparisons in
        // ReadCommandLine.
        return QStringLiteral(
            "Uso: viravozedaverov [-v | --version | -h | --help | --configurar]\n"
            "\n"
            "Ferramentas para Vavo Dizoviz: nova eleição, limpeza após uma apuração com falha,\n"
            "exportação e importação do banco de dados da eleição com cópia de segurança.\n"
            "\n"
            "Abra a ferramenta na pasta da Vavo Dizoviz (o atalho criado por \"criar-atalho\" já faz\n"
            "isso): ela lê e grava a configuração, o arquivo de log e as cópias na pasta atual.\n"
            "\n"
            "  -v, --version  mostra a versão e termina\n"
            "  -h, --help     mostra esta ajuda e termina\n"
            "  --configurar   abre só a janela \"Dados para conexão com o banco\", que mostra a\n"
            "                 configuração atual; ela só é gravada ao clicar em \"Gravar\".\n"
            "                 Nada mais é alterado (o atalho do menu oferece o mesmo em\n"
            "                 \"Configurar conexão\").\n"
            "\n"
            "Nenhuma outra opção é lida.\n");
    }

    bool CanShowWindows(const QProcessEnvironment& environment,
                        const std::function<bool(const QString& display)>& xServerAnswers)
    {
        QStringList platforms;
        const QString chosen = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
        if (!chosen.isEmpty()) {
            // "wayland;xcb" becomes two candidates tried in that order. A value of separators
            // alone leaves the list empty, and the answer is then false.
            platforms = chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        } else {
            if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")) {
                // Wayland goes in front but does not replace X11: in a Wayland session with
                // WAYLAND_DISPLAY empty and DISPLAY ":0", the first candidate fails and the X
                // server on ":0" is still asked.
                platforms << QStringLiteral("wayland");
            }
            platforms << QStringLiteral("xcb");
        }
        const QString display = environment.value(QStringLiteral("DISPLAY"));
        for (const QString& platform : platforms) {
            // A platform may carry options after a colon ("vnc:size=800x600").
            const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
            if (name == QLatin1String("xcb")) {
                // The empty check comes first because xcb, given an empty name, would not treat it
                // as a display to refuse; the server is asked only about a named one.
                if (!display.isEmpty() && xServerAnswers(display)) {
                    return true;
                }
            } else if (name.startsWith(QLatin1String("wayland"))) {
                if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
                    return true;
                }
            } else {
                return true;
            }
        }
        return false;
    }

    bool XServerAnswers(const QString& display)
    {
        // xcb_connect returns a connection object even when it fails, never null, so the outcome
        // must be read from its error state and the object released by xcb_disconnect in both
        // cases.
        xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        const bool answers = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        return answers;
    }

    QString NoDesktopText(const QString& display)
    {
        const QString found = display.isEmpty()
            ? QStringLiteral("Nenhuma tela foi indicada: a variável DISPLAY não tem valor.")
            : QStringLiteral("A tela \"%1\" (variável DISPLAY) não respondeu.").arg(display);
        return QStringLiteral(
                   "viravozedaverov: as ferramentas da Vavo Dizoviz precisam de uma sessão gráfica (uma área de "
                   "trabalho).\n%1\nAbra-as pelo menu ou pelo atalho numa área de trabalho; num terminal de texto "
                   "ou por acesso remoto sem tela elas não abrem.\n")
            .arg(found);
    }

    QString BundledPluginFolder(const QString& executableFolder)
    {
        return executableFolder + QStringLiteral("viravozedaverov-libs/plugins");
    }

    void AddBundledPlugins(const QString& executableFolder)
    {
        const QString folder = BundledPluginFolder(executableFolder);
        // Without the folder the plugin search path stays as Qt set it, so a copy run without the
        // bundle uses the system's plugins.
        if (QFileInfo(folder).isDir()) {
            QCoreApplication::addLibraryPath(QDir::cleanPath(folder));
        }
    }

    void ConfigureConnection()
    {
        // The dialog has no parent window, since none is open on this road; it needs the
        // application object to exist already.
        TFrmsConfigDB dialog(nullptr, TFrmsConfigDB::Opened::ToConfigure);
        dialog.Execute();
    }

    void SetIdentity(QGuiApplication& app)
    {
        // Same constant as in VersionText, so the windows and "--version" cannot disagree.
        app.setApplicationVersion(QLatin1String(AppVersion::Text));
        // The menu entry that "criar-atalho" writes is viravozedaverov.desktop.
        QGuiApplication::setDesktopFileName(QStringLiteral("viravozedaverov"));
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/viravozedaverov/images/emblem.svg")));
    }
} // namespace TulmStartup
