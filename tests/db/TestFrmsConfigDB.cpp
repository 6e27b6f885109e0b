/*
 * Drives the connection settings dialog through its real widgets and checks the XML file it leaves
 * behind. A typical test makes a TestFolder, queues steps on a ModalAnswerer, creates the dialog
 * and calls Execute(), which blocks while the queued steps type, click or close from inside it.
 * The order matters, because creating the dialog already makes the config folder, reads any stored
 * file and may raise a message box. Afterwards the test compares the settings file with text built
 * by settingsFile() and checks that no box was unexpected and no step is left pending.
 */
#include "TestCommon.h"
#include "db/Rezuv13FrmsConfigDB.h"
#include "platform/PlatformConstants.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/rezuv13messageresourcesstr.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {
    // The name follows the running executable, so it is asked for at run time and not written out
    // here. The path is relative; tests pass it to the folder's own read, write and file calls.
    QString settingsName()
    {
        return QStringLiteral("config/") + TFilesDFUtils::New()->GetExeName() + QStringLiteral(".config");
    }

    // Builds the whole expected file byte for byte, CRLF line ends included. Values are matched to
    // element names by position only, so their order must stay Host, DataBase, User, Password,
    // Protocol, Port, LibPath. A list that is too short gives empty elements, since value(i)
    // returns an empty string past the end.
    QByteArray settingsFile(const QStringList& values)
    {
        const QStringList names { "Host", "DataBase", "User", "Password", "Protocol", "Port", "LibPath" };
        QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConnectionString>\r\n  <Connection>\r\n";
        for (int i = 0; i < names.size(); ++i) {
            // toHtmlEscaped also escapes double quotes, which are expected bare in element text,
            // so that one escape is undone. A value that itself contains the text &quot; is not
            // harmed: its ampersand has become &amp; by then, so the replacement no longer matches
            // it.
            const QString value = values.value(i).toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\""));
            // The two-argument arg() fills both markers in one pass. With two chained calls, a
            // value containing %1 or %2 could be substituted again.
            out += QStringLiteral("    <%1>%2</%1>\r\n").arg(names[i], value).toUtf8();
        }
        out += "  </Connection>\r\n</ConnectionString>\r\n";
        return out;
    }

    // Searches the whole widget tree by object name and type. A missing child ends the whole run
    // through qFatal, because QVERIFY returns without a value and so cannot be used in a function
    // that returns one. Callers can therefore use the result without a null check.
    template <typename T> T* child(QWidget* dialog, const char* name)
    {
        auto* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget) {
            qFatal("no child %s", name);
        }
        return widget;
    }

    QLineEdit* edit(QWidget* dialog, const char* name)
    {
        return child<QLineEdit>(dialog, name);
    }
    QComboBox* protocol(QWidget* dialog)
    {
        return child<QComboBox>(dialog, "ComboBoxProtocolo");
    }
    void clickGravar(QWidget* dialog)
    {
        QTest::mouseClick(child<QPushButton>(dialog, "ButtonGravar"), Qt::LeftButton);
    }

    // The five edits whose enabled state depends on the protocol. The browse button and "Gravar"
    // are left out on purpose, as tests click them while these edits are disabled.
    const char* const AllEdits[] = { "EditHost", "EditNomeBanco", "EditUsuario", "EditSenha", "EditCaminhoBiblioteca" };

    // The settings dialog opened the way the settings check opens it.
    struct OpenDialog
    {
        // Owns the dialog: it is handed to New() as the owner, and ownerFreesDialog shows that
        // deleting the owner deletes the dialog. That is why this struct has no destructor, and
        // why the dialog must not be deleted separately.
        QWidget owner;
        TFrmsConfigDB* dialog = nullptr;
        // The cast gives null if New() returns some other class. Boxes raised during creation
        // appear right here, so their answers must be queued before an OpenDialog is declared.
        OpenDialog() { dialog = dynamic_cast<TFrmsConfigDB*>(TFrmsConfigDB::New(&owner)); }
    };
} // namespace

