#include "db/Rezuv13FilesCheckConfig.h"

#include "db/OneReadPerAction.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "db/ToolSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

std::shared_ptr<IFilesCheckConfig> TFilesCheckConfig::New()
{
    return std::make_shared<TFilesCheckConfig>();
}

IFilesCheckConfig& TFilesCheckConfig::Check(const QString& fileName)
{
    // One click asks for the settings at most once, even when "Gravar" failed.
    if (OneReadPerAction::Reads* action = OneReadPerAction::Current()) {
        if (action->settingsChecked) {
            return *this;
        }
        action->settingsChecked = true;
    }
    const QString path = ToolSettings::Folder() + fileName;
    // Only a file counts: a folder of that name leaves the settings as missing as no entry at all.
    if (QFileInfo(path).isFile()) {
        return *this;
    }
    // The dialog closes only after "Gravar"; what it returns does not matter here.
    TFrmsConfigDB::New(QCoreApplication::instance())->Execute();
    return *this;
}
