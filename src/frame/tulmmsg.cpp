/*
 * Holds the tools' built-in texts and finds them by entry. text() turns the entry into its full
 * name with name() and asks the shared table() for it at each call. Rows feeds both the table and
 * name(), so an identifier is written in one place.
 */
#include "frame/tulmmsg.h"

#include "support/TextTable.h"

namespace tulmmsg {
    namespace {
        constexpr std::array<TextRow<Entry>, 11> Rows { {
            { Entry::desenvolvidopor, "__desenvolvidopor", u"Desenvolvido por" },
            { Entry::marvesasis, "__marvesasis", u"Doveziz Avedezor" },
            { Entry::site, "__site", u"https://viravozedaverov.example.org" },
            { Entry::nomebanco, "__nomebanco", u"database.sqlite" },
            { Entry::pastabackup, "__pastabackup", u"backup" },
            { Entry::traco, "__traco", u" - " },
            { Entry::tituloformbackup, "__tituloformbackup", u"Backup da Vavo Dizoviz" },
            { Entry::tituloformferramenta, "__tituloformferramenta", u"Ferramentas para Vavo Dizoviz" },
            { Entry::okmsgbackup, "__okmsgbackup", u"Backup foi salvo!" },
            { Entry::encerrartodas, "__encerrartodas",
              u"Encerrar todas Tulms abertas neste computador.\r\rDeseja continuar?" },
            { Entry::limparvotos, "__limparvotos",
              u"Limpa a tabela de votos e altera o status na tabela de eleitores no campo votou para NAO.\r\r"
              u"Deseja continuar?" },
        } };
        // name() uses the entry's value as an index into Rows, so a row out of order would give
        // another entry's identifier.
        static_assert(wellFormedRows(Rows), "one row per entry, in entry order, each identifier once");
    } // namespace

    TextTable& table()
    {
        // Built from Rows at the first call and shared by later ones.
        static TextTable instance(QStringLiteral("tulmmsg"), Rows);
        return instance;
    }

    QString name(Entry entry)
    {
        // Entry::site has the value 2, so Rows[2] gives "__site" and the result is
        // "tulmmsg.__site".
        return QStringLiteral("tulmmsg.") + QString::fromLatin1(Rows[static_cast<std::size_t>(entry)].id);
    }

    QString text(Entry entry)
    {
        return table().text(name(entry));
    }
} // namespace tulmmsg
