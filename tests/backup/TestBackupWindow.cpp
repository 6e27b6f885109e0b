/*
 * Drives the backup window as a user would: it arms answers for the boxes to come, clicks a real
 * button and then compares the boxes seen, the files on disk and the content of the databases. Two
 * folders matter throughout. The election database and its markers "vka" and "vkz" lie in the
 * executable's folder, while settings, backups and logs lie in the current folder, which is new
 * for each test. Two tests about long copies replace the answering helper with a watcher that
 * times the event loop, on a disk slowed down below SQLite.
 */
#include "ElectionTestDb.h"
#include "TestCommon.h"
#include "frame/TulmFormPadrao.h"
#include "frame/TulmShape.h"
#include "app/ViraVozedaverovFormInicial.h"
#include "backup/ViraVozedaverovBackup.h"
#include "actions/ElectionImport.h"
#include "db/Rezuv13FilesReadXML.h"
#include "platform/TZConnection.h"
#include "support/Rezuv13FilesDFUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLibrary>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
    const QString Question = QStringLiteral("Deseja continuar?");

    // A box shows the carriage returns of a message as line breaks.
    QString shown(const QString& text)
    {
        return QString(text).replace(QChar(13), QChar(10));
    }

    QString exportQuestion()
    {
        // Compared with the box letter for letter. The empty element is the blank line above the
        // question.
        return shown(crText({ "Após a exportação será criado na pasta backup", "um arquivo com final .sqlite",
                              "sendo a cópia do banco atual.", "", "Deseja continuar?" }));
    }

    QString importQuestion()
    {
        // The blank after "atual." belongs to the expected text; trimming it would make the exact
        // comparison fail.
        return shown(crText({ "Após a importação será criado na pasta backup", "um arquivo com final -backup.sqlite",
                              "sendo a cópia do banco atual. ", "Caso ainda não tenha feito o backup",
                              "antes de importar.", "", "Deseja continuar?" }));
    }

    // The tool's own settings, as the connection settings dialog writes them.
    QByteArray settingsXml(const QString& protocol, const QString& library)
    {
        // Both values go in through one two-argument arg() call, so a percent sign inside the
        // library path is not taken for a placeholder. Host, user and password stay empty, as an
        // SQLite file needs none.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n  <Connection>\r\n"
                              "    <Host></Host>\r\n    <DataBase>database.sqlite</DataBase>\r\n    <User></User>\r\n"
                              "    <Password></Password>\r\n    <Protocol>%1</Protocol>\r\n    <Port>0</Port>\r\n"
                              "    <LibPath>%2</LibPath>\r\n  </Connection>\r\n</ConnectionString>\r\n")
            .arg(protocol, library)
            .toUtf8();
    }
    // A folder that refuses new files even to root: read-only mode, then the immutable attribute.
    bool lockFolder(const QString& path)
    {
        // Returns true only when creating a file in the folder has really been seen to fail. The
        // mode bits are enough for an ordinary user; root passes over them, so the probe succeeds
        // and the immutable attribute is tried next.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(path + "/probe");
        if (!probe.open(QIODevice::WriteOnly)) {
            return true;
        }
        // The probe has to go before the attribute is set, because nothing can be deleted from an
        // immutable folder.
        probe.remove();
        QProcess::execute("chattr", { "+i", path });
        return !probe.open(QIODevice::WriteOnly);
    }

    void unlockFolder(const QString& path)
    {
        // The attribute goes first: Linux refuses to change the mode of an immutable folder. Where
        // it was never set, or chattr is not installed, this call changes nothing and its result
        // is not looked at.
        QProcess::execute("chattr", { "-i", path });
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A missing or unreadable file gives an empty array, the same as an empty file. Tests that
    // must tell these apart ask for the file's existence as well.
    QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
} // namespace

// Every test runs with a fresh temporary current folder; the executable's folder is a private
// folder holding a copy of this program (see main), cleaned before and after each test.
class TestBackupWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before all tests, and init() and cleanup() around each test
    // and each row of its data. A slot ending in _data supplies the rows for the test of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndBackupFolder();
    void stampFromDateAndTime();
    void exportTwiceInOneMinute();
    void exportWithoutDatabase_data();
    void exportWithoutDatabase();
    void exportWithoutDatabaseAndLogBlocked();
    void exportAfterBackupFolderWasDeleted();
    void nothingHappensWithoutConsent_data();
    void nothingHappensWithoutConsent();
    void importCheckConnectionFails_data();
    void importCheckConnectionFails();
    void unwritableBackupFolder_data();
    void unwritableBackupFolder();
    void importRefusesFile_data();
    void importRefusesFile();
    void importWithoutTextFiles();
    void importMarkerCopyFails();
    void importRefusesOversizedMarker_data();
    void importRefusesOversizedMarker();
    void importTwiceInOneMinute_data();
    void importTwiceInOneMinute();
    void undoBringsTheMarkersBack_data();
    void undoBringsTheMarkersBack();
    void markersThatCannotBeKeptStay();
    void pickedFilesNeverChange_data();
    void pickedFilesNeverChange();
    void importRefusesAFileBeingWritten();
    void staleTemporaryFilesAreRemoved();
    void completeImport();
    void importPickingTheDatabaseItself();
    void importWhileAnotherConnectionHoldsTheDatabase();
    void largeCopyShowsProgress();
    void largeImportShowsProgress();
    void folderButtonOpensBackupFolder();
    void mainWindowOpensAFreshWindowPerClick();
    void escapeClosesTheWindow();

private:
    // Plain joining works because ExeFolder() ends in a slash, which init() checks.
    QString exeFile(const QString& name) const { return TFormBackup::ExeFolder() + name; }
    QString database() const { return exeFile("database.sqlite"); }
    void cleanExeFolder();
    // Both settings files in the current folder.
    void writeSettings(const QString& library = QStringLiteral("libsqlite3.so.0"));
    TFormBackup* openWindow();
    // Arms the file dialog's answer: pick path, remember the filters the dialog offered.
    void pick(const QString& path);
    void clickAndWait(const char* button);
    // Hidden files are listed too, so a temporary file with a leading dot that was left behind
    // makes the comparison fail. Folders are not listed, so the kept markers beside a safety copy
    // do not count. The order is by name.
    QStringList backupFiles() const { return QDir(m_folder->file("backup")).entryList(QDir::Files | QDir::Hidden); }
    QString logText() const;

    // These three are made anew by init() and dropped by cleanup(). The windows belong to m_owner,
    // and m_form is a guarded pointer that turns null once its window is deleted.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ModalAnswerer> m_answers;
    std::unique_ptr<QWidget> m_owner;
    QPointer<TFormBackup> m_form;
    // The filters as the file dialog was given them, pattern included. The callback armed by
    // pick() fills both lists while the dialog is open.
    QStringList m_filters;
    QStringList m_shownFilters; // as the dialog's filter list shows them
};

void TestBackupWindow::cleanExeFolder()
{
    // The side files go with the database: SQLite would apply a journal or log left by one test to
    // the next test's database of the same name.
    for (const char* name :
         { "database.sqlite", "database.sqlite-journal", "database.sqlite-wal", "database.sqlite-shm", "vka", "vkz" }) {
        // A test may put a folder where a marker goes.
        if (QFileInfo(exeFile(name)).isDir()) {
            QDir(exeFile(name)).removeRecursively();
        }
        // A missing file only makes remove() return false, so the list need not match what a test
        // created.
        QFile::remove(exeFile(name));
    }
}

void TestBackupWindow::init()
{
    // Comes before the first deletion: cleanExeFolder() removes a database.sqlite from the
    // executable's folder, so the test must be running from its private copy and not from a folder
    // where that file could matter.
    QVERIFY2(TFormBackup::ExeFolder().endsWith("/backup-window/"), qPrintable(TFormBackup::ExeFolder()));
    cleanExeFolder();
    m_folder = std::make_unique<TestFolder>();
    QVERIFY(m_folder->isValid());
    // With two distinct folders a test can tell whether the tool wrote beside the executable or in
    // the current folder.
    QVERIFY(QDir::currentPath() != QFileInfo(TFormBackup::ExeFolder()).absolutePath());
    m_answers = std::make_unique<ModalAnswerer>();
    m_owner = std::make_unique<QWidget>();
    m_filters.clear();
    m_shownFilters.clear();
}

void TestBackupWindow::cleanup()
{
    if (m_answers) {
        // A box that no test armed an answer for fails the test here, with the box's text as the
        // message. The pointer is null after the tests that answer boxes through ProgressWatcher.
        QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->unexpected().value(0).text));
    }
    // The windows go first, while the helper that answers boxes and the current folder still
    // exist; the folder goes after both.
    m_owner.reset();
    m_answers.reset();
    m_folder.reset();
    cleanExeFolder();
}

