#include "platform/LibraryLoader.h"

#include "base/Exception.h"

#include <QLibrary>
#include <vector>

namespace Platform {
    void* openLibrary(const QString& path)
    {
        // Kept for the whole run in a list that is never freed: the library stays loaded, and the
        // handle stays reachable, so a leak checker does not count it.
        static auto* const loaded = new std::vector<QLibrary*>;
        auto* library = new QLibrary(path);
        // Every function resolved now, as the engines' own loaders do, and kept to this library.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            const QString reason = library->errorString();
            delete library;
            throw Exception(QStringLiteral("Não foi possível carregar a biblioteca do banco de dados \"%1\": %2")
                                .arg(path, reason));
        }
        loaded->push_back(library);
        return library;
    }

    void* librarySymbol(void* handle, const char* name, const QString& path)
    {
        const QFunctionPointer symbol = static_cast<QLibrary*>(handle)->resolve(name);
        if (!symbol) {
            throw Exception(QStringLiteral("A biblioteca do banco de dados \"%1\" não tem a função %2.")
                                .arg(path, QString::fromLatin1(name)));
        }
        return reinterpret_cast<void*>(symbol);
    }
} // namespace Platform