// Qt Test runs each private slot as a test of its own. A slot ending in _data is not a test: it
// supplies the rows for the slot of the same name without that ending, which then runs once per
// row.
class TestFrmsConfigDB : public QObject
{
    Q_OBJECT

private slots:
    void freshDialogLayout();
    void freshDialogWritesSqliteAtOnce();
    void protocolChoiceEnablesEdits();
    void mariaDbWritesServerValues();
    void closeRefusedBeforeGravar();
    void typedProtocolAsksForChoice_data();
    void typedProtocolAsksForChoice();
    void typedProtocolShownIsSaved_data();
    void typedProtocolShownIsSaved();
    void browseForLibrary();
    void existingFileFillsEdits();
    void storedSettingsShownUntilGravar_data();
    void storedSettingsShownUntilGravar();
    void unreadableFileShowsPlainBox();
    void configFolderCannotBeMade();
    void writeFailureKeepsDialogOpen();
    void ownerFreesDialog();
    void centresOnTheScreenAtEachShow();
};

// Looks at a dialog that was created but never shown, with no settings file present.
void TestFrmsConfigDB::freshDialogLayout()
{
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    QWidget* d = open.dialog;
    QVERIFY(d);
    QVERIFY(answerer.unexpected().isEmpty());

    QCOMPARE(d->windowTitle(), QStringLiteral("Dados para conexão com o banco"));
    QCOMPARE(d->size(), QSize(431, 408));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(d->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(QFileInfo(QStringLiteral("config")).isDir()); // made at creation

    QCOMPARE(protocol(d)->currentText(), QStringLiteral("SQLite"));
    QCOMPARE(protocol(d)->count(), 2);
    QCOMPARE(protocol(d)->itemText(1), QStringLiteral("MariaDB"));
    QVERIFY(protocol(d)->isEditable());
    // All five are disabled although the box already shows SQLite. Only a change of protocol opens
    // them, as protocolChoiceEnablesEdits shows.
    for (const char* name : AllEdits) {
        QVERIFY2(!edit(d, name)->isEnabled(), name);
    }
    // The library edit is left out because it starts with the platform's default path, checked
    // next.
    for (const char* name : { "EditHost", "EditNomeBanco", "EditUsuario", "EditSenha" }) {
        QVERIFY2(edit(d, name)->text().isEmpty(), name);
    }
    QCOMPARE(edit(d, "EditCaminhoBiblioteca")->text(), Platform::DefaultSqliteLibrary);

    // Places and captions of the controls.
    const struct
    {
        const char* name;
        QRect geometry;
        const char* caption;
    } controls[] = {
        { "ComboBoxProtocolo", { 24, 48, 164, 23 }, nullptr },
        { "EditHost", { 24, 112, 377, 23 }, nullptr },
        { "EditNomeBanco", { 24, 160, 377, 23 }, nullptr },
        { "EditUsuario", { 24, 208, 377, 23 }, nullptr },
        { "EditSenha", { 24, 256, 377, 23 }, nullptr },
        { "EditCaminhoBiblioteca", { 24, 304, 345, 23 }, nullptr },
        { "Button1", { 374, 302, 27, 25 }, "..." },
        { "ButtonGravar", { 326, 352, 75, 25 }, "Gravar" },
    };
    for (const auto& c : controls) {
        QWidget* w = child<QWidget>(d, c.name);
        QCOMPARE(w->geometry(), c.geometry);
        // Only the rows for push buttons have a caption. For the others the cast below would give
        // null.
        if (c.caption) {
            QCOMPARE(qobject_cast<QPushButton*>(w)->text(), QString::fromUtf8(c.caption));
        }
    }
    const struct
    {
        const char* name;
        QPoint place;
        const char* text;
    } labels[] = {
        { "Label6", { 24, 32 }, "Protocolo" },      { "Label1", { 24, 96 }, "Host" },
        { "Label2", { 24, 144 }, "Nome do banco" }, { "Label3", { 24, 192 }, "Usuário" },
        { "Label4", { 24, 240 }, "Senha" },         { "Label5", { 24, 288 }, "Local da biblioteca .dll" },
    };
    for (const auto& l : labels) {
        auto* label = child<QLabel>(d, l.name);
        QCOMPARE(label->pos(), l.place);
        QCOMPARE(label->text(), QString::fromUtf8(l.text));
    }

    // Tab order: the five edits, "Gravar", the browse button, the protocol box.
    const QStringList order { "EditHost",     "EditNomeBanco", "EditUsuario",      "EditSenha", "EditCaminhoBiblioteca",
                              "ButtonGravar", "Button1",       "ComboBoxProtocolo" };
    // Eight names give seven neighbouring pairs. The step from the last one back to the first is
    // not compared.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget* from = child<QWidget>(d, qPrintable(order[i]));
        // The focus chain is a ring, so the walk below comes round to a direct child that takes
        // Tab. A wrong order then shows up as a wrong name and not as an endless loop.
        QWidget* next = from->nextInFocusChain();
        // Skip labels and inner parts such as the combo box's own edit.
        while (next && (next->parentWidget() != d || !(next->focusPolicy() & Qt::TabFocus))) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next ? next->objectName() : QString(), order[i + 1]);
    }

    // The password is shown as X and kept as typed.
    edit(d, "EditSenha")->setText(QStringLiteral("s3nh@"));
    // One X for each character: the five of "s3nh@" give "XXXXX".
    QCOMPARE(edit(d, "EditSenha")->displayText(), QStringLiteral("XXXXX"));
    QCOMPARE(edit(d, "EditSenha")->text(), QStringLiteral("s3nh@"));
}