void TestBackupWindow::writeSettings(const QString& library)
{
    // Two separate files are needed for an import: the voting program's own settings and those of
    // this tool. importCheckConnectionFails() takes away one at a time and expects a different
    // message for each.
    QVERIFY(m_folder->write("config/Tulm.config", "<Tulm/>"));
    QFile own(TFilesReadXml::SettingsFileName());
    QVERIFY2(own.open(QIODevice::WriteOnly), qPrintable(TFilesReadXml::SettingsFileName()));
    own.write(settingsXml("sqlite-3", library));
}

TFormBackup* TestBackupWindow::openWindow()
{
    // New() hands back a reference to a more general type; the cast gives access to the members
    // the tests look at. The window is shown without a modal run, so the test gets control back at
    // once and can click.
    m_form = dynamic_cast<TFormBackup*>(&TFormBackup::New(m_owner.get()));
    m_form->show();
    return m_form;
}

void TestBackupWindow::pick(const QString& path)
{
    // Only the file dialog fits: the window itself is briefly the active modal widget between the
    // question box and the file dialog, and must not take this answer.
    const auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    // The callback runs long after pick() has returned, when the dialog appears, so it keeps its
    // own copy of the path.
    m_answers->then(isFileDialog, [this, path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        m_filters = dialog->nameFilters();
        // The list box in the dialog is read item by item, because what it displays can differ
        // from the filters it was given: completeImport() expects the pattern in one list and not
        // in the other.
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i) {
                m_shownFilters << types->itemText(i);
            }
        }
        ModalAnswerer::typeFileName(dialog, path);
    });
}

void TestBackupWindow::clickAndWait(const char* button)
{
    // QVERIFY leaves this helper when no button has the name, which turns a renamed button into a
    // failure instead of a null pointer.
    auto* b = m_form->findChild<QPushButton*>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    // The handler runs its boxes inside the click; every armed answer must have been used.
    QTRY_COMPARE(m_answers->pending(), 0);
}

QString TestBackupWindow::logText() const
{
    QString text;
    // Reads every log in the current folder, so a test need not know the log's name. No log at all
    // gives an empty string.
    for (const QString& name : QDir::current().entryList({ "*.log" }, QDir::Files)) {
        text += QString::fromUtf8(m_folder->read(name));
    }
    return text;
}

void TestBackupWindow::layoutAndBackupFolder()
{
    QVERIFY(!QFileInfo::exists(m_folder->file("backup")));
    TFormBackup* form = openWindow();
    // The window creates the folder on opening, before any button is used, and in the current
    // folder.
    QVERIFY(QFileInfo(m_folder->file("backup")).isDir());
    QVERIFY(!QFileInfo::exists(exeFile("backup")) || QFileInfo(exeFile("backup")).isDir());

    QCOMPARE(form->windowTitle(), QStringLiteral("Backup da Vavo Dizoviz"));
    QCOMPARE(form->size(), QSize(TFormBackup::DesignedWidth, TFormBackup::DesignedHeight));
    QCOMPARE(form->parentWidget(), m_owner.get());
    QCOMPARE(form->findChild<QLabel*>("Label11")->text(), QStringLiteral("Backup da Vavo Dizoviz"));
    QVERIFY(form->findChild<QLabel*>("Label11")->font().bold());
    QCOMPARE(form->findChild<TShape*>("Shape1")->height(), 1);
    // Places on Panel1 of the heading and its rule, as designed.
    QCOMPARE(form->findChild<QLabel*>("Label11")->mapTo(form->Panel1(), QPoint(0, 0)), QPoint(30, 1));
    QCOMPARE(form->findChild<QLabel*>("Label11")->size(), QSize(260, 33));
    QCOMPARE(form->findChild<TShape*>("Shape1")->mapTo(form->Panel1(), QPoint(0, 0)), QPoint(32, 48));
    QCOMPARE(form->LabelRodape()->width(), 452);
    QCOMPARE(form->LabelRodape()->text(), TFormPadrao::FooterText());

    // Places on Panel1, as designed.
    struct Button
    {
        const char* name;
        const char* caption;
        QPoint place;
    };
    for (const Button& b :
         { Button { "BitBtnImportar", "Importar", { 160, 64 } }, Button { "BitBtnExportar", "Exportar", { 160, 104 } },
           Button { "BitBtnPastaBackup", "Pasta Backup", { 160, 144 } } }) {
        auto* button = form->findChild<QPushButton*>(b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.caption));
        QCOMPARE(button->size(), QSize(131, 30));
        // mapTo() gives the position relative to Panel1 however many widgets lie between, so the
        // designed coordinates hold even if a button sits in a nested container.
        QCOMPARE(button->mapTo(form->Panel1(), QPoint(0, 0)), b.place);
    }
    // Asks a fresh dialog for its filters without running it. The pattern must be there for the
    // dialog to filter by it, though the user sees the description alone.
    QCOMPARE(form->NewOpenDialog()->nameFilters(), QStringList { "Arquivo de banco de dados (*.sqlite)" });
    QCOMPARE(form->findChild<QObject*>("ZConnection1") != nullptr, true);
    QCOMPARE(form->findChild<QObject*>("ZQuery1") != nullptr, true);
}

void TestBackupWindow::stampFromDateAndTime()
{
    // Day, month, year, hour and minute, each padded with zeros: 7 March 2026 at 9:05:59 gives 07,
    // 03, 2026, 09, 05. The seconds are dropped and not rounded, so all stamps of one minute are
    // equal.
    QCOMPARE(TFormBackup::BackupStamp(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59))), QStringLiteral("070320260905"));
    QCOMPARE(TFormBackup::BackupStamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0))),
             QStringLiteral("311220262359"));
}

void TestBackupWindow::exportTwiceInOneMinute()
{
    // Both exports must fall in one minute.
    while (QTime::currentTime().second() > 50) {
        // Waits until the next minute has begun when fewer than ten seconds are left. Otherwise
        // the two stamps could differ and there would be two files instead of one.
        QTest::qWait(500);
    }
    QVERIFY(makeElectionDb(database(), "PRIMEIRA", 10));
    openWindow();

    // Both answers are armed before the click, in the order the boxes come: the question, then the
    // closing message. The click itself returns only when the handler is done with its boxes.
    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    clickAndWait("BitBtnExportar");
    const QString name = "expo-" + TFormBackup::BackupStamp() + "-database.sqlite";
    QCOMPARE(backupFiles(), QStringList { name });
    QCOMPARE(describeDb(m_folder->file("backup/" + name)), QStringLiteral("PRIMEIRA 10 ok"));

    // Same window, same minute, other content. The name is therefore the same, and the file must
    // hold the later election, complete, and not stand beside the first.
    QVERIFY(makeElectionDb(database(), "SEGUNDA", 20));
    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    clickAndWait("BitBtnExportar");

    QCOMPARE(backupFiles(), QStringList { name });
    QCOMPARE(describeDb(m_folder->file("backup/" + name)), QStringLiteral("SEGUNDA 20 ok"));
    const auto& seen = m_answers->seen();
    // Two boxes for each export. Only the first pair is compared in full.
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0].text, exportQuestion());
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QCOMPARE(seen[1].text, QStringLiteral("Backup foi salvo!"));
    QCOMPARE(seen[1].icon, QMessageBox::Information);
    QVERIFY(m_form->isVisible());
}

void TestBackupWindow::exportWithoutDatabase_data()
{
    QTest::addColumn<bool>("logBlocked");
    QTest::newRow("logged") << false;
    // A folder where the log file should be: the box tells both the failure and why it is not logged.
    QTest::newRow("log cannot be written") << true;
}

void TestBackupWindow::exportWithoutDatabase()
{
    QFETCH(bool, logBlocked);
    if (logBlocked) {
        // A folder with the log's name cannot be opened as a file, not even by root, so this
        // blocks the log without touching permissions.
        QVERIFY(QDir().mkdir(TFilesDFUtils::New()->GetExeName() + QStringLiteral(".log")));
    }
    openWindow();
    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    clickAndWait("BitBtnExportar");

    QCOMPARE(m_answers->seen().size(), 2);
    const SeenBox error = m_answers->seen()[1];
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains("database.sqlite") && error.text.contains("não foi encontrado"),
             qPrintable(error.text));
    QCOMPARE(backupFiles(), QStringList());
    if (logBlocked) {
        // The reason for the missing log is a paragraph of its own after the actual error, so the
        // user still reads first what went wrong.
        QVERIFY2(error.text.contains("\n\nNão foi possível gravar no arquivo de log"), qPrintable(error.text));
    } else {
        QVERIFY2(!error.text.contains("arquivo de log"), qPrintable(error.text));
        QVERIFY2(logText().contains("não foi encontrado"), qPrintable(logText()));
    }
    QVERIFY(m_form->isVisible());
}

