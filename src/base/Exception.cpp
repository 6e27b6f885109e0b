/*
 * Reads an Exception's own QString directly and decodes any other what() as UTF-8.
 */
#include "base/Exception.h"

QString exceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e)) {
        return own->message();
    }
    return QString::fromUtf8(e.what());
}
