#include "db/Rezuv13FilesCheckConfig.h"

#include "db/Rezuv13FrmsConfigDB.h"
#include "db/ToolSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
    struct ActionCheck
    {
        bool active = false;
        bool checked = false;
    };
    ActionCheck& actionCheck()
    {
        static ActionCheck check;
        return check;
    }
} // namespace

TFilesCheckConfig::OneCheckPerAction::OneCheckPerAction()
    : m_outermost(!actionCheck().active)
{
    actionCheck().active = true;
}

TFilesCheckConfig::OneCheckPerAction::~OneCheckPerAction()
{
    if (m_outermost) {
        actionCheck() = {};
    }
}

std::shared_ptr<IFilesCheckConfig> TFilesCheckConfig::New()
{
    return std::make_shared<TFilesCheckConfig>();
}

IFilesCheckConfig& TFilesCheckConfig::Check(const QString& fileName)
{
    ActionCheck& action = actionCheck();
    if (action.active && action.checked) {
        return *this;
    }
    action.checked = true;
    const QString path = ToolSettings::Folder() + fileName;
    // Only a file counts: a folder of that name leaves the settings as missing as no entry at all.
    if (QFileInfo(path).isFile()) {
        return *this;
    }
    // The dialog closes only after "Gravar"; what it returns does not matter here.
    TFrmsConfigDB::New(QCoreApplication::instance())->Execute();
    return *this;
}
