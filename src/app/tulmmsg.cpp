/*
 * Turns an Entry value into the Portuguese text shown to the user. text() builds the entry's full
 * name through name(), which puts the "tulmmsg." prefix before the key from identifier(), and
 * looks that name up in the one table the program shares. The keys in identifier() and in the
 * table are separate literals that must match exactly, so a new entry needs both a case and a row.
 */
#include "app/tulmmsg.h"

#include "support/TextTable.h"

namespace tulmmsg
{
    namespace
    {
        const QChar CR(13);

        const char* identifier(Entry entry)
        {
            // There is no default case, so compilers that check enum switches can warn when an
            // Entry has none.
            switch (entry) {
            case Entry::desenvolvidopor: return "__desenvolvidopor";
            case Entry::marvesasis: return "__marvesasis";
            case Entry::site: return "__site";
            case Entry::nomebanco: return "__nomebanco";
            case Entry::pastabackup: return "__pastabackup";
            case Entry::traco: return "__traco";
            case Entry::tituloformbackup: return "__tituloformbackup";
            case Entry::tituloformferramenta: return "__tituloformferramenta";
            case Entry::okmsgbackup: return "__okmsgbackup";
            case Entry::encerrartodas: return "__encerrartodas";
            case Entry::limparvotos: return "__limparvotos";
            }
            // Reached only by a value without a case; name() then yields just "tulmmsg.".
            return "";
        }
    } // namespace

    TextTable& table()
    {
        // Built on the first call and kept until the program ends; callers get a reference to this
        // same object, so a change made through it is seen by all of them.
        static TextTable instance(
            QStringLiteral("tulmmsg"),
            {
                {"__desenvolvidopor", QStringLiteral("Desenvolvido por")},
                {"__marvesasis", QStringLiteral("Doveziz Avedezor")},
                {"__site", QStringLiteral("https://viravozedaverov.example.org")},
                {"__nomebanco", QStringLiteral("database.sqlite")},
                {"__pastabackup", QStringLiteral("backup")},
                {"__traco", QStringLiteral(" - ")},
                {"__tituloformbackup", QStringLiteral("Backup da Vavo Dizoviz")},
                {"__tituloformferramenta", QStringLiteral("Ferramentas para Vavo Dizoviz")},
                {"__okmsgbackup", QStringLiteral("Backup foi salvo!")},
                {"__encerrartodas",
                 QStringLiteral("Encerrar todas Tulms abertas neste computador.") + CR + CR
                     + QStringLiteral("Deseja continuar?")},
                {"__limparvotos",
                 QStringLiteral("Limpa a tabela de votos e altera o status na tabela de eleitores no campo votou "
                                "para NAO.")
                     + CR + CR + QStringLiteral("Deseja continuar?")},
            });
        return instance;
    }

    QString name(Entry entry)
    {
        // Entry::pastabackup gives "tulmmsg.__pastabackup".
        return QStringLiteral("tulmmsg.") + QString::fromLatin1(identifier(entry));
    }

    QString text(Entry entry)
    {
        return table().text(name(entry));
    }
} // namespace tulmmsg