// A log that cannot be written: the box still tells what failed, and that it could not be logged.
void TestBackupWindow::exportWithoutDatabaseAndLogBlocked()
{
    // Here the log's name is written out instead of being asked from the tool, so this test also
    // ties the log to the program's name and the current folder.
    QVERIFY(QDir().mkpath(QStringLiteral("TestBackupWindow.log")));
    openWindow();
    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    clickAndWait("BitBtnExportar");

    QCOMPARE(m_answers->seen().size(), 2);
    const SeenBox error = m_answers->seen()[1];
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains("não foi encontrado"), qPrintable(error.text));
    QVERIFY2(error.text.contains(QStringLiteral("Não foi possível gravar no arquivo de log")), qPrintable(error.text));
}

void TestBackupWindow::exportAfterBackupFolderWasDeleted()
{
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    openWindow();
    // Removes the folder the window made when it opened. The export must create it again instead
    // of relying on that.
    QVERIFY(QDir(m_folder->file("backup")).removeRecursively());

    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    clickAndWait("BitBtnExportar");

    // value() gives an empty record when there was no second box, so the test fails on the
    // comparison instead of reading past the end of the list.
    QCOMPARE(m_answers->seen().value(1).text, QStringLiteral("Backup foi salvo!"));
    QCOMPARE(backupFiles(), QStringList { "expo-" + TFormBackup::BackupStamp() + "-database.sqlite" });
}

void TestBackupWindow::nothingHappensWithoutConsent_data()
{
    // The button's object name is kept as bytes because clickAndWait() takes a C string.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("cancelDialog");
    QTest::newRow("export answered No") << QByteArray("BitBtnExportar") << false;
    QTest::newRow("import answered No") << QByteArray("BitBtnImportar") << false;
    QTest::newRow("import dialog cancelled") << QByteArray("BitBtnImportar") << true;
}

void TestBackupWindow::nothingHappensWithoutConsent()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, cancelDialog);
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("novo.sqlite"), "NOVO", 5));
    openWindow();

    if (cancelDialog) {
        // Consent to the question is not enough: the second answer cancels the file dialog, and
        // nothing may have been done by then either.
        m_answers->press(QMessageBox::Yes).reject();
    } else {
        m_answers->press(QMessageBox::No);
    }
    clickAndWait(button.constData());

    QCOMPARE(m_answers->seen().size(), cancelDialog ? 2 : 1);
    QCOMPARE(backupFiles(), QStringList());
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    QVERIFY(m_form->isVisible());
    // No path is remembered when the dialog was cancelled or never opened.
    QCOMPARE(m_form->PickedPath(), QString());
}

void TestBackupWindow::importCheckConnectionFails_data()
{
    QTest::addColumn<QByteArray>("broken");
    QTest::addColumn<QString>("message");
    // Each row breaks one thing the connection check needs, and the message must name that very
    // thing.
    QTest::newRow("no voting program settings") << QByteArray("Tulm.config") << "Arquivo não encontrado";
    // Said the way the actions say it, with how to write the file.
    QTest::newRow("no own settings") << QByteArray("own") << "Arquivo de configuração para conexão com o banco de dados "
                                                             "não encontrado!";
    QTest::newRow("client library missing") << QByteArray("library") << "/nao/existe/libsqlite3.so";
}

void TestBackupWindow::importCheckConnectionFails()
{
    QFETCH(QByteArray, broken);
    QFETCH(QString, message);
    // For the "library" row the settings are complete but name a client library that does not
    // exist; the other two rows start from working settings and lose one file.
    writeSettings(broken == "library" ? QStringLiteral("/nao/existe/libsqlite3.so")
                                      : QStringLiteral("libsqlite3.so.0"));
    if (broken == "Tulm.config") {
        QVERIFY(QFile::remove(m_folder->file("config/Tulm.config")));
    } else if (broken == "own") {
        QVERIFY(QFile::remove(TFilesReadXml::SettingsFileName()));
    }
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->seen().value(0).text, importQuestion());
    // The record holds every modal window in order: 0 is the question, 1 the file dialog, 2 the
    // report. The other import tests that open the window directly count in the same way.
    const SeenBox error = m_answers->seen().value(2);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(message), qPrintable(error.text));
    QCOMPARE(backupFiles(), QStringList());
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    QVERIFY(m_form->isVisible());
    // The picked file is remembered once it was picked.
    QCOMPARE(m_form->PickedPath(), m_folder->file("escolha/novo.sqlite"));
    // The folder is kept with its closing slash, so path and name can be joined as they are.
    QCOMPARE(m_form->PickedFolder(), m_folder->file("escolha") + "/");
    QCOMPARE(m_form->PickedName(), QStringLiteral("novo.sqlite"));
}

void TestBackupWindow::unwritableBackupFolder_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("export") << QByteArray("BitBtnExportar");
    QTest::newRow("import stops before replacing") << QByteArray("BitBtnImportar");
}

void TestBackupWindow::unwritableBackupFolder()
{
    QFETCH(QByteArray, button);
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao"));
    openWindow();
    const QString backup = m_folder->file("backup");
    // Has to come after openWindow(), which creates the folder that is locked here.
    if (!lockFolder(backup)) {
        // Undone before leaving in any case, since lockFolder() may have changed the mode and the
        // temporary folder must remain deletable.
        unlockFolder(backup);
        // A skipped test is easily overlooked in an automatic run, so there the missing ability
        // counts as a failure.
        if (qEnvironmentVariable("CI") == QLatin1String("true")) {
            QFAIL("a folder cannot be made unwritable here");
        }
        QSKIP("a folder cannot be made unwritable here (root without chattr)");
    }

    m_answers->press(QMessageBox::Yes);
    if (button == "BitBtnImportar") {
        pick(m_folder->file("escolha/novo.sqlite"));
    }
    m_answers->press(QMessageBox::Ok);
    clickAndWait(button.constData());
    // Unlocked before the first check, because a failing check leaves the function at once and
    // would leave a folder behind that cannot be removed.
    unlockFolder(backup);

    const SeenBox error = m_answers->seen().last();
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(QDir::toNativeSeparators(backup)), qPrintable(error.text));
    QCOMPARE(backupFiles(), QStringList());
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    // A tally text lies beside the picked file, so a marker would appear if the import went on
    // past the safety copy that it could not write.
    QVERIFY(!QFile::exists(exeFile("vka")));
    QVERIFY(!logText().isEmpty());
    QVERIFY(m_form->isVisible());
}

void TestBackupWindow::importRefusesFile_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("not SQLite") << QByteArray("text");
    QTest::newRow("without sistema") << QByteArray("nosistema");
}

void TestBackupWindow::importRefusesFile()
{
    QFETCH(QByteArray, kind);
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    // This also creates the folder "escolha", which the database opened below needs: SQLite
    // creates a missing file but not a missing folder.
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao"));
    const QString picked = m_folder->file("escolha/outro.sqlite");
    if (kind == "text") {
        // 15 bytes repeated 200 times make 3000, well over the 100 bytes of an SQLite header, so
        // the file is refused for its content and not for being too short.
        QVERIFY(m_folder->write("escolha/outro.sqlite", QByteArray("RA;NOME;TURMA\r\n").repeated(200)));
    } else {
        // A proper database that lacks only the table the check reads. The connection closes at
        // the end of this block, before the file's bytes are taken for comparison.
        TestDb db(picked);
        QVERIFY(db.exec("create table eleitores (RA text, VOTOU text)"));
    }
    const QByteArray pickedBefore = m_folder->read("escolha/outro.sqlite");
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(picked);
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->seen().size(), 3);
    const SeenBox error = m_answers->seen()[2];
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(kind == "text" ? "not a database" : "no such table: sistema"), qPrintable(error.text));
    // Refused before anything was copied.
    QCOMPARE(backupFiles(), QStringList());
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    QVERIFY(!QFile::exists(exeFile("vka")));
    QCOMPARE(m_folder->read("escolha/outro.sqlite"), pickedBefore);
    if (kind == "nosistema") {
        // A database the engine opens but the check refuses ends the import and closes the window.
        QTRY_VERIFY(!m_form->isVisible());
    }
}

void TestBackupWindow::importWithoutTextFiles()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    {
        // A marker from an earlier import, in a scope of its own so that the file is flushed and
        // closed before the import runs.
        QFile vka(exeFile("vka"));
        QVERIFY(vka.open(QIODevice::WriteOnly));
        vka.write("apuracao anterior");
    }
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->seen().value(2).text, QStringLiteral("Backup foi carregado"));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));
    // No text beside the picked file means the markers are left alone: the old "vka" keeps its
    // content and no "vkz" is created. Restoring a safety copy is different, as
    // undoBringsTheMarkersBack() shows.
    QCOMPARE(fileBytes(exeFile("vka")), QByteArray("apuracao anterior"));
    QVERIFY(!QFile::exists(exeFile("vkz")));
    QTRY_VERIFY(!m_form->isVisible());
}

