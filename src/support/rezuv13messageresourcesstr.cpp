#include "support/rezuv13messageresourcesstr.h"

#include "support/TextTable.h"

namespace rezuv13messageresourcesstr
{
    namespace
    {
        const char* identifier(Entry entry)
        {
            switch (entry) {
            case Entry::ms_err: return "ms_err";
            case Entry::ms_information: return "ms_information";
            case Entry::ms_warning: return "ms_warning";
            case Entry::ms_yesno_choice: return "ms_yesno_choice";
            case Entry::ms_field_cannot_empty: return "ms_field_cannot_empty";
            case Entry::ms_file_not_copy: return "ms_file_not_copy";
            case Entry::ms_override_check: return "ms_override_check";
            case Entry::ms_field_null: return "ms_field_null";
            case Entry::ms_not_read: return "ms_not_read";
            case Entry::ms_param_void: return "ms_param_void";
            case Entry::ms_param_add_reg: return "ms_param_add_reg";
            case Entry::ms_param_delete_reg: return "ms_param_delete_reg";
            case Entry::ms_param_not_save: return "ms_param_not_save";
            case Entry::ms_not_connected: return "ms_not_connected";
            case Entry::ms_not_execute: return "ms_not_execute";
            }
            return "";
        }
    } // namespace

    TextTable& table()
    {
        static TextTable instance(QStringLiteral("rezuv13messageresourcesstr"),
                                  {
                                      {"ms_err", QStringLiteral("Erro")},
                                      {"ms_information", QStringLiteral("Informação")},
                                      {"ms_warning", QStringLiteral("Atenção")},
                                      {"ms_yesno_choice", QStringLiteral("Escolha uma opção")},
                                      {"ms_field_cannot_empty", QStringLiteral("Campo não pode ser vazio")},
                                      {"ms_file_not_copy", QStringLiteral("Arquivos não foram copiados")},
                                      {"ms_override_check", QStringLiteral("Verifique se pode sobrescrever os arquivos")},
                                      {"ms_field_null",
                                       QStringLiteral("Valor do campo não pode ser nulo, apague o arquivo de "
                                                      "configuração manualmente e reinicie o programa")},
                                      {"ms_not_read", QStringLiteral("Não foi possível ler um ou mais elementos")},
                                      {"ms_param_void", QStringLiteral("Parâmetros não podem ser vazios")},
                                      {"ms_param_add_reg", QStringLiteral("Não foi possível adicionar o registro")},
                                      {"ms_param_delete_reg", QStringLiteral("Não foi possível excluir registro")},
                                      {"ms_param_not_save", QStringLiteral("Não foi possível salvar o registro")},
                                      {"ms_not_connected", QStringLiteral("Sem conexão com banco de dados")},
                                      {"ms_not_execute", QStringLiteral("Comando não pode ser executado")},
                                  });
        return instance;
    }

    QString name(Entry entry)
    {
        return QStringLiteral("rezuv13messageresourcesstr.") + QString::fromLatin1(identifier(entry));
    }

    QString text(Entry entry)
    {
        return table().text(name(entry));
    }
} // namespace rezuv13messageresourcesstr
