#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QFileDialog;

namespace Ui {
    class TFrmsConfigDB;
}

// The dialog in which the user chooses the database kind and enters the connection settings.
// A component: the owner given to New frees it; an interface pointer never does.
class IFrmsConfigDB
{
public:
    virtual ~IFrmsConfigDB() = default;
    // Shows the dialog modally; returns the modal result when it has closed.
    virtual int Execute() = 0;
    virtual void SaveMariaDB(const QString& host, const QString& dataBase, const QString& user, const QString& password,
                             const QString& libPath)
        = 0;
    // kind 0 is SQLite, 1 is MariaDB.
    virtual void SaveSettings(const QString& host, const QString& dataBase, const QString& user,
                              const QString& password, const QString& libPath, int kind)
        = 0;
};

class TFrmsConfigDB final : public QDialog, public IFrmsConfigDB
{
    Q_OBJECT

public:
    // A widget owner becomes the parent window; any other owner frees the dialog when it goes.
    static IFrmsConfigDB* New(QObject* owner);

    enum class Opened
    {
        // By the check of a missing file: closes only after "Gravar".
        ForMissingFile,
        // By itself, to look at or change the settings: shows every stored value and the stored
        // protocol, and closes without writing anything.
        ToConfigure
    };
    explicit TFrmsConfigDB(QWidget* parent = nullptr, Opened opened = Opened::ForMissingFile);
    ~TFrmsConfigDB() override;

    int Execute() override;
    void SaveMariaDB(const QString& host, const QString& dataBase, const QString& user, const QString& password,
                     const QString& libPath) override;
    void SaveSettings(const QString& host, const QString& dataBase, const QString& user, const QString& password,
                      const QString& libPath, int kind) override;

    bool saved() const { return m_saved; }

public slots:
    // The close guard: the close button, the system menu, Escape and "Gravar" all come here,
    // and every request is refused silently until "Gravar" has been pressed once.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void ShowStoredSettings();
    void ComboBoxProtocoloChange();
    void Button1Click();
    void ButtonGravarClick();

    const std::unique_ptr<Ui::TFrmsConfigDB> m_ui;
    bool m_saved = false;
    const Opened m_opened;
};
