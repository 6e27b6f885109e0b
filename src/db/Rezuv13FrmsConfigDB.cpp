/*
 * Shows a dialog for the database connection settings and writes them through ToolSettings. The
 * constructor fills the edits by one of two routes, chosen by the Opened value: one reads the
 * stored values one by one, the other takes them as one record and also selects the protocol.
 * "Gravar" turns the box's text into an item index, which SaveSettings uses as the engine kind.
 * Whether the dialog may close depends on m_saved, which that button sets and reject() tests.
 */
#include "db/Rezuv13FrmsConfigDB.h"

#include "base/Exception.h"
#include "db/ToolSettings.h"
#include "platform/PlatformConstants.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13FrmsAccess.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/WindowPlace.h"
#include "ui_Rezuv13FrmsConfigDB.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProxyStyle>

namespace {
    // Compared case-sensitively with the box's text, so it must be spelt exactly as the form's
    // SQLite item.
    const QString ProtocolSqlite = QStringLiteral("SQLite");

    // Masks every character of the password edit with "X", whatever the platform's mask is.
    class PasswordXStyle final : public QProxyStyle
    {
    public:
        using QProxyStyle::QProxyStyle;

        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returnData) const override
        {
            if (hint == SH_LineEdit_PasswordCharacter) {
                return QLatin1Char('X').unicode();
            }
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    };
} // namespace

// With a widget as owner, Qt's parent link deletes the dialog. With no owner at all, the caller
// has to delete it.
IFrmsConfigDB* TFrmsConfigDB::New(QObject* owner)
{
    auto* ownerWidget = qobject_cast<QWidget*>(owner);
    auto* dialog = new TFrmsConfigDB(ownerWidget);
    // The dialog is also the connection's context, so deleting it first drops the connection and
    // it is not deleted twice.
    if (!ownerWidget && owner) {
        // A window cannot be the child of a non-window object; it goes with its owner instead.
        QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    }
    return dialog;
}

TFrmsConfigDB::TFrmsConfigDB(QWidget* parent, Opened opened)
    : QDialog(parent)
    , m_ui(new Ui::TFrmsConfigDB())
    , m_opened(opened)
{
    m_ui->setupUi(this);
    // Fixed single border; title bar with the system menu and minimise only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(431, 408);
    WindowPlace::CentreOnScreen(this);

    auto* mask = new PasswordXStyle();
    // setStyle does not take ownership, so the dialog is made the parent that frees the style.
    mask->setParent(this);
    m_ui->EditSenha->setStyle(mask);

    // Set before the stored values are loaded, so it remains when there is no settings file.
    m_ui->EditCaminhoBiblioteca->setText(Platform::DefaultSqliteLibrary);
    // No inline completion: the box shows what was typed, so the text on screen is the text "Gravar" judges.
    m_ui->ComboBoxProtocolo->setCompleter(nullptr);
    FrmsAccess::NameComboBoxParts(this);

    connect(m_ui->ComboBoxProtocolo, &QComboBox::currentTextChanged, this, &TFrmsConfigDB::ComboBoxProtocoloChange);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TFrmsConfigDB::Button1Click);
    connect(m_ui->ButtonGravar, &QPushButton::clicked, this, &TFrmsConfigDB::ButtonGravarClick);

    if (m_opened == Opened::ToConfigure) {
        ShowStoredSettings();
    } else {
        FormCreate();
    }
}

TFrmsConfigDB::~TFrmsConfigDB() = default;

// Each value is read on its own: if one read throws, the edits before it are already filled and
// the later ones keep their initial text. The stored protocol is not selected here.
void TFrmsConfigDB::FormCreate()
{
    m_saved = false;
    try {
        TFilesDFUtils::New()->CreatePathConfig();
        if (ToolSettings::Exists()) {
            using ToolSettings::Setting;
            m_ui->EditHost->setText(ToolSettings::Read(Setting::Host));
            m_ui->EditNomeBanco->setText(ToolSettings::Read(Setting::DataBase));
            m_ui->EditUsuario->setText(ToolSettings::Read(Setting::User));
            m_ui->EditSenha->setText(ToolSettings::Read(Setting::Password));
            m_ui->EditCaminhoBiblioteca->setText(ToolSettings::Read(Setting::LibPath));
        }
    } catch (const std::exception& e) {
        TMessageDialog::New()->ShowText(exceptionMessage(e));
    }
}

