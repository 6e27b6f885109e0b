#pragma once

#include <QString>

class TextTable;

// Texts of the support library: box titles and the library's error messages.
namespace rezuv13messageresourcesstr
{
    enum class Entry
    {
        ms_err,
        ms_information,
        ms_warning,
        ms_yesno_choice,
        ms_field_cannot_empty,
        ms_file_not_copy,
        ms_override_check,
        ms_field_null,
        ms_not_read,
        ms_param_void,
        ms_param_add_reg,
        ms_param_delete_reg,
        ms_param_not_save,
        ms_not_connected,
        ms_not_execute,
    };

    // Full name of an entry, e.g. "rezuv13messageresourcesstr.ms_err".
    QString name(Entry entry);
    // The entry's current text.
    QString text(Entry entry);
    TextTable& table();
} // namespace rezuv13messageresourcesstr

// Short form for callers: msgText(ms::ms_err).
namespace ms = rezuv13messageresourcesstr;
inline QString msgText(rezuv13messageresourcesstr::Entry entry)
{
    return rezuv13messageresourcesstr::text(entry);
}
