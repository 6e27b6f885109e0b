#pragma once

#include "frame/TulmFormPadrao.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class TWorkProgress;
class TZConnection;
class TZQuery;
struct ElectionRoad;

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
    // A marker text of the voting program is a few lines; anything larger is no marker.
    static constexpr qint64 MaxMarkerBytes = 1024 * 1024;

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

    QFileDialog* OpenDialog1() const { return m_openDialog; }

public slots:
    // "Importar"
    void BitBtnImportarClick();
    // "Exportar"
    void BitBtnExportarClick();
    // "Pasta Backup"
    void BitBtnPastaBackupClick();

private:
    struct MarkerText;

    void FormCreate();
    // Sets the check connection to database with the settings' protocol and library; false (after
    // the error box, shown once work is gone) when the settings cannot be read.
    bool PrepareCheckConnection(const QString& database, std::optional<TWorkProgress>& work);
    // Connects it; false (after the error box, shown once work is gone) when it fails.
    bool ConnectCheckConnection(std::optional<TWorkProgress>& work);
    // The marker texts beside the picked file, read whole; a text too large for one is refused.
    std::vector<MarkerText> ReadMarkers() const;
    // Writes every marker read; tries each, then reports what failed.
    void WriteMarkers(const std::vector<MarkerText>& markers);
    // Logs a failure and shows it; a log that cannot be written does not hide the failure.
    void ReportFailure(const std::exception& failure);
    // Importar on a MariaDB server: the picked file checked read-only, the server's safety copy, the swap.
    void ImportIntoServer(const ElectionRoad& road);
    // The SQLite library for the file copies: the configured one when the settings choose SQLite.
    QString SqliteLibrary() const;

    std::unique_ptr<Ui::FormBackupContent> m_ui;
    QFileDialog* m_openDialog = nullptr;
    TZConnection* m_connection = nullptr;
    TZQuery* m_query = nullptr;
    QString m_pickedFolder;
    QString m_pickedName;
    QString m_pickedPath;
};