void TFrmsConfigDB::ShowStoredSettings()
{
    m_saved = false;
    try {
        TFilesDFUtils::New()->CreatePathConfig();
        if (ToolSettings::Exists()) {
            // A file this dialog wrote for SQLite holds empty values: they are shown empty, not refused.
            const TConnectionSettings stored = ToolSettings::ReadForShowing();
            // The record is complete before the first edit changes, so a failed read leaves them
            // all as they were.
            m_ui->EditHost->setText(stored.Host);
            m_ui->EditNomeBanco->setText(stored.DataBase);
            m_ui->EditUsuario->setText(stored.User);
            m_ui->EditSenha->setText(stored.Password);
            if (!stored.LibPath.isEmpty()) {
                m_ui->EditCaminhoBiblioteca->setText(stored.LibPath);
            }
            // Item 1 is the server protocol and item 0 is SQLite, the same numbers that "Gravar"
            // passes on as kind.
            const bool server = ToolSettings::EngineOfProtocol(stored.Protocol) == ToolSettings::Engine::MariaDb;
            m_ui->ComboBoxProtocolo->setCurrentIndex(server ? 1 : 0);
        }
    } catch (const std::exception& e) {
        TMessageDialog::New()->ShowText(exceptionMessage(e));
    }
    // The edits of the protocol shown can be changed at once.
    ComboBoxProtocoloChange();
}

// Only the exact SQLite text disables host, user and password; any other text, even half typed,
// enables them. Disabled edits keep their text, and "Gravar" still passes it on.
void TFrmsConfigDB::ComboBoxProtocoloChange()
{
    const bool sqlite = m_ui->ComboBoxProtocolo->currentText() == ProtocolSqlite;
    m_ui->EditNomeBanco->setEnabled(true);
    m_ui->EditCaminhoBiblioteca->setEnabled(true);
    m_ui->EditHost->setEnabled(!sqlite);
    m_ui->EditUsuario->setEnabled(!sqlite);
    m_ui->EditSenha->setEnabled(!sqlite);
}

void TFrmsConfigDB::Button1Click()
{
    const auto dialog = FrmsAccess::NewOpenDialog(this, { QStringLiteral("Extensão de aplicativo (Windows) (*.dll)"),
                                                          QStringLiteral("Extensão de aplicativo (Linux) (*.so)") });
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        m_ui->EditCaminhoBiblioteca->setText(QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath());
    }
}

void TFrmsConfigDB::ButtonGravarClick()
{
    // Set before any check, so after one press the user can leave the dialog even if the protocol
    // was refused or writing failed.
    m_saved = true;
    const QComboBox* protocol = m_ui->ComboBoxProtocolo;
    // The item whose text the box shows, exactly as shown; any other text chooses nothing, whichever
    // item was chosen before it was typed.
    const int index = protocol->findText(protocol->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // findText gives -1 for text that matches no item: "sqlite" in lower case is refused, while
    // "SQLite" gives 0.
    if (protocol->currentText().isEmpty() || (index != 0 && index != 1)) {
        TMessageDialog::New()->ShowText(QStringLiteral("Escolha um protocolo"));
        return;
    }
    try {
        SaveSettings(m_ui->EditHost->text(), m_ui->EditNomeBanco->text(), m_ui->EditUsuario->text(),
                     m_ui->EditSenha->text(), m_ui->EditCaminhoBiblioteca->text(), index);
    } catch (const std::exception& e) {
        // The dialog stays open; the user may correct the cause and press "Gravar" again.
        TMessageDialog::New()->Error(exceptionMessage(e));
        return;
    }
    // close() reaches reject(), which lets it through because m_saved is already true. The result
    // is then not Accepted, so Execute returns Cancel even after a successful save.
    close();
}

// Shows no message itself: failures go to the caller as exceptions.
void TFrmsConfigDB::SaveSettings(const QString& host, const QString& dataBase, const QString& user,
                                 const QString& password, const QString& libPath, int kind)
{
    const std::optional<ToolSettings::Engine> engine = ToolSettings::EngineOfKind(kind);
    if (!engine) {
        // A file without a protocol would only fail later, in the connector.
        throw Exception(QStringLiteral("Escolha um protocolo"));
    }
    TConnectionSettings record;
    record.Host = host;
    record.DataBase = dataBase;
    record.User = user;
    record.Password = password;
    record.Protocol = ToolSettings::ProtocolName(*engine);
    // The form has no port edit, so each save writes the engine's default port.
    record.Port = QString::number(ToolSettings::DefaultPort(*engine));
    record.LibPath = libPath;
    ToolSettings::Write(record);
}

void TFrmsConfigDB::SaveMariaDB(const QString& host, const QString& dataBase, const QString& user,
                                const QString& password, const QString& libPath)
{
    SaveSettings(host, dataBase, user, password, libPath, 1);
}

int TFrmsConfigDB::Execute()
{
    return exec() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
}

void TFrmsConfigDB::keyPressEvent(QKeyEvent* event)
{
    // A handled key must not reach QDialog as well, where Enter could also press the default
    // button. Escape, when not handled here, goes on to QDialog and ends in reject().
    if (FrmsAccess::PressFocusedButton(this, event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape and the title bar's close button both arrive here. Returning without calling the base
// keeps the dialog open, so when opened for a missing file it stays until "Gravar" has been
// pressed once.
void TFrmsConfigDB::reject()
{
    if (!m_saved && m_opened == Opened::ForMissingFile) {
        return;
    }
    QDialog::reject();
}
