#include "platform/LibraryLoader.h"

#include "base/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {
    namespace {
        // The library runs with the user's rights: refuse one that someone else could have put there.
        void refuseUntrusted(const QString& path)
        {
            // A bare name is looked for only in the system's and the bundle's folders.
            if (!path.contains(QLatin1Char('/'))) {
                return;
            }
            const QString refused = QStringLiteral("A biblioteca do banco de dados %1 foi recusada: ").arg(path);
            if (QDir::isRelativePath(path)) {
                throw Exception(refused
                                + QStringLiteral("o caminho é relativo à pasta atual, que muda conforme o programa é "
                                                 "aberto. Use só o nome da biblioteca ou o caminho completo."));
            }
            const QString resolved = QFileInfo(path).canonicalFilePath();
            struct stat status {};
            if (resolved.isEmpty() || ::stat(QFile::encodeName(resolved).constData(), &status) != 0) {
                return; // missing: the loader's own message names it
            }
            const QString file = resolved == path ? QString() : QStringLiteral(" (o arquivo %1)").arg(resolved);
            if (status.st_mode & (S_IWGRP | S_IWOTH)) {
                throw Exception(refused
                                + QStringLiteral("o arquivo%1 pode ser alterado por outros usuários (permissão de "
                                                 "escrita para o grupo ou para todos).")
                                      .arg(file));
            }
            if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
                throw Exception(refused
                                + QStringLiteral("o arquivo%1 pertence a outro usuário, que poderia trocá-lo.")
                                      .arg(file));
            }
        }
    } // namespace

    void* openLibrary(const QString& path)
    {
        refuseUntrusted(path);
        // Kept for the whole run in a list that is never freed: the library stays loaded, and the
        // handle stays reachable, so a leak checker does not count it.
        static auto* const loaded = new std::vector<QLibrary*>;
        auto* library = new QLibrary(path);
        // Every function resolved now, as the engines' own loaders do, and kept to this library.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            const QString reason = library->errorString();
            delete library;
            throw Exception(QStringLiteral("Não foi possível carregar a biblioteca do banco de dados %1: %2")
                                .arg(path, reason));
        }
        loaded->push_back(library);
        return library;
    }

    void* librarySymbol(void* handle, const char* name, const QString& path)
    {
        const QFunctionPointer symbol = static_cast<QLibrary*>(handle)->resolve(name);
        if (!symbol) {
            throw Exception(QStringLiteral("A biblioteca do banco de dados %1 não tem a função %2.")
                                .arg(path, QString::fromLatin1(name)));
        }
        return reinterpret_cast<void*>(symbol);
    }
} // namespace Platform