void TestFrmsConfigDB::freshDialogWritesSqliteAtOnce()
{
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    // Queued before Execute(), which does not return until the dialog has closed. Queued after it,
    // the click would never come.
    answerer.then([](QWidget* d) { clickGravar(d); });
    // "Gravar" closes the dialog the way its close button would: the modal result is Cancel.
    QCOMPARE(open.dialog->Execute(), ModalResult::Cancel);

    QVERIFY(!open.dialog->isVisible());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    // With nothing typed, only the protocol, its port 0 and the default library have values; the
    // other four elements are present but empty.
    QCOMPARE(folder.read(settingsName()),
             settingsFile({ "", "", "", "", "sqlite-3", "0", Platform::DefaultSqliteLibrary }));
    // The file holds a password: nobody but its owner may read it.
    QCOMPARE(QFileInfo(folder.file(settingsName())).permissions()
                 & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
}

void TestFrmsConfigDB::protocolChoiceEnablesEdits()
{
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    QWidget* d = open.dialog;

    protocol(d)->setCurrentIndex(1);
    for (const char* name : AllEdits) {
        QVERIFY2(edit(d, name)->isEnabled(), name);
    }
    // The library stays what it was: the user types the server's library (the guide says which).
    QCOMPARE(edit(d, "EditCaminhoBiblioteca")->text(), Platform::DefaultSqliteLibrary);
    // Index 0 was also the starting choice, but there every edit was disabled. Going to 1 first
    // makes this a real change, since setting an index the box already has changes nothing.
    protocol(d)->setCurrentIndex(0);
    QVERIFY(edit(d, "EditNomeBanco")->isEnabled());
    QVERIFY(edit(d, "EditCaminhoBiblioteca")->isEnabled());
    QVERIFY(!edit(d, "EditHost")->isEnabled());
    QVERIFY(!edit(d, "EditUsuario")->isEnabled());
    QVERIFY(!edit(d, "EditSenha")->isEnabled());

    // Any text other than exactly "SQLite", typed ones included, enables all five.
    protocol(d)->lineEdit()->selectAll();
    // Typing replaces the selected text. The result differs from "SQLite" only in case, which
    // shows that the comparison is exact.
    QTest::keyClicks(protocol(d)->lineEdit(), QStringLiteral("sqlite"));
    QVERIFY(edit(d, "EditHost")->isEnabled());
    QVERIFY(answerer.unexpected().isEmpty());
}

void TestFrmsConfigDB::mariaDbWritesServerValues()
{
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    answerer.then([](QWidget* d) {
        // The protocol comes first because a disabled edit ignores key presses, and the host, user
        // and password edits open only for a server.
        protocol(d)->setCurrentIndex(1);
        QTest::keyClicks(edit(d, "EditHost"), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(edit(d, "EditNomeBanco"), QStringLiteral("eleicao"));
        QTest::keyClicks(edit(d, "EditUsuario"), QStringLiteral("mesario"));
        QTest::keyClicks(edit(d, "EditSenha"), QStringLiteral("a&b<c>"));
        edit(d, "EditCaminhoBiblioteca")->setText(Platform::MariaDbLibrary);
        // Back and forth: what was typed into edits that get disabled stays and is written.
        protocol(d)->setCurrentIndex(0);
        QVERIFY(!edit(d, "EditHost")->isEnabled());
        protocol(d)->setCurrentIndex(1);
        clickGravar(d);
    });
    open.dialog->Execute();

    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(
        folder.read(settingsName()),
        settingsFile({ "127.0.0.1", "eleicao", "mesario", "a&b<c>", "MariaDB-5", "3306", Platform::MariaDbLibrary }));
    // Spells out the escaped password by hand. The comparison above builds its expected text with
    // this file's own escaping, so it cannot vouch for that alone.
    QVERIFY(folder.read(settingsName()).contains("<Password>a&amp;b&lt;c&gt;</Password>"));
}

void TestFrmsConfigDB::closeRefusedBeforeGravar()
{
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    bool stillOpen = false;
    // Tries three ways out: the close button, reject() and Escape. Each must leave the dialog open
    // for the next step to run; had one of them closed it, later steps would stay pending and the
    // checks after Execute() would fail.
    answerer.closeWindow().reject().then([&stillOpen](QWidget* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        // Being visible is not enough: the dialog must also still be the active modal window, so
        // that Execute() is still running.
        stillOpen = d->isVisible() && QApplication::activeModalWidget() == d;
        clickGravar(d);
    });
    open.dialog->Execute();

    QVERIFY(stillOpen);
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(open.dialog->saved());
    QVERIFY(QFileInfo::exists(folder.file(settingsName())));
}

// None of these texts equals a listed protocol exactly. The trailing blank shows that the text is
// not trimmed before it is compared.
void TestFrmsConfigDB::typedProtocolAsksForChoice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("lower case") << QStringLiteral("sqlite");
    QTest::newRow("trailing blank") << QStringLiteral("MariaDB ");
    QTest::newRow("other engine") << QStringLiteral("Oracle");
}

void TestFrmsConfigDB::typedProtocolAsksForChoice()
{
    QFETCH(QString, typed);
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    answerer
        .then([typed](QWidget* d) {
            protocol(d)->lineEdit()->selectAll();
            // Clears the box explicitly, because in the "empty" row keyClicks sends nothing that
            // would replace the selection.
            QTest::keyClick(protocol(d)->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(protocol(d)->lineEdit(), typed);
            // By default, Return in an editable combo box adds the typed text to its list. The
            // count of 2 at the end proves that this does not happen here.
            QTest::keyClick(protocol(d)->lineEdit(), Qt::Key_Return);
            clickGravar(d);
        })
        .press(QMessageBox::Ok)
        .closeWindow(); // refused no longer: "Gravar" was pressed once
    open.dialog->Execute();

    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    // The dialog, the message box and the dialog again, so the box is at index 1.
    QCOMPARE(answerer.seen().size(), 3);
    const SeenBox& box = answerer.seen().at(1);
    QCOMPARE(box.text, QStringLiteral("Escolha um protocolo"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QVERIFY(!open.dialog->isVisible());
    QVERIFY(!QFileInfo::exists(folder.file(settingsName())));
    QCOMPARE(protocol(open.dialog)->count(), 2); // nothing typed was added to the list
}

void TestFrmsConfigDB::typedProtocolShownIsSaved_data()
{
    QTest::addColumn<int>("chosenFirst");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // written; empty when "Gravar" asks for a choice
    QTest::addColumn<QString>("port");

    // A prefix is the hard case, since an editable combo box by default completes typed text to a
    // matching item: "S" could turn into "SQLite" and be saved without having been typed.
    QTest::newRow("S") << 0 << "S" << QString() << QString();
    QTest::newRow("Ma") << 0 << "Ma" << QString() << QString();
    // The list choice was MariaDB but the text is now only "Ma". "Gravar" has to go by the text
    // and ask, not fall back on the earlier choice.
    QTest::newRow("Ma after MariaDB chosen") << 1 << "Ma" << QString() << QString();
    QTest::newRow("SQLit") << 1 << "SQLit" << QString() << QString();
    QTest::newRow("SQLite typed") << 0 << "SQLite"
                                  << "sqlite-3"
                                  << "0";
    QTest::newRow("MariaDB typed") << 0 << "MariaDB"
                                   << "MariaDB-5"
                                   << "3306";
    // The reverse case: the text names SQLite after MariaDB was picked, and what is written must
    // be sqlite-3 with port 0.
    QTest::newRow("SQLite typed after MariaDB chosen") << 1 << "SQLite"
                                                       << "sqlite-3"
                                                       << "0";
}

// Prefixes typed into the protocol box stay as typed, and "Gravar" saves the protocol the box shows.
void TestFrmsConfigDB::typedProtocolShownIsSaved()
{
    QFETCH(int, chosenFirst);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, port);
    TestFolder folder;
    ModalAnswerer answerer;
    OpenDialog open;
    QString shown;
    answerer.then([&](QWidget* d) {
        protocol(d)->setCurrentIndex(chosenFirst);
        protocol(d)->lineEdit()->selectAll();
        QTest::keyClick(protocol(d)->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(protocol(d)->lineEdit(), typed);
        // Read before "Gravar" is clicked, and without pressing Return, so it holds exactly what
        // typing alone left in the box.
        shown = protocol(d)->lineEdit()->text();
        clickGravar(d);
    });
    if (written.isEmpty()) {
        // Rows with nothing to write end in the message box, after which the dialog has to be
        // closed. The other rows close through "Gravar", and steps queued for them here would stay
        // pending.
        answerer.press(QMessageBox::Ok).closeWindow();
    }
    open.dialog->Execute();

    QCOMPARE(shown, typed);
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(!open.dialog->isVisible());
    if (written.isEmpty()) {
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("Escolha um protocolo"));
        QVERIFY(!QFileInfo::exists(folder.file(settingsName())));
    } else {
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(folder.read(settingsName()),
                 settingsFile({ "", "", "", "", written, port, Platform::DefaultSqliteLibrary }));
    }
}

void TestFrmsConfigDB::browseForLibrary()
{
    TestFolder folder;
    // The content is plain text, so browsing has to accept the file by its path alone.
    QVERIFY(folder.write(QStringLiteral("libs/libsqlite3.so"), "not really a library"));
    ModalAnswerer answerer;
    OpenDialog open;
    QWidget* d = open.dialog;
    QLineEdit* library = edit(d, "EditCaminhoBiblioteca");
    // Browsing must work, and fill this edit, even while the edit itself is disabled.
    QVERIFY(!library->isEnabled());
    QStringList filters;
    QStringList shownFilters; // as the dialog's filter list shows them

    // The first round cancels, to show that the path is then left alone. The click on "Button1"
    // returns only once the file dialog has been answered.
    answerer.then([&filters, &shownFilters](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            filters = files->nameFilters();
            // This is the object name inside Qt's own file dialog. If the list is not found,
            // shownFilters stays empty and the comparison below fails.
            if (auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count(); ++i) {
                    shownFilters << types->itemText(i);
                }
            }
        }
        // Runs whatever kind of dialog has appeared, so that a wrong one fails the checks instead
        // of blocking the click for ever.
        static_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
    QCOMPARE(library->text(), Platform::DefaultSqliteLibrary);
    QCOMPARE(filters,
             QStringList({ QStringLiteral("Extensão de aplicativo (Windows) (*.dll)"),
                           QStringLiteral("Extensão de aplicativo (Linux) (*.so)") }));
    // The person browsing reads the descriptions alone.
    QCOMPARE(shownFilters,
             QStringList({ QStringLiteral("Extensão de aplicativo (Windows)"),
                           QStringLiteral("Extensão de aplicativo (Linux)") }));

    answerer.then([&folder](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            // Set before the name is entered, so that the bare file name is resolved inside
            // "libs".
            files->setDirectory(folder.file(QStringLiteral("libs")));
            // As a user would: the name typed into the dialog's file name box.
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(QStringLiteral("libsqlite3.so"));
            }
        }
        static_cast<QDialog*>(w)->accept(); // runs the file dialog's own accept
    });
    QTest::mouseClick(child<QPushButton>(d, "Button1"), Qt::LeftButton);
    QCOMPARE(library->text(), QFileInfo(folder.file(QStringLiteral("libs/libsqlite3.so"))).absoluteFilePath());
    QVERIFY(QFileInfo(library->text()).isAbsolute());
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
}

void TestFrmsConfigDB::existingFileFillsEdits()
{
    TestFolder folder;
    // Written before the dialog exists, because the file is read during creation. The password
    // "x<y" is stored escaped and must come back unescaped.
    QVERIFY(folder.write(
        settingsName(),
        settingsFile({ "db.escola", "eleicao", "mesario", "x<y", "MariaDB-5", "3306", "/opt/lib/libmariadb.so.3" })));
    ModalAnswerer answerer;
    OpenDialog open;
    QWidget* d = open.dialog;
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(edit(d, "EditHost")->text(), QStringLiteral("db.escola"));
    QCOMPARE(edit(d, "EditNomeBanco")->text(), QStringLiteral("eleicao"));
    QCOMPARE(edit(d, "EditUsuario")->text(), QStringLiteral("mesario"));
    QCOMPARE(edit(d, "EditSenha")->text(), QStringLiteral("x<y"));
    QCOMPARE(edit(d, "EditCaminhoBiblioteca")->text(), QStringLiteral("/opt/lib/libmariadb.so.3"));
    QCOMPARE(protocol(d)->currentText(), QStringLiteral("SQLite")); // never taken from the file
    // Filled but still disabled: loading values does not count as choosing a protocol.
    for (const char* name : AllEdits) {
        QVERIFY2(!edit(d, name)->isEnabled(), name);
    }
}

// Opened by itself ("Configurar conexão"): the stored protocol is shown with its edits open, and
// only "Gravar" writes; closing leaves the file, or its absence, as it was.
void TestFrmsConfigDB::storedSettingsShownUntilGravar_data()
{
    QTest::addColumn<QString>("stored"); // Protocol in the file; empty: no file
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("serverEditsOpen");
    QTest::addColumn<bool>("gravar");
    QTest::newRow("server, closed") << "MariaDB-5"
                                    << "MariaDB" << true << false;
    QTest::newRow("server, Gravar") << "MariaDB-5"
                                    << "MariaDB" << true << true;
    QTest::newRow("file, closed") << "sqlite-3"
                                  << "SQLite" << false << false;
    QTest::newRow("file, Gravar") << "sqlite-3"
                                  << "SQLite" << false << true;
    QTest::newRow("no settings file, closed") << ""
                                              << "SQLite" << false << false;
    QTest::newRow("no settings file, Gravar") << ""
                                              << "SQLite" << false << true;
}

void TestFrmsConfigDB::storedSettingsShownUntilGravar()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, serverEditsOpen);
    QFETCH(bool, gravar);
    TestFolder folder;
    // A file for SQLite as "Gravar" writes it: host, user and password empty.
    const bool server = stored == QLatin1String("MariaDB-5");
    // The stored port 3307 differs from the usual 3306 on purpose. Only so can the last comparison
    // tell a port that was kept from one that was written anew.
    const QByteArray before = stored.isEmpty() ? QByteArray()
        : server ? settingsFile({ "db.escola", "eleicao", "mesario", "segredo", stored, "3307", "libmariadb.so.3" })
                 : settingsFile({ "", "database.sqlite", "", "", stored, "0", "libsqlite3.so.0" });
    if (!stored.isEmpty()) {
        QVERIFY(folder.write(settingsName(), before));
    }
    ModalAnswerer answerer;
    // Made directly on the stack with no owner, so nothing else deletes it. The ToConfigure mode
    // is what makes it take the protocol from the file, unlike the dialogs made through New().
    TFrmsConfigDB dialog(nullptr, TFrmsConfigDB::Opened::ToConfigure);
    QWidget* d = &dialog;
    QCOMPARE(protocol(d)->currentText(), shown);
    QCOMPARE(edit(d, "EditNomeBanco")->text(),
             stored.isEmpty() ? QString()
                 : server     ? QStringLiteral("eleicao")
                              : QStringLiteral("database.sqlite"));
    QCOMPARE(edit(d, "EditHost")->text(), server ? QStringLiteral("db.escola") : QString());
    // Open without the protocol box being touched, for SQLite and the server alike; only the
    // server's own edits depend on the row.
    QVERIFY(edit(d, "EditNomeBanco")->isEnabled());
    QVERIFY(edit(d, "EditCaminhoBiblioteca")->isEnabled());
    QCOMPARE(edit(d, "EditHost")->isEnabled(), serverEditsOpen);
    QCOMPARE(edit(d, "EditSenha")->isEnabled(), serverEditsOpen);
    if (gravar) {
        answerer.then([](QWidget* shownDialog) { clickGravar(shownDialog); });
    } else {
        // One close is enough in this mode, whereas closeRefusedBeforeGravar expects the other
        // mode to refuse it.
        answerer.closeWindow();
    }
    dialog.Execute();
    QVERIFY(!dialog.isVisible());
    // No box: an SQLite file's empty values are shown empty, not refused.
    QVERIFY2(answerer.unexpected().isEmpty(), qPrintable(answerer.unexpected().value(0).text));
    QCOMPARE(answerer.pending(), 0);
    if (!gravar) {
        QCOMPARE(QFileInfo::exists(folder.file(settingsName())), !stored.isEmpty());
        // Without a file, "before" is empty, and so must be what read() returns.
        QCOMPARE(folder.read(settingsName()), before);
    } else if (stored.isEmpty()) {
        QCOMPARE(folder.read(settingsName()),
                 settingsFile({ "", "", "", "", "sqlite-3", "0", Platform::DefaultSqliteLibrary }));
    } else if (!server) {
        // What was there, written again as it was.
        QCOMPARE(folder.read(settingsName()), before);
    } else {
        // The dialog has no port: "Gravar" writes the server's usual one (the guide says so).
        QCOMPARE(
            folder.read(settingsName()),
            settingsFile({ "db.escola", "eleicao", "mesario", "segredo", "MariaDB-5", "3306", "libmariadb.so.3" }));
    }
}

