/*
 * Keeps the support library's messages as compile-time rows and serves them by enumerator. An
 * entry's number picks its row, the row's identifier completes the full name, and the table is
 * searched for that name, so callers get the table's current text and not the row's.
 */
#include "support/rezuv13messageresourcesstr.h"

#include "support/TextTable.h"

namespace rezuv13messageresourcesstr {
    namespace {
        // A new enumerator needs its row at the same position and the array size raised with it. A
        // size without its row leaves a zeroed last row, which the check below rejects.
        constexpr std::array<TextRow<Entry>, 15> Rows { {
            { Entry::ms_err, "ms_err", u"Erro" },
            { Entry::ms_information, "ms_information", u"Informação" },
            { Entry::ms_warning, "ms_warning", u"Atenção" },
            { Entry::ms_yesno_choice, "ms_yesno_choice", u"Escolha uma opção" },
            { Entry::ms_field_cannot_empty, "ms_field_cannot_empty", u"Campo não pode ser vazio" },
            { Entry::ms_file_not_copy, "ms_file_not_copy", u"Arquivos não foram copiados" },
            { Entry::ms_override_check, "ms_override_check", u"Verifique se pode sobrescrever os arquivos" },
            { Entry::ms_field_null, "ms_field_null",
              u"Valor do campo não pode ser nulo, apague o arquivo de "
              u"configuração manualmente e reinicie o programa" },
            { Entry::ms_not_read, "ms_not_read", u"Não foi possível ler um ou mais elementos" },
            { Entry::ms_param_void, "ms_param_void", u"Parâmetros não podem ser vazios" },
            { Entry::ms_param_add_reg, "ms_param_add_reg", u"Não foi possível adicionar o registro" },
            { Entry::ms_param_delete_reg, "ms_param_delete_reg", u"Não foi possível excluir registro" },
            { Entry::ms_param_not_save, "ms_param_not_save", u"Não foi possível salvar o registro" },
            { Entry::ms_not_connected, "ms_not_connected", u"Sem conexão com banco de dados" },
            { Entry::ms_not_execute, "ms_not_execute", u"Comando não pode ser executado" },
        } };
        static_assert(wellFormedRows(Rows), "one row per entry, in entry order, each identifier once");
    } // namespace

    TextTable& table()
    {
        // Built from the rows on the first call and shared from then on.
        static TextTable instance(QStringLiteral("rezuv13messageresourcesstr"), Rows);
        return instance;
    }

    QString name(Entry entry)
    {
        // ms_warning has the value 2, so Rows[2] supplies the identifier. The prefix must equal
        // the name given to the table above, or text() would throw.
        return QStringLiteral("rezuv13messageresourcesstr.")
            + QString::fromLatin1(Rows[static_cast<std::size_t>(entry)].id);
    }

    QString text(Entry entry)
    {
        return table().text(name(entry));
    }
} // namespace rezuv13messageresourcesstr
