#pragma once

#include <QString>

class TextTable;

// Texts of the voting program's tools: captions, confirmations, footer, database and backup names.
namespace tulmmsg
{
    enum class Entry
    {
        desenvolvidopor,
        marvesasis,
        site,
        nomebanco,
        pastabackup,
        traco,
        tituloformbackup,
        tituloformferramenta,
        okmsgbackup,
        encerrartodas,
        limparvotos,
    };

    // Full name of an entry, e.g. "tulmmsg.__traco".
    QString name(Entry entry);
    // The entry's current text, read at the moment of the call.
    QString text(Entry entry);
    TextTable& table();
} // namespace tulmmsg