void TestFrmsConfigDB::unreadableFileShowsPlainBox()
{
    TestFolder folder;
    // An empty password has no text to read: the reading stops there.
    QVERIFY(folder.write(settingsName(), settingsFile({ "h", "banco", "u", "", "sqlite-3", "0", "/lib/x.so" })));
    ModalAnswerer answerer;
    // Must be queued before OpenDialog, since the box appears while the dialog is being created.
    answerer.press(QMessageBox::Ok);
    OpenDialog open;
    QWidget* d = open.dialog;
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().at(0).text,
             QStringLiteral("Não foi possível ler um ou mais elementos\n") + msgText(ms::Entry::ms_field_null));
    QCOMPARE(answerer.seen().at(0).icon, QMessageBox::NoIcon);
    // The three values that come before the empty password are kept. The library, which comes
    // after it, keeps its default and not "/lib/x.so".
    QCOMPARE(edit(d, "EditHost")->text(), QStringLiteral("h"));
    QCOMPARE(edit(d, "EditNomeBanco")->text(), QStringLiteral("banco"));
    QCOMPARE(edit(d, "EditUsuario")->text(), QStringLiteral("u"));
    QCOMPARE(edit(d, "EditCaminhoBiblioteca")->text(), Platform::DefaultSqliteLibrary);
}