// The tally text is there but its marker cannot be written (a folder holds the name): the database is
// loaded, the user reads which copy failed and never "Backup foi carregado", and the other marker is
// still copied.
void TestBackupWindow::importMarkerCopyFails()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao nova"));
    QVERIFY(m_folder->write("escolha/Zeresima.txt", "zeresima nova"));
    QVERIFY(QDir().mkpath(exeFile("vka")));
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->pending(), 0);
    QCOMPARE(m_answers->seen().size(), 3);
    const SeenBox report = m_answers->seen()[2];
    // The report must be an error although the database was replaced, because the user has to
    // learn that the election and its markers no longer belong together.
    QCOMPARE(report.icon, QMessageBox::Critical);
    QVERIFY2(report.text.contains("Apuracao.txt") && report.text.contains("vka"), qPrintable(report.text));
    QVERIFY2(!report.text.contains("Backup foi carregado"), qPrintable(report.text));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));
    QVERIFY(QFileInfo(exeFile("vka")).isDir());
    QVERIFY2(logText().contains("vka"), qPrintable(logText()));
    QCOMPARE(fileBytes(exeFile("vkz")), QByteArray("zeresima nova"));
}

// A marker text far larger than any the voting program writes (here sparse, 1 GB) is refused
// before anything is copied: no safety copy, no new database, no marker.
void TestBackupWindow::importRefusesOversizedMarker_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("size");
    // The cast comes before the shift so that it is done in 64 bits. This row is far beyond the
    // limit of 1073741823 or any smaller one, while the next row stands exactly one byte over the
    // declared maximum.
    QTest::newRow("tally text 1 GB") << "Apuracao.txt" << (qint64(1) << 30);
    QTest::newRow("zero count text one byte over") << "Zeresima.txt" << ElectionImport::MaxMarkerBytes + 1;
}

void TestBackupWindow::importRefusesOversizedMarker()
{
    QFETCH(QString, text);
    QFETCH(qint64, size);
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao"));
    QVERIFY(m_folder->write("escolha/Zeresima.txt", "zeresima"));
    // Grows one of the two texts with zero bytes that take no disk space. The other stays small
    // and acceptable, yet it must not be copied either.
    QVERIFY(QFile::resize(m_folder->file("escolha/" + text), size));
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    const SeenBox error = m_answers->seen().value(2);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(text) && error.text.contains("grande demais"), qPrintable(error.text));
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    QCOMPARE(backupFiles(), QStringList());
    QVERIFY(!QFile::exists(exeFile("vka")));
    QVERIFY(!QFile::exists(exeFile("vkz")));
    QVERIFY(m_form->isVisible());
}

// Two imports in one minute keep both safety copies; the quickest undo of an import, picking the
// safety copy it just made, brings the old election back and keeps it in the backup folder too.
void TestBackupWindow::importTwiceInOneMinute_data()
{
    QTest::addColumn<bool>("undo");
    QTest::newRow("second import picks the first safety copy") << true;
    QTest::newRow("two other files") << false;
}

