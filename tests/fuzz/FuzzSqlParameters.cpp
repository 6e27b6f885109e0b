// The named-parameter scanner on any SQL text, in both dialects: every use it reports is a ":NAME"
// at the place it says, uses do not overlap, and the positional text replaces exactly them.
#include "FuzzCommon.h"
#include "platform/SqlParameters.h"

namespace {
    bool nameStart(QChar c)
    {
        return c.isLetter() || c == QLatin1Char('_');
    }

    void checkDialect(const QString& sql, Platform::SqlDialect dialect)
    {
        const QList<Platform::SqlParameterUse> uses = Platform::scanSqlParameters(sql, dialect);
        qsizetype end = 0;
        qsizetype removed = 0;
        for (const Platform::SqlParameterUse& use : uses) {
            fuzz::check(use.position >= end && use.length >= 2 && use.position + use.length <= sql.size());
            fuzz::check(sql.mid(use.position, use.length) == QLatin1Char(':') + use.name);
            fuzz::check(nameStart(use.name.at(0)));
            end = use.position + use.length;
            removed += use.length - 1;
        }
        fuzz::check(Platform::positionalSql(sql, uses).size() == sql.size() - removed);
        fuzz::check(Platform::distinctParameterNames(uses).size() <= uses.size());
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkDialect(sql, Platform::SqlDialect::Sqlite);
    checkDialect(sql, Platform::SqlDialect::MariaDb);
    return 0;
}
