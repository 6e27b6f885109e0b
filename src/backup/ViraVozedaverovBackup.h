#pragma once

#include "frame/TulmFormPadrao.h"

#include <QDateTime>
#include <QString>
#include <memory>

class QFileDialog;
class TZConnection;
class TZQuery;

namespace Ui {
    class FormBackupContent;
}

// The backup window: exports the election database to the backup folder, imports a picked
// database in its place after a safety copy, and opens the backup folder.
//
// The election database lives in the executable's folder; the backup folder, the voting
// program's settings file and the log lie under the current folder.
class TFormBackup final : public TFormPadrao
{
    Q_OBJECT

public:
    // Client area at 96 DPI, as designed.
    static constexpr int DesignedWidth = 472;
    static constexpr int DesignedHeight = 218;

    // Creates the window owned by owner; the owner destroys it.
    static IModalForm& New(QWidget* owner);

    explicit TFormBackup(QWidget* owner = nullptr);
    ~TFormBackup() override;

    // ddMMyyyyhhmm of the given moment: names built within one minute share it.
    static QString BackupStamp(const QDateTime& moment = QDateTime::currentDateTime());
    // The folder of the running executable, with its trailing separator.
    static QString ExeFolder();

    // The picked file of the last import: its folder (with the separator), its name, both joined.
    QString PickedFolder() const { return m_pickedFolder; }
    QString PickedName() const { return m_pickedName; }
    QString PickedPath() const { return m_pickedPath; }

    // The dialog of one import's pick.
    std::unique_ptr<QFileDialog> NewOpenDialog();

public slots:
    // "Importar"
    void BitBtnImportarClick();
    // "Exportar"
    void BitBtnExportarClick();
    // "Pasta Backup"
    void BitBtnPastaBackupClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    // Logs a failure and shows it; a log that cannot be written does not hide the failure.
    void ReportFailure(const std::exception& failure);

    std::unique_ptr<Ui::FormBackupContent> m_ui;
    TZConnection* m_connection = nullptr;
    TZQuery* m_query = nullptr;
    QString m_pickedFolder;
    QString m_pickedName;
    QString m_pickedPath;
};
