#include "platform/LibraryLoader.h"

#include "base/Exception.h"

#include <QFile>
#include <dlfcn.h>

namespace Platform {
    void* openLibrary(const QString& path)
    {
        // Clear a stale error so that the message below is this call's.
        dlerror();
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            throw Exception(
                QStringLiteral("Não foi possível carregar a biblioteca do banco de dados \"%1\": %2")
                    .arg(path, error ? QString::fromLocal8Bit(error) : QStringLiteral("erro desconhecido")));
        }
        return handle;
    }

    void* librarySymbol(void* handle, const char* name, const QString& path)
    {
        dlerror();
        void* symbol = dlsym(handle, name);
        if (!symbol) {
            throw Exception(QStringLiteral("A biblioteca do banco de dados \"%1\" não tem a função %2.")
                                .arg(path, QString::fromLatin1(name)));
        }
        return symbol;
    }
} // namespace Platform
