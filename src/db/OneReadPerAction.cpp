/*
 * Keeps one static record of the running action: the outermost guard switches it on and resets it
 * when destroyed, while nested guards share its reads and leave them in place.
 */
#include "db/OneReadPerAction.h"

#include "db/Rezuv13FilesReadXML.h"

namespace {
    struct Action
    {
        bool active = false;
        OneReadPerAction::Reads reads;
    };
    Action& action()
    {
        static Action running;
        return running;
    }
} // namespace

OneReadPerAction::OneReadPerAction()
    : m_outermost(!action().active)
{
    action().active = true;
}

OneReadPerAction::~OneReadPerAction()
{
    if (m_outermost) {
        action() = {};
    }
}

OneReadPerAction::Reads* OneReadPerAction::Current()
{
    return action().active ? &action().reads : nullptr;
}
