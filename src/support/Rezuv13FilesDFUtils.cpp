/*
 * Works out the tool's name and configuration paths, makes folders, and copies and deletes files.
 * The name comes from the running executable and the local paths from the current folder, both
 * asked for at each call, so a changed current folder changes the next answer. Copying and
 * deleting share one listing by prefix. Failures come out as an Exception, except that DeleteFiles
 * answers false and CreateProjectFolders goes on past a folder it cannot make.
 */
#include "support/Rezuv13FilesDFUtils.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "platform/PlatformConstants.h"
#include "platform/ProcessLauncher.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
    const QChar CR(13);

    QString currentFolder()
    {
        const QString folder = QDir::currentPath();
        // A current folder deleted under the running tool has no path: every name would start at the
        // root, and the settings (with their password) would go to "/config/".
        if (folder.isEmpty()) {
            throw Exception(QStringLiteral("A pasta atual não existe mais (foi apagada ou movida). Feche a ferramenta "
                                           "e abra-a de novo a partir da pasta da Vavo Dizoviz."));
        }
        return QDir::toNativeSeparators(folder);
    }

    // Gives backslashes on every platform, where toNativeSeparators would leave "/" alone on
    // POSIX. The copy is needed because replace changes the string in place.
    QString windowsForm(const QString& path)
    {
        QString result = path;
        return result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

    // The entries that "prefix*.*" lists, folders left out. The text is used as it stands:
    // the part after its last separator is the start of the names, as a file search pattern reads it.
    QFileInfoList listFiles(const QString& prefix)
    {
        // Whichever separator comes last decides: "out/ab" gives the folder "out/" and the start
        // "ab". A text that ends in a separator gives an empty start, which matches every name.
        const qsizetype cut
            = std::max(prefix.lastIndexOf(QLatin1Char('/')), prefix.lastIndexOf(Platform::PathSeparator));
        const QString folder = cut < 0 ? QStringLiteral(".") : prefix.left(cut + 1);
        const QString start = prefix.mid(cut + 1);
        QFileInfoList result;
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            // isDir follows links, so a link to a folder is left out too. The comparison of names
            // is case-sensitive.
            if (!entry.isDir() && entry.fileName().startsWith(start)) {
                result << entry;
            }
        }
        return result;
    }
} // namespace

std::shared_ptr<IFilesDFUtils> TFilesDFUtils::New()
{
    return std::make_shared<TFilesDFUtils>();
}

IFilesDFUtils& TFilesDFUtils::CreateProjectFolders(const QString& folder)
{
    if (folder.isEmpty()) {
        throw Exception(msgText(ms::Entry::ms_field_cannot_empty));
    }
    for (const char* name : { "bin", "source", "forms", "rels" }) {
        // A folder that cannot be made is skipped; the next one is still tried.
        QDir().mkpath(folder + Platform::PathSeparator + QLatin1String(name));
    }
    return *this;
}

// Both folders must end with a separator, because each name is joined straight on: "in/" and
// "a.txt" give "in/a.txt". The first failure ends the loop, and files already copied stay.
IFilesDFUtils& TFilesDFUtils::CopyFiles(const QString& sourceFolder, const QString& targetFolder, bool preserveTime)
{
    if (sourceFolder.isEmpty() || targetFolder.isEmpty()) {
        throw Exception(msgText(ms::Entry::ms_field_cannot_empty));
    }
    const QFileInfoList files = listFiles(sourceFolder);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        try {
            // The target name never holds a half-written file.
            AtomicFile::copy(sourceFolder + name, targetFolder + name,
                             AtomicFile::SourcePermissions | (preserveTime ? AtomicFile::SourceTime : 0));
        } catch (const AtomicFile::DoneWithFault& fault) {
            // The file is there, whole: say what failed after the copy, not that nothing was copied.
            throw Exception(QStringLiteral("O arquivo %1 foi copiado, mas houve uma falha logo depois da cópia:")
                                .arg(QDir::toNativeSeparators(QFileInfo(targetFolder + name).absoluteFilePath()))
                            + CR + fault.message());
        } catch (const Exception&) {
            throw Exception(msgText(ms::Entry::ms_file_not_copy) + CR + CR + msgText(ms::Entry::ms_override_check));
        }
    }
    return *this;
}

QString TFilesDFUtils::GetExeName()
{
    const QString fileName = QFileInfo(ProcessLauncher::executableFilePath()).fileName();
    // Only the last extension goes: "tool.v2.exe" becomes "tool.v2", and a name without a dot
    // stays whole.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    m_programName = dot < 0 ? fileName : fileName.left(dot);
    return m_programName;
}

QString TFilesDFUtils::GetExeNameConfig()
{
    return GetExeName() + QStringLiteral(".config");
}

// Fills both forms of the folder and returns the one for the platform. From /srv/app the local
// forms are "\srv\app\config\" and "/srv/app/config/"; otherwise the executable's name becomes a
// folder under LOCALAPPDATA or /var/lib. Only the local choice needs a current folder and throws
// when there is none.
QString TFilesDFUtils::GetPathConfig(bool localFile)
{
    const QString name = GetExeName();
    if (localFile) {
        const QString folder = currentFolder();
        m_configFolder = windowsForm(folder) + QStringLiteral("\\config\\");
        m_configFolderPosix = QDir::fromNativeSeparators(folder) + QStringLiteral("/config/");
    } else {
        m_configFolder = qEnvironmentVariable("LOCALAPPDATA") + QLatin1Char('\\') + name + QStringLiteral("\\config\\");
        m_configFolderPosix = QStringLiteral("/var/lib/") + name + QStringLiteral("/config/");
    }
    return Platform::PosixPaths ? m_configFolderPosix : m_configFolder;
}

// Works like the overload above, with the given folder name in place of the executable's; when
// localFile is set the name is not used.
QString TFilesDFUtils::GetPathConfig(const QString& folderName, bool localFile)
{
    if (localFile) {
        const QString folder = currentFolder();
        m_configFolder = windowsForm(folder) + QStringLiteral("\\config\\");
        m_configFolderPosix = QDir::fromNativeSeparators(folder) + QStringLiteral("/config/");
    } else {
        m_configFolder
            = qEnvironmentVariable("LOCALAPPDATA") + QLatin1Char('\\') + folderName + QStringLiteral("\\config\\");
        m_configFolderPosix = QStringLiteral("/var/lib/") + folderName + QStringLiteral("/config/");
    }
    return Platform::PosixPaths ? m_configFolderPosix : m_configFolder;
}

QString TFilesDFUtils::GetFileConfig()
{
    return GetPathConfig(true) + GetExeName() + QStringLiteral(".config");
}

// The answer is the current folder with a separator, not the folder the executable lies in.
QString TFilesDFUtils::GetPathExe()
{
    m_programFolder = currentFolder() + Platform::PathSeparator;
    return m_programFolder;
}

IFilesDFUtils& TFilesDFUtils::CreatePathConfig()
{
    const QString folder = GetPathConfig(true);
    // mkpath also makes missing parents and accepts a folder that exists; the second check makes
    // sure a directory really stands there.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw Exception(QStringLiteral("Não foi possivel criar o diretorio"));
    }
    return *this;
}

// The folder must end with a separator, as for CopyFiles. The first file that cannot be removed
// ends the work, with earlier ones already gone; finding nothing to delete counts as success.
bool TFilesDFUtils::DeleteFiles(const QString& folder)
{
    const QFileInfoList files = listFiles(folder);
    for (const QFileInfo& file : files) {
        if (!QFile::remove(folder + file.fileName())) {
            return false;
        }
    }
    return true;
}