void TestFrmsConfigDB::configFolderCannotBeMade()
{
    TestFolder folder;
    // A plain file already has the folder's name, so creating the folder fails whatever rights the
    // user has.
    QVERIFY(folder.write(QStringLiteral("config"), "a file where the folder should be"));
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    OpenDialog open;
    // The failure is only reported: the dialog is created all the same.
    QVERIFY(open.dialog);
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Não foi possivel criar o diretorio"));
}

void TestFrmsConfigDB::writeFailureKeepsDialogOpen()
{
    TestFolder folder;
    // A folder in the place of the settings file: the file cannot be written, whoever runs the test.
    QVERIFY(QDir().mkpath(folder.file(settingsName())));
    ModalAnswerer answerer;
    OpenDialog open;
    bool openAfterFailure = false;
    // The expected run is the dialog, the error box and the same dialog again, so the box is at
    // index 1 of seen().
    answerer.then([](QWidget* d) { clickGravar(d); })
        .press(QMessageBox::Ok)
        .then([&openAfterFailure, &open](QWidget* d) {
            openAfterFailure = d == open.dialog && d->isVisible();
            // This close is accepted although nothing was saved, so a failed "Gravar" does not
            // trap the user.
            d->close();
        });
    open.dialog->Execute();

    QVERIFY(openAfterFailure);
    QVERIFY(answerer.unexpected().isEmpty());
    QCOMPARE(answerer.pending(), 0);
    const SeenBox& box = answerer.seen().at(1);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Erro"));
    // Only the start and the end of the message are compared; the text between them is left open.
    QVERIFY2(box.text.startsWith(QStringLiteral("Não foi possível salvar o registro\n"))
                 && box.text.endsWith(QStringLiteral("é uma pasta, não um arquivo")),
             qPrintable(box.text));
    QVERIFY(QFileInfo(folder.file(settingsName())).isDir());
}