void TestBackupWindow::importTwiceInOneMinute()
{
    QFETCH(bool, undo);
    // Waits for a new minute when fewer than fifteen seconds are left, since two whole imports
    // must share one stamp for their names to collide.
    while (QTime::currentTime().second() > 45) {
        QTest::qWait(500);
    }
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(makeElectionDb(m_folder->file("escolha/outro.sqlite"), "OUTRO", 7));
    // The expected names are worked out before the imports. The first takes the plain name; the
    // second finds it taken and gets "-2" after the stamp, where an export in the same minute
    // would have replaced the file.
    const QString first = TFormBackup::BackupStamp() + "-backup.sqlite";
    const QString second = TFormBackup::BackupStamp() + "-2-backup.sqlite";

    openWindow();
    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));

    // Empties the record too, so the positions below count from the second import's question
    // again.
    m_answers->clear();
    // The first import closed its window, so the second runs in a new one and m_form now points to
    // that.
    openWindow();
    m_answers->press(QMessageBox::Yes);
    pick(undo ? m_folder->file("backup/" + first) : m_folder->file("escolha/outro.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->seen().value(2).text, QStringLiteral("Backup foi carregado"));
    // After the first import the database holds NOVO and the first safety copy ATUAL. Picking that
    // copy brings ATUAL back, and the second safety copy receives NOVO. With another file picked,
    // only the database's content differs, not the copies.
    QCOMPARE(describeDb(database()), undo ? QStringLiteral("ATUAL 10 ok") : QStringLiteral("OUTRO 7 ok"));
    QCOMPARE(backupFiles(), (QStringList { second, first })); // by name: "2" before "b"
    QCOMPARE(describeDb(m_folder->file("backup/" + first)), QStringLiteral("ATUAL 10 ok"));
    QCOMPARE(describeDb(m_folder->file("backup/" + second)), QStringLiteral("NOVO 5 ok"));
}

// Importing the safety copy an import just made brings back the markers that import replaced, and
// takes away the ones it added; importing the next safety copy brings the new ones back again.
void TestBackupWindow::undoBringsTheMarkersBack_data()
{
    QTest::addColumn<QByteArray>("tally"); // vka before the first import; empty: none
    QTest::addColumn<QByteArray>("zeroCount");
    QTest::newRow("both markers") << QByteArray("apuracao antiga") << QByteArray("zeresima antiga");
    QTest::newRow("no marker") << QByteArray() << QByteArray();
    QTest::newRow("zero count only") << QByteArray() << QByteArray("zeresima antiga");
}

void TestBackupWindow::undoBringsTheMarkersBack()
{
    QFETCH(QByteArray, tally);
    QFETCH(QByteArray, zeroCount);
    // An empty value in the data means "no such marker": nothing is written and the step counts as
    // done.
    const auto putOrNot = [](const char* name, const QByteArray& bytes) {
        return bytes.isEmpty() || putMarker(name, bytes);
    };
    // Gives an empty array for a missing marker, so the result can be compared directly with the
    // data column, where empty means none.
    const auto markerOrNone = [this](const char* name) {
        return QFile::exists(exeFile(name)) ? fileBytes(exeFile(name)) : QByteArray();
    };
    // One complete import through a new window. The record is cleared first so that position 2 is
    // this import's report.
    const auto import = [this](const QString& path) {
        m_answers->clear();
        openWindow();
        m_answers->press(QMessageBox::Yes);
        pick(path);
        m_answers->press(QMessageBox::Ok);
        clickAndWait("BitBtnImportar");
        QCOMPARE(m_answers->seen().value(2).text, QStringLiteral("Backup foi carregado"));
    };
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    // The old markers must be in place before the first import, which is the one that moves them
    // out of the way.
    QVERIFY(putOrNot("vka", tally) && putOrNot("vkz", zeroCount));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao nova"));
    QVERIFY(m_folder->write("escolha/Zeresima.txt", "zeresima nova"));

    import(m_folder->file("escolha/novo.sqlite"));
    QCOMPARE(markerOrNone("vka"), QByteArray("apuracao nova"));
    QCOMPARE(markerOrNone("vkz"), QByteArray("zeresima nova"));
    QCOMPARE(backupFiles().size(), 1);
    const QString undo = m_folder->file("backup/" + backupFiles().constFirst());
    const QString kept = ElectionImport::KeptMarkersFolder(undo);
    // The folder is named after its safety copy: "010120260000-backup.sqlite" goes with
    // "010120260000-backup-marcadores". That name is the only link between the two.
    QCOMPARE(QFileInfo(kept).fileName(), QFileInfo(undo).completeBaseName() + "-marcadores");
    // Holds exactly the markers that existed: two, none or one for the three rows. The folder is
    // there even when empty; the undo of the "no marker" row must take the new markers away, not
    // leave them alone.
    QCOMPARE(QDir(kept).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
             int(!tally.isEmpty()) + int(!zeroCount.isEmpty()));

    import(undo);
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    // For an empty value this checks that the marker the import added is gone again.
    QCOMPARE(markerOrNone("vka"), tally);
    QCOMPARE(markerOrNone("vkz"), zeroCount);

    // The undo made a safety copy of its own, with the new markers beside it: a redo.
    QStringList copies = backupFiles();
    QCOMPARE(copies.size(), 2);
    // Of the two copies, the one that is not the first is the one the undo made, so this works
    // whatever the names are.
    copies.removeOne(QFileInfo(undo).fileName());
    import(m_folder->file("backup/" + copies.constFirst()));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));
    QCOMPARE(markerOrNone("vka"), QByteArray("apuracao nova"));
    QCOMPARE(markerOrNone("vkz"), QByteArray("zeresima nova"));
    // Nothing but safety copies and their kept markers in the backup folder.
    for (const QString& copy : backupFiles()) {
        QVERIFY2(QFileInfo(ElectionImport::KeptMarkersFolder(m_folder->file("backup/" + copy))).isDir(),
                 qPrintable(copy));
    }
    // One folder for each of the three imports: the first, the undo and the redo. A temporary
    // folder left over would raise the count, as hidden ones are listed too.
    QCOMPARE(QDir(m_folder->file("backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

// The markers an import would replace cannot be kept beside its safety copy (a folder of the user's
// holds the name): the database is loaded, the markers stay as they were, and the user reads why and
// what to do, never "Backup foi carregado".
void TestBackupWindow::markersThatCannotBeKeptStay()
{
    // The folder that blocks the import is created under a name containing the current minute, so
    // the import must still fall in that minute.
    while (QTime::currentTime().second() > 45) {
        QTest::qWait(500);
    }
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(putMarker("vka", "apuracao antiga"));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    QVERIFY(m_folder->write("escolha/Apuracao.txt", "apuracao nova"));
    QVERIFY(m_folder->write("escolha/Zeresima.txt", "zeresima nova"));
    const QString taken
        = ElectionImport::KeptMarkersFolder(m_folder->file("backup/" + TFormBackup::BackupStamp() + "-backup.sqlite"));
    // Writing a file into it is what creates the folder. The path is made relative because write()
    // takes names below the test folder.
    QVERIFY(m_folder->write(QDir(m_folder->path()).relativeFilePath(taken) + "/do-usuario.txt", "do usuario"));
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    const SeenBox report = m_answers->seen().value(2);
    QCOMPARE(report.icon, QMessageBox::Critical);
    QVERIFY2(report.text.contains("não foram trocados") && report.text.contains("importe o arquivo de novo"),
             qPrintable(report.text));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));
    // Neither marker may change: the old one cannot be kept, so it is not replaced, and the one
    // that had no predecessor is not added alone.
    QCOMPARE(fileBytes(exeFile("vka")), QByteArray("apuracao antiga"));
    QVERIFY(!QFile::exists(exeFile("vkz")));
    QCOMPARE(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList { "do-usuario.txt" });
    // No half-made folder left beside the copies.
    QCOMPARE(QDir(m_folder->file("backup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList { QFileInfo(taken).fileName() });
}

namespace {
    // Every entry of a folder with a digest of its bytes: what "unchanged" means for the user's files.
    QMap<QString, QByteArray> folderContent(const QString& folder)
    {
        // A map sorted by name, so two snapshots are equal whatever order the folder is listed in.
        // A file that was added, removed or renamed changes the keys, and a changed byte changes
        // the digest.
        QMap<QString, QByteArray> content;
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            // Stands for an entry that is not a file or cannot be read, and so differs from any
            // digest of 32 bytes.
            QByteArray digest("<>");
            QFile file(entry.absoluteFilePath());
            if (entry.isFile() && file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                digest = hash.result();
            }
            content.insert(entry.fileName(), digest);
        }
        return content;
    }

    void patch(const QString& path, qint64 offset, const QByteArray& bytes)
    {
        // Opened for reading and writing because opening for writing alone would empty the file;
        // only the given bytes are replaced.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(offset));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // The pages a database file says it has live in bytes 28 to 31 of its header.
    QByteArray bigEndian(quint32 value)
    {
        // Highest byte first, as SQLite stores its header numbers: 65536 becomes 0, 1, 0, 0.
        const char bytes[] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
        return QByteArray(bytes, 4);
    }
} // namespace

// The picked file and its folder stay as they were, byte for byte, whether the import completes
// or is refused; a file that is no whole database is refused with the election unchanged, and the
// election database keeps its own journal mode.
void TestBackupWindow::pickedFilesNeverChange_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("expected"); // the election database after the import
    QTest::addColumn<QString>("journalMode"); // the election database's, before and after
    QTest::newRow("plain file") << QByteArray("plain") << "NOVO 5 ok"
                                << "delete";
    QTest::newRow("plain file into a WAL database") << QByteArray("plain") << "NOVO 5 ok"
                                                    << "wal";
    QTest::newRow("WAL file with its log beside it") << QByteArray("wal") << "NOVO 8 ok"
                                                     << "delete";
    QTest::newRow("foreign hot journal beside it") << QByteArray("journal") << "ATUAL 10 ok"
                                                   << "delete";
    QTest::newRow("damaged page") << QByteArray("damaged") << "ATUAL 10 ok"
                                  << "delete";
    QTest::newRow("header claims 256 MB") << QByteArray("inflated") << "ATUAL 10 ok"
                                          << "delete";
    QTest::newRow("sparse file of 256 MB as its header claims") << QByteArray("sparse") << "ATUAL 10 ok"
                                                                << "delete";
}

void TestBackupWindow::pickedFilesNeverChange()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, expected);
    QFETCH(QString, journalMode);
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    {
        TestDb db(database());
        QCOMPARE(db.value("pragma journal_mode=" + journalMode), journalMode);
    }
    const QString folder = m_folder->file("pendrive");
    const QString picked = folder + "/eleicao.sqlite";
    // Besides creating the folder, this text would become a marker if a refused file got too far.
    QVERIFY(m_folder->write("pendrive/Apuracao.txt", "apuracao"));
    if (kind == "wal") {
        // The log holds committed rows that the main file lacks yet: copied while the writer is open.
        const QString source = m_folder->file("fonte/eleicao.sqlite");
        QVERIFY(makeElectionDb(source, "NOVO", 5));
        // Must stay open while both files are copied: when the last connection closes, SQLite
        // moves the log into the main file and deletes it. Automatic checkpoints are off for the
        // same reason. Five rows in the main file and three in the log give the eight that are
        // expected.
        TestDb writer(source);
        QVERIFY(writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0;"
                            "insert into fotos_eleitores select ID + 100, RA, FOTO from fotos_eleitores limit 3"));
        QVERIFY(QFile::copy(source, picked));
        QVERIFY(QFile::copy(source + "-wal", picked + "-wal"));
    } else if (kind == "journal") {
        // A journal of another database, left hot: it would write that database's pages here.
        QVERIFY(makeElectionDb(picked, "NOVO", 5));
        const QString other = m_folder->file("fonte/outro.sqlite");
        QVERIFY(QDir().mkpath(m_folder->file("fonte")));
        TestDb writer(other);
        // The transaction stays open so that the journal is on disk with pages in it. With
        // synchronous off SQLite writes the journal's header complete from the start instead of
        // finishing it at a sync, so the copy counts as one to be played back.
        QVERIFY(writer.exec("pragma synchronous=off; create table x (a); create table y (b);"
                            "insert into x values (1); begin; create table z (c); insert into y values (2);"
                            "insert into x select a + 1 from x;"));
        QVERIFY(QFile::copy(other + "-journal", picked + "-journal"));
        // Only after the copy was taken: ending the transaction removes the journal here, but not
        // its copy beside the picked file.
        QVERIFY(writer.exec("rollback"));
    } else {
        QVERIFY(makeElectionDb(picked, "NOVO", kind == "damaged" ? 400 : 5));
        if (kind == "damaged") {
            // The b-tree page at the root of the photos: its header and first cells overwritten.
            int root = 0;
            {
                TestDb db(picked);
                root = db.value("select rootpage from sqlite_master where name = 'fotos_eleitores'").toInt();
            }
            // Page 1 belongs to the schema table, so any other table's root is higher; 0 would
            // mean that the name was not found.
            QVERIFY(root > 1);
            // Pages are numbered from 1 and are 4096 bytes here, so page 3 would start at byte
            // 8192. The header of the file stays whole, and the damage shows only when the table's
            // own pages are checked.
            patch(picked, qint64(root - 1) * 4096, QByteArray(512, '\xA5'));
        } else if (kind == "inflated" || kind == "sparse") {
            // Claims 65536 pages of 4096 bytes, which is 256 MB. In the first case the file is far
            // shorter than that; in the second it really has the size, but the added pages hold
            // only zeros.
            patch(picked, 28, bigEndian(256 * 1024 * 1024 / 4096));
            if (kind == "sparse") {
                QVERIFY(QFile::resize(picked, 256 * 1024 * 1024));
            }
        }
    }
    // Taken when the folder is complete and before the window opens, so whatever differs later was
    // done by the import.
    const auto before = folderContent(folder);
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(picked);
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    // The expected content decides which ending is due: NOVO means that the file was taken, ATUAL
    // that it was refused.
    const bool imported = expected.startsWith("NOVO");
    const SeenBox outcome = m_answers->seen().value(2);
    QCOMPARE(outcome.icon, imported ? QMessageBox::Information : QMessageBox::Critical);
    if (!imported) {
        // The message must name the file the user picked and not a copy the tool may have worked
        // on.
        QVERIFY2(outcome.text.contains("eleicao.sqlite"), qPrintable(outcome.text));
        QVERIFY(!QFile::exists(exeFile("vka")));
        QCOMPARE(backupFiles(), QStringList());
    }
    QCOMPARE(folderContent(folder), before);
    QCOMPARE(describeDb(database()), expected);
    // The election database must stay small, also when the picked file claims or has 256 MB.
    QVERIFY(QFileInfo(database()).size() < 1024 * 1024);
    // Opened last, by a connection of its own, to read the mode the file has after the import.
    TestDb db(database());
    QCOMPARE(db.value("pragma journal_mode"), journalMode);
}

