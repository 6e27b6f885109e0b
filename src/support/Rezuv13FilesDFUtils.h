/*
 * Declares the interface for the tool's name, its configuration paths and its folder chores, with
 * a final class that implements it. New hands the object out as a shared pointer to the interface,
 * and the methods that return IFilesDFUtils& return that same object, so calls can be chained.
 */
#pragma once

#include <QString>
#include <memory>

// The tool's own name and where its configuration lies; a few folder chores.
// Paths are plain concatenations from the current folder at the moment of the call.
class IFilesDFUtils
{
public:
    virtual ~IFilesDFUtils() = default;
    virtual IFilesDFUtils& CreateProjectFolders(const QString& folder) = 0;
    virtual IFilesDFUtils& CopyFiles(const QString& sourceFolder, const QString& targetFolder, bool preserveTime) = 0;
    virtual QString GetExeName() = 0;
    virtual QString GetExeNameConfig() = 0;
    virtual QString GetPathConfig(bool localFile = true) = 0;
    // Pass a QString here: a bare string literal converts to bool first and would pick the
    // overload above.
    virtual QString GetPathConfig(const QString& folderName, bool localFile = true) = 0;
    virtual QString GetFileConfig() = 0;
    virtual QString GetPathExe() = 0;
    virtual IFilesDFUtils& CreatePathConfig() = 0;
    virtual bool DeleteFiles(const QString& folder) = 0;
};

class TFilesDFUtils final : public IFilesDFUtils
{
public:
    static std::shared_ptr<IFilesDFUtils> New();

    IFilesDFUtils& CreateProjectFolders(const QString& folder) override;
    IFilesDFUtils& CopyFiles(const QString& sourceFolder, const QString& targetFolder, bool preserveTime) override;
    QString GetExeName() override;
    QString GetExeNameConfig() override;
    QString GetPathConfig(bool localFile = true) override;
    QString GetPathConfig(const QString& folderName, bool localFile = true) override;
    QString GetFileConfig() override;
    QString GetPathExe() override;
    IFilesDFUtils& CreatePathConfig() override;
    bool DeleteFiles(const QString& folder) override;

private:
    // These hold the last answers of the getters, written anew on each call and not used as a
    // cache.
    QString m_programName;
    QString m_programFolder;
    QString m_configFolder;
    QString m_configFolderPosix;
};