void TestFrmsConfigDB::ownerFreesDialog()
{
    TestFolder folder;
    // A plain QObject and not a widget, so the dialog's lifetime must not depend on having a
    // parent window.
    auto* owner = new QObject();
    // QPointer becomes null by itself when its object is destroyed, which makes the deletion
    // visible without touching freed memory.
    QPointer<TFrmsConfigDB> dialog(dynamic_cast<TFrmsConfigDB*>(TFrmsConfigDB::New(owner)));
    QVERIFY(dialog);
    delete owner;
    QVERIFY(dialog.isNull());
}

void TestFrmsConfigDB::centresOnTheScreenAtEachShow()
{
    TestFolder folder;
    OpenDialog open;
    TFrmsConfigDB* dialog = open.dialog;
    const QRect area = dialog->screen()->availableGeometry();
    const auto centred = [&] {
        // One pixel is allowed because QRect::center() rounds to whole pixels. On an area 800 wide
        // the centre is 399; a frame 431 wide placed at x 184 has centre 399, and at x 185 it has
        // 400.
        return qAbs(dialog->frameGeometry().center().x() - area.center().x()) <= 1
            && qAbs(dialog->frameGeometry().center().y() - area.center().y()) <= 1;
    };
    // Shown, moved away, hidden and shown again: each time in the middle of the work area.
    for (int show = 0; show < 2; ++show) {
        dialog->show();
        // The window's frame and final position can be relied on only once the window system has
        // actually shown it.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(centred(), qPrintable(QStringLiteral("show %1").arg(show)));
        dialog->hide();
        // Puts the hidden dialog in the corner, so the second pass succeeds only if showing it
        // centres it afresh. A dialog centred just once would still be in the corner.
        dialog->move(area.topLeft());
    }
}

// Creates the QApplication the widgets need and runs the slots. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestFrmsConfigDB)
#include "TestFrmsConfigDB.moc"