// A picked file that another program is writing: the user reads which file and what to do.
void TestBackupWindow::importRefusesAFileBeingWritten()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    const QString picked = m_folder->file("escolha/novo.sqlite");
    QVERIFY(makeElectionDb(picked, "NOVO", 5));
    // Another program, in a transaction of its own: the lock of this process would not count.
    QProcess writer;
    writer.start("sqlite3", { picked });
    QVERIFY2(writer.waitForStarted(), "the sqlite3 command line is needed");
    // The exclusive lock is taken at once and held, as the transaction is not ended. The select at
    // the end prints a word when the lines before it have been carried out; its arrival is the
    // sign that the file is locked.
    writer.write("begin exclusive;\ninsert into fotos_eleitores select ID + 100, RA, FOTO from fotos_eleitores;\nselect 'pronto';\n");
    QVERIFY(writer.waitForReadyRead(10000));
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(picked);
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");
    // Sent after the import was refused, so the lock lasted through all of it. The process is
    // waited for before any check can leave the function.
    writer.write("rollback;\n.quit\n");
    writer.closeWriteChannel();
    QVERIFY(writer.waitForFinished(10000));

    const SeenBox error = m_answers->seen().value(2);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(QDir::toNativeSeparators(picked)) && error.text.contains("Feche o programa"),
             qPrintable(error.text));
    // That advice belongs to a locked election database, as the test with another connection
    // shows; for a picked file it would send the user to the wrong program.
    QVERIFY2(!error.text.contains("Encerrar Todas"), qPrintable(error.text));
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
    QCOMPARE(backupFiles(), QStringList());
    QVERIFY(m_form->isVisible());
}

// What a killed copy left in the backup folder goes at the next export; nothing else there does.
void TestBackupWindow::staleTemporaryFilesAreRemoved()
{
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    openWindow();
    struct Entry
    {
        const char* name;
        bool old;
        bool stays;
    };
    // Three things together mark a leftover: a leading dot, the name of a copy followed by a
    // random ending, and age. The entries that stay each miss one: too fresh, no dot, a foreign
    // name, or no random ending. The ones that go include a journal and a name with two endings.
    const Entry entries[] = {
        { ".expo-010120260000-database.sqlite.Ab12Cd", true, false },
        { ".importacao.sqlite.Xy98Zw-journal", true, false },
        { ".010120260000-backup.sqlite.Qw12Er.Ty34Ui", true, false },
        { ".expo-010120260000-database.sqlite.Rt56Yu", false, true }, // a copy still running
        { "010120260000-backup.sqlite", true, true },
        { ".notas.txt", true, true },
        { ".010120260000-backup.sqlite", true, true },
    };
    for (const Entry& e : entries) {
        const QString path = m_folder->file(QStringLiteral("backup/") + e.name);
        QVERIFY(m_folder->write(QStringLiteral("backup/") + e.name, "x"));
        if (e.old) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Set after the content was written, because writing renews the time. Qt changes the
            // time only through an open file.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
    }

    m_answers->press(QMessageBox::Yes).press(QMessageBox::Ok);
    // The clean-up is part of an export, so one ordinary export is enough to set it off.
    clickAndWait("BitBtnExportar");

    QCOMPARE(m_answers->seen().value(1).text, QStringLiteral("Backup foi salvo!"));
    for (const Entry& e : entries) {
        // Compares existence with expectation in both directions and names the entry that went
        // wrong.
        QVERIFY2(QFile::exists(m_folder->file(QStringLiteral("backup/") + e.name)) == e.stays, e.name);
    }
}

void TestBackupWindow::completeImport()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 300));
    QVERIFY(makeElectionDb(m_folder->file("pendrive/eleicao 2026.sqlite"), "NOVO", 25));
    QVERIFY(m_folder->write("pendrive/Apuracao.txt", "apuracao da escola\r\n"));
    QVERIFY(m_folder->write("pendrive/Zeresima.txt", "zeresima da escola\r\n"));
    {
        QFile vka(exeFile("vka"));
        QVERIFY(vka.open(QIODevice::WriteOnly));
        // Longer than the new text on purpose: if the new one were written over it without cutting
        // the file, the old ending would remain and the comparison would fail.
        vka.write("apuracao anterior, mais longa que a nova");
    }
    auto& form = TFormBackup::New(m_owner.get());
    m_form = dynamic_cast<TFormBackup*>(&form);

    // Through the modal window, as the main window opens it.
    m_answers->then([](QWidget* w) { w->findChild<QPushButton*>("BitBtnImportar")->click(); });
    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("pendrive/eleicao 2026.sqlite"));
    m_answers->press(QMessageBox::Ok);
    // Returns only when the import has closed the window.
    form.ShowForm();

    QCOMPARE(m_answers->pending(), 0);
    // One more than in the other import tests, since the window was recorded as well: 0 the
    // window, 1 the question, 2 the file dialog, 3 the report.
    QCOMPARE(m_answers->seen().size(), 4);
    QCOMPARE(m_answers->seen()[1].text, importQuestion());
    QCOMPARE(m_filters, QStringList { "Arquivo de banco de dados (*.sqlite)" });
    // The person picking the file reads the description alone.
    QCOMPARE(m_shownFilters, QStringList { "Arquivo de banco de dados" });
    QCOMPARE(m_answers->seen()[3].text, QStringLiteral("Backup foi carregado"));
    QCOMPARE(m_answers->seen()[3].icon, QMessageBox::Information);
    QVERIFY(!m_form->isVisible());

    const QString safety = TFormBackup::BackupStamp() + "-backup.sqlite";
    QCOMPARE(backupFiles(), QStringList { safety });
    // The safety copy holds the election as it was before the import, with its 300 rows.
    QCOMPARE(describeDb(m_folder->file("backup/" + safety)), QStringLiteral("ATUAL 300 ok"));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 25 ok"));
    QCOMPARE(fileBytes(exeFile("vka")), QByteArray("apuracao da escola\r\n"));
    QCOMPARE(fileBytes(exeFile("vkz")), QByteArray("zeresima da escola\r\n"));
    // A journal left here would be rolled back into the database when it is next opened and undo
    // the import.
    QVERIFY(!QFile::exists(database() + "-journal"));
    // Nothing was put in the current folder but the backup and the settings.
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList { "backup", "config", "pendrive" }));
    QCOMPARE(m_form->PickedName(), QStringLiteral("eleicao 2026.sqlite"));
    // The check components stay for the next import, closed: nothing holds the picked file open.
    auto* check = m_form->findChild<TZConnection*>("ZConnection1");
    QVERIFY(check);
    QVERIFY(!check->Connected());
    QVERIFY(m_form->findChild<QObject*>("ZQuery1"));
}

void TestBackupWindow::importPickingTheDatabaseItself()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 50));
    // Kept as raw bytes, because a database rewritten with the same rows would still look equal to
    // describeDb().
    const QByteArray before = fileBytes(database());
    openWindow();

    m_answers->press(QMessageBox::Yes);
    pick(database());
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    QCOMPARE(m_answers->seen().value(2).text, QStringLiteral("Backup foi carregado"));
    // Picking the database itself must leave the file untouched, byte for byte. The import still
    // reports success and still makes its safety copy.
    QCOMPARE(fileBytes(database()), before);
    const QString safety = TFormBackup::BackupStamp() + "-backup.sqlite";
    QCOMPARE(backupFiles(), QStringList { safety });
    QCOMPARE(describeDb(m_folder->file("backup/" + safety)), QStringLiteral("ATUAL 50 ok"));
}

void TestBackupWindow::importWhileAnotherConnectionHoldsTheDatabase()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    QVERIFY(makeElectionDb(m_folder->file("escolha/novo.sqlite"), "NOVO", 5));
    openWindow();
    // Held by pointer so that the connection can be closed in the middle of the test.
    auto other = std::make_unique<TestDb>(database());
    // The begin keeps the read lock after the select has finished; without it the lock would be
    // gone at once and nothing would stand in the import's way.
    QVERIFY(other->exec("begin; select count(*) from fotos_eleitores;"));

    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");

    const SeenBox error = m_answers->seen().value(2);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains("Encerrar Todas"), qPrintable(error.text));
    QVERIFY(logText().contains("Encerrar Todas"));
    QVERIFY(m_form->isVisible());
    // Let go before the database is read back and before the second attempt, which needs the file
    // free.
    other.reset();
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));

    // Once the other program let go, the same window imports.
    m_answers->clear();
    m_answers->press(QMessageBox::Yes);
    pick(m_folder->file("escolha/novo.sqlite"));
    m_answers->press(QMessageBox::Ok);
    clickAndWait("BitBtnImportar");
    QCOMPARE(m_answers->seen().value(2).text, QStringLiteral("Backup foi carregado"));
    QCOMPARE(describeDb(database()), QStringLiteral("NOVO 5 ok"));
    QTRY_VERIFY(!m_form->isVisible());
}

