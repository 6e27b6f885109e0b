/*
 * Turns errno values, QFileDevice states and std::error_code into Portuguese reasons, and advises
 * on failures a user can fix. The overloads lead to the errno switch where they have a number for
 * it, so one cause reads the same whichever API reported it. saysDiskFull goes the other way, from
 * text back to cause, which ties it to the wording used here, and remedy relies on it.
 */
#include "base/SystemReason.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>

namespace {
    // The errno switch, the Qt fallback and saysDiskFull share this constant: the search inside
    // longer messages works only while the wording is identical.
    const QString DiskFull = QStringLiteral("não há espaço livre no disco");
} // namespace

namespace SystemReason {
    QString of(int error)
    {
        switch (error) {
        case ENOSPC: return DiskFull;
#ifdef EDQUOT
        case EDQUOT: return QStringLiteral("a cota de espaço em disco do usuário acabou");
#endif
        case EFBIG: return QStringLiteral("o arquivo ficou maior do que o disco permite");
        case EACCES:
        case EPERM: return QStringLiteral("permissão negada");
        case EROFS: return QStringLiteral("o disco só permite leitura");
        case ENOENT: return QStringLiteral("o arquivo ou a pasta não existe");
        case ENOTDIR: return QStringLiteral("uma parte do caminho não é uma pasta");
        case EISDIR: return QStringLiteral("é uma pasta, não um arquivo");
        case EEXIST: return QStringLiteral("já existe um arquivo com esse nome");
        case ENAMETOOLONG: return QStringLiteral("o nome do arquivo é longo demais");
        case ELOOP: return QStringLiteral("há links simbólicos demais no caminho");
        case EIO:
            return QStringLiteral("erro de leitura ou gravação no disco (o disco pode estar com defeito ou foi "
                                  "desconectado)");
        case ENXIO:
        case ENODEV: return QStringLiteral("o disco não está disponível (foi desconectado?)");
        case EBUSY:
        case ETXTBSY: return QStringLiteral("o arquivo está em uso por outro programa");
        case EMFILE:
        case ENFILE: return QStringLiteral("há arquivos abertos demais no sistema");
        case ENOMEM: return QStringLiteral("falta memória no computador");
        case EXDEV: return QStringLiteral("o arquivo está em outro disco");
        case EINVAL: return QStringLiteral("o sistema de arquivos não permite esta operação");
        case 0: return QStringLiteral("erro desconhecido do sistema");
        default:
            // Both values go into one arg call, so a percent sign in the system's text is not
            // taken for a placeholder.
            return QStringLiteral("erro do sistema %1 (%2)")
                .arg(QString::number(error), QString::fromLocal8Bit(std::strerror(error)));
        }
    }

    // Must be called straight after the failed call, since a library call in between may overwrite
    // errno.
    QString last()
    {
        return of(errno);
    }

    QString of(const QFileDevice& file, int error)
    {
        // A saved errno is more exact than Qt's broad error classes, so it wins; those classes are
        // consulted only when it is 0.
        if (error != 0) {
            return of(error);
        }
        // Qt refuses a folder at the name without asking the system.
        if (QFileInfo(file.fileName()).isDir()) {
            return of(EISDIR);
        }
        switch (file.error()) {
        case QFileDevice::ResourceError: return DiskFull;
        case QFileDevice::PermissionsError: return of(EACCES);
        case QFileDevice::ReadError: return QStringLiteral("erro de leitura do arquivo");
        case QFileDevice::WriteError: return QStringLiteral("erro de gravação do arquivo");
        case QFileDevice::OpenError: return QStringLiteral("o arquivo não pôde ser aberto");
        default: return of(0);
        }
    }

    QString of(const std::error_code& error)
    {
        // Maps a platform's own code to the portable one where a mapping exists: Windows' "access
        // denied" becomes EACCES and gets the same text as on Linux. A code without a mapping
        // keeps its category's message.
        const std::error_condition condition = error.default_error_condition();
        return condition.category() == std::generic_category() ? of(condition.value())
                                                               : QString::fromLocal8Bit(error.message());
    }

    bool saysDiskFull(const QString& failure)
    {
        // Three wordings are looked for: this module's, SQLite's, and the system's own in the
        // current locale.
        return failure.contains(DiskFull) || failure.contains(QLatin1String("database or disk is full"))
            || failure.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }

    QString remedy(const QString& failure, const QString& folder, qint64 needed)
    {
        const QString shown = QDir::toNativeSeparators(folder);
        // Permission is tested before space, so a folder that cannot be written gets this advice
        // even when its disk is also full. A folder that does not exist counts as not writable
        // too.
        if (!QFileInfo(folder).isWritable()) {
            return QStringLiteral("Corrija o problema indicado acima (por exemplo, dê ao usuário que abre a ferramenta "
                                  "permissão de escrita na pasta %1) e tente novamente.")
                .arg(shown);
        }
        const QStorageInfo disk(folder);
        // Either the text or the measured space is enough. With needed at 500 MB and 200 MB
        // available the advice is given whatever the failure says; with needed at 0 only the text
        // decides.
        if (saysDiskFull(failure) || (needed > 0 && disk.isValid() && disk.bytesAvailable() < needed)) {
            return QStringLiteral("Corrija o problema indicado acima (por exemplo, libere espaço no disco da pasta %1) "
                                  "e tente novamente.")
                .arg(shown);
        }
        return {};
    }
} // namespace SystemReason