// Records every progress dialog shown and answers message boxes by their default action,
// leaving progress dialogs alone (ModalAnswerer would treat one as a box to answer). Each poll is a
// tick of the window thread's event loop, stamped on clock.
class ProgressWatcher : public QObject
{
public:
    // Filled on showing and again on every poll, so one dialog adds its label many times. An empty
    // list proves that no dialog was seen at all.
    QStringList labels;
    int maximumReached = 0;
    int boxes = 0;
    // A box stays open over several polls and must be counted and answered once. The guarded
    // pointer turns null when the box is deleted, so a later box at the same address is not taken
    // for the old one. lastFiles does the same for file dialogs.
    QPointer<QMessageBox> lastBox;
    QPointer<QFileDialog> lastFiles;
    QElapsedTimer clock;
    // Times in milliseconds since the watcher was made. boxTimes and boxTexts are filled together,
    // so one position in both means the same box.
    QList<qint64> ticks;
    QList<qint64> boxTimes;
    QStringList boxTexts;
    QString pickPath; // typed into a file dialog

    ProgressWatcher() { clock.start(); }

    // Installed on the whole application to catch a dialog that appears and goes between two
    // polls. Returns false so that every event still reaches its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (auto* progress = qobject_cast<QProgressDialog*>(watched)) {
            if (event->type() == QEvent::Show) {
                labels << progress->labelText();
            }
        }
        return false;
    }
    void poll()
    {
        // Stamped before anything else, so the tick that finds a box is never later than the time
        // noted for that box.
        ticks << clock.elapsed();
        if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            labels << progress->labelText();
            maximumReached = qMax(maximumReached, progress->value());
        } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box != lastBox) {
            lastBox = box;
            ++boxes;
            boxTexts << box->text();
            boxTimes << clock.elapsed();
            // Consents to a question, which has a Yes button, and otherwise takes the Ok of a
            // message.
            QAbstractButton* button
                = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
            // Clicks from the event loop after poll() has returned, so that closing the box does
            // not happen inside the poll that found it. The button as receiver cancels the click
            // if it is deleted first.
            QTimer::singleShot(0, button, &QAbstractButton::click);
        } else if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                   files && files != lastFiles) {
            lastFiles = files;
            QTimer::singleShot(0, files, [files, path = pickPath] { ModalAnswerer::typeFileName(files, path); });
        }
    }
    // The longest time between two ticks from one box to another: how long the windows froze.
    qint64 longestGapBetween(int firstBox, int secondBox) const
    {
        // Measures from the first box to the tick that finds the second. With a box at 100 and
        // ticks at 105, 110 and 300, when the second box comes, the gaps are 5, 5 and 190, and the
        // result is 190. A blocked window thread delivers no ticks, so a freeze shows as one long
        // gap.
        qint64 last = boxTimes.value(firstBox);
        qint64 longest = 0;
        for (qint64 t : ticks) {
            if (t > last && t <= boxTimes.value(secondBox)) {
                longest = qMax(longest, t - last);
                last = t;
            }
        }
        return longest;
    }
    // Ticks per second between two boxes, and the text that says so.
    double rateBetween(int firstBox, int secondBox, QString* seen) const
    {
        const qint64 from = boxTimes.value(firstBox);
        const qint64 to = boxTimes.value(secondBox);
        // Ticks at the very time of a box are left out on both sides. 180 ticks in 2000 ms make 90
        // a second; when no time has passed the result is 0 instead of a division by zero.
        const auto during = std::count_if(ticks.begin(), ticks.end(), [&](qint64 t) { return t > from && t < to; });
        const double seconds = double(to - from) / 1000;
        *seen = QStringLiteral("%1 ticks in %2 s").arg(during).arg(seconds);
        return seconds > 0 ? during / seconds : 0;
    }
};

// A disk that can read slowly: the default file system for the whole program, registered before
// the tool's first connection, so that the tool's own file system stands on it too. Every read
// pauses while a Slowly object lives.
class SlowDisk
{
public:
    static SlowDisk& instance()
    {
        // Built at the first call, which initTestCase() makes, and kept until the program ends:
        // SQLite holds a pointer to the object's m_vfs once it is registered.
        static SlowDisk disk;
        return disk;
    }

    class Slowly
    {
    public:
        // The pause is shared by all files and lasts as long as this object. Its end sets the
        // pause to zero and not to an earlier value, so two must not be nested.
        explicit Slowly(std::chrono::microseconds pause) { s_pause = pause; }
        ~Slowly() { s_pause = {}; }
        Slowly(const Slowly&) = delete;
        Slowly& operator=(const Slowly&) = delete;
    };

    // True only when both functions were found and SQLite accepted the registration.
    bool active = false;

private:
    SlowDisk()
        : m_library(Platform::SqliteApi::load({})->path)
    {
        // Looked up in the library file that the tool itself loads. Another SQLite would have its
        // own list of file systems, and registering there would slow nothing down.
        find = reinterpret_cast<decltype(find)>(m_library.resolve("sqlite3_vfs_find"));
        registerVfs = reinterpret_cast<decltype(registerVfs)>(m_library.resolve("sqlite3_vfs_register"));
        // The present default has to be fetched before the registration below; afterwards the same
        // question would return this object, and each call would end up in itself.
        if (!find || !registerVfs || !(s_below = find(nullptr))) {
            return;
        }
        // Starts as a full copy, so deleting, path handling, randomness and the rest go on as
        // before. Only the name, the size of a file object and the opening are changed.
        m_vfs = *s_below;
        m_vfs.zName = "lento";
        // SQLite allocates this many bytes for each file, so the extra part gets its room behind
        // what the system below needs.
        m_vfs.szOsFile = s_below->szOsFile + int(sizeof(Extra));
        m_vfs.xOpen = &SlowDisk::open;
        m_vfs.pNext = nullptr;
        // The 1 makes it the default, which is used whenever a connection names no file system of
        // its own.
        active = registerVfs(&m_vfs, 1) == SQLITE_OK;
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    // Kept after the file of the system below, in the same block.
    struct Extra
    {
        // The original method table, to which read() passes the call on.
        const sqlite3_io_methods* below;
    };

    static Extra* extra(sqlite3_file* file)
    {
        // SQLite hands over one block of szOsFile bytes; the first part belongs to the system
        // below, and this one begins right behind it.
        return reinterpret_cast<Extra*>(reinterpret_cast<char*>(file) + s_below->szOsFile);
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        // Calls the system below with its own pointer and the same block, so it sets up its file
        // as if nothing lay in between. Without a method table the file was not opened, and there
        // is nothing to wrap.
        const int rc = s_below->xOpen(s_below, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods) {
            // The same file, seen through a copy of its methods that pauses before each read.
            const sqlite3_io_methods* below = file->pMethods;
            extra(file)->below = below;
            // One altered table for each table of the system below, shared by all files that use
            // it. The tables are never removed, because open files point to them.
            auto& methods = s_methods[below];
            if (!methods) {
                methods = std::make_unique<sqlite3_io_methods>(*below);
                // Only reading is replaced; writing, syncing, locking and the shared memory of WAL
                // mode go straight through.
                methods->xRead = &SlowDisk::read;
            }
            file->pMethods = methods.get();
        }
        return rc;
    }

    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
    {
        // With a pause of 400 microseconds for each read of a 4096-byte page, about 10 MB a second
        // get through.
        if (s_pause.count() > 0) {
            std::this_thread::sleep_for(s_pause);
        }
        return extra(file)->below->xRead(file, buffer, amount, offset);
    }

    QLibrary m_library;
    sqlite3_vfs m_vfs {};
    sqlite3_vfs* (*find)(const char*) = nullptr;
    int (*registerVfs)(sqlite3_vfs*, int) = nullptr;

    // Static because SQLite calls open() and read() as plain functions, without an object of this
    // class.
    static inline sqlite3_vfs* s_below = nullptr;
    static inline std::chrono::microseconds s_pause {};
    static inline std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> s_methods;
};

void TestBackupWindow::initTestCase()
{
    // Makes the registration happen before any test opens a database. If it fails, Qt Test runs
    // none of the tests, as the timings would mean nothing on a fast disk.
    QVERIFY(SlowDisk::instance().active);
}

void TestBackupWindow::largeCopyShowsProgress()
{
    // The usual helper is dropped, since it and the watcher would both answer the same boxes.
    // cleanup() allows for the missing helper.
    m_answers.reset();
    ProgressWatcher watcher;
    qApp->installEventFilter(&watcher);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &watcher, [&watcher] { watcher.poll(); });
    // A tick every 5 ms gives up to 200 a second, far above the 10 that are demanded, and fine
    // enough to measure a gap of 250 ms.
    timer.start(5);

    // A few megabytes: no dialog.
    QVERIFY(makeElectionDb(database(), "PEQUENO", 5000, 400));
    openWindow();
    QTest::mouseClick(m_form->findChild<QPushButton*>("BitBtnExportar"), Qt::LeftButton);
    QTRY_COMPARE(watcher.boxes, 2);
    // 5000 rows of 400 bytes are about 2 MB. The watcher would have noted even a dialog that was
    // shown for a moment.
    QCOMPARE(watcher.labels, QStringList());

    // Some megabytes on a disk that reads 10 MB a second: a copy of a second or more, which repaints
    // the windows many times a second even though each read is slow. In WAL mode the pages go
    // through SQLite's own reads.
    QVERIFY(makeElectionDb(database(), "GRANDE", 25000, 400));
    QVERIFY(ElectionTestDb::runSql(database(), QStringLiteral("pragma journal_mode=wal")));
    {
        const SlowDisk::Slowly slow(std::chrono::microseconds(400));
        QTest::mouseClick(m_form->findChild<QPushButton*>("BitBtnExportar"), Qt::LeftButton);
        // Two more boxes after those of the first export. The slow disk ends with this scope,
        // before the result is read back.
        QTRY_COMPARE(watcher.boxes, 4);
    }
    // Done before the local watcher is destroyed and before the checks, which may leave the
    // function early.
    qApp->removeEventFilter(&watcher);

    QString seen;
    // Boxes 0 and 1 belong to the small export, so 2 is the question of the large one and 3 its
    // closing message.
    const double rate = watcher.rateBetween(2, 3, &seen);
    qInfo("%s", qPrintable(seen));
    const qint64 gap = watcher.longestGapBetween(2, 3);
    seen += QStringLiteral(", longest gap %1 ms").arg(gap);
    // Shows that the disk was really slow: 25000 rows of 400 bytes are about 10 MB, a second at 10
    // MB a second. A copy that ended at once would pass the other two limits without proving
    // anything.
    QVERIFY2(watcher.boxTimes.value(3) - watcher.boxTimes.value(2) > 800, qPrintable(seen));
    QVERIFY2(rate >= 10, qPrintable(seen));
    QVERIFY2(gap < 250, qPrintable(seen));
    QVERIFY(!watcher.labels.isEmpty());
    QVERIFY2(watcher.labels.last().contains(" MB"), qPrintable(watcher.labels.last()));
    // The label seen last must name the action and carry an amount in MB.
    QVERIFY2(watcher.labels.last().startsWith("Copiando o banco de dados:"), qPrintable(watcher.labels.last()));
    // The dialog must be deleted when the copy ends, not only hidden, or each export would leave
    // one more in the window.
    QVERIFY(m_form->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(describeDb(m_folder->file("backup/expo-" + TFormBackup::BackupStamp() + "-database.sqlite")),
             QStringLiteral("GRANDE 25000 ok"));
}

void TestBackupWindow::largeImportShowsProgress()
{
    m_answers.reset();
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    const QString picked = m_folder->file("escolha/grande.sqlite");
    // Built at full speed; only the import itself runs on the slow disk.
    QVERIFY(makeElectionDb(picked, "GRANDE", 25000, 400));
    openWindow();
    ProgressWatcher watcher;
    // With no ModalAnswerer here, the watcher types this path into the file dialog.
    watcher.pickPath = picked;
    qApp->installEventFilter(&watcher);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &watcher, [&watcher] { watcher.poll(); });
    timer.start(5);

    // The picked file on a disk that reads 10 MB a second: its check alone lasts a second or more,
    // and the windows repaint all along, from the question to the closing message.
    {
        const SlowDisk::Slowly slow(std::chrono::microseconds(400));
        QTest::mouseClick(m_form->findChild<QPushButton*>("BitBtnImportar"), Qt::LeftButton);
        // Two boxes, the question and the report; the file dialog is not counted. The long limit
        // allows for the check and the copies that follow each other on the slow disk.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes, 2, 60000);
    }
    qApp->removeEventFilter(&watcher);

    QString seen;
    // Spans the whole import, from the question to the report, including the moment in which the
    // file dialog is open.
    const double rate = watcher.rateBetween(0, 1, &seen);
    const qint64 gap = watcher.longestGapBetween(0, 1);
    seen += QStringLiteral(", longest gap %1 ms").arg(gap);
    qInfo("%s", qPrintable(seen));
    QVERIFY2(watcher.boxTimes.value(1) - watcher.boxTimes.value(0) > 800, qPrintable(seen));
    QVERIFY2(rate >= 10, qPrintable(seen));
    // The check and the copies run on the worker: the windows' thread never stands still for long.
    QVERIFY2(gap < 250, qPrintable(seen));
    QVERIFY2(watcher.labels.contains(QStringLiteral("Verificando o arquivo escolhido…")),
             qPrintable(watcher.labels.join('|')));
    QCOMPARE(watcher.boxTexts.value(1), QStringLiteral("Backup foi carregado"));
    QVERIFY(m_form->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(describeDb(database()), QStringLiteral("GRANDE 25000 ok"));
}

void TestBackupWindow::folderButtonOpensBackupFolder()
{
    // A recording stand-in for the file manager, first on PATH.
    QVERIFY(m_folder->write("bin/xdg-open", "#!/bin/sh\necho \"$PWD|$*\" > \"$RECORD\"\n"));
    QVERIFY(QFile::setPermissions(m_folder->file("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_folder->file("bin")) + ":" + oldPath);
    qputenv("RECORD", QFile::encodeName(m_folder->file("record.txt")));
    openWindow();

    QTest::mouseClick(m_form->findChild<QPushButton*>("BitBtnPastaBackup"), Qt::LeftButton);
    // Restored right after the click, before a failing check could leave the changed value to the
    // tests that follow.
    qputenv("PATH", oldPath);

    QTRY_VERIFY(QFile::exists(m_folder->file("record.txt")));
    // Waits for the content as well, because the shell creates the file before echo has written to
    // it. Expected is the relative name "backup", opened from the current folder.
    QTRY_COMPARE(m_folder->read("record.txt"), (QDir::currentPath() + "|backup\n").toUtf8());
    QVERIFY(m_answers->seen().isEmpty());
    QVERIFY(m_form->isVisible());
}

void TestBackupWindow::mainWindowOpensAFreshWindowPerClick()
{
    TFormInicial main;
    main.show();
    QList<QPointer<QWidget>> opened;
    for (int click = 0; click < 2; ++click) {
        // The main window opens the backup window modally, so the callback must close it for the
        // click to return.
        m_answers->then([&opened](QWidget* w) {
            opened << w;
            w->close();
        });
        QTest::mouseClick(main.findChild<QPushButton*>("BitBtnBackup"), Qt::LeftButton);
        QCOMPARE(m_answers->pending(), 0);
    }
    QCOMPARE(opened.size(), 2);
    // The guarded pointers would be null had the windows been deleted on closing. Both are alive
    // and different, so the second click made a new window and did not show the first again.
    QVERIFY(opened[0] && opened[1] && opened[0] != opened[1]);
    // Both stay, hidden, owned by the main window until it goes.
    const auto windows = main.findChildren<TFormBackup*>();
    QCOMPARE(windows.size(), 2);
    for (TFormBackup* window : windows) {
        QVERIFY(!window->isVisible());
        QCOMPARE(window->parent(), &main);
        QCOMPARE(window->windowTitle(), QStringLiteral("Backup da Vavo Dizoviz"));
    }
}

// The window addresses the database in the executable's folder: run from a private copy of this
// program, so that folder belongs to this test alone.

// Escape closes the backup window as its close box does, with nothing done: no box, no copy.
void TestBackupWindow::escapeClosesTheWindow()
{
    writeSettings();
    QVERIFY(makeElectionDb(database(), "ATUAL", 10));
    auto& form = TFormBackup::New(m_owner.get());
    m_form = dynamic_cast<TFormBackup*>(&form);
    QString focused;
    bool closedByEscape = false;
    m_answers->then([&](QWidget* window) {
        // Read during the modal run, as the focus is lost once the window closes. The name is kept
        // so that it can be compared afterwards.
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        // Sent to the native window and not to a widget, so that Qt passes the key on to whichever
        // widget has the focus, as it does with a real key press.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        // Noted before the close() below, which would otherwise hide a window that did not react
        // to Escape.
        closedByEscape = !window->isVisible();
        window->close(); // so that a failure ends the modal run
    });
    form.ShowForm();

    QVERIFY(closedByEscape);
    QCOMPARE(m_answers->pending(), 0);
    QCOMPARE(m_answers->seen().size(), 1); // the window itself
    // The import button has the focus when the window opens, so Escape is tried with a button
    // focused, as a user would meet it.
    QCOMPARE(focused, QStringLiteral("BitBtnImportar"));
    QCOMPARE(backupFiles(), QStringList());
    QCOMPARE(describeDb(database()), QStringLiteral("ATUAL 10 ok"));
}

// Supplies main(). init() depends on it: without the private copy the folder check there fails
// before anything is deleted.
VIRAVOZEDAVEROV_TEST_MAIN_FROM_PRIVATE_COPY(TestBackupWindow, BACKUP_WINDOW_PRIVATE_COPY)

#include "TestBackupWindow.moc"
