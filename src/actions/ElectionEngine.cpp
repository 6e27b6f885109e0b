#include "actions/ElectionEngine.h"

#include "actions/SafetyCopy.h"
#include "base/Exception.h"
#include "db/CRUDVotacao.h"
#include "db/ElectionRoad.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "db/Rezuv13FilesReadXML.h"
#include "db/Rezuv13Query.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "frame/tulmmsg.h"
#include "platform/MariaDbDatabaseCopy.h"
#include "platform/MariaDbSchema.h"
#include "platform/ProcessLauncher.h"
#include "platform/SqliteApi.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/SqlitePickedFile.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesLogsUtils.h"

#include <QDir>
#include <QFileInfo>

namespace {
    using Unit = IProgress::Unit;

    const QString PickedCopyText = QStringLiteral("Copiando o arquivo escolhido");
    const QString PickedCheckText = QStringLiteral("Verificando o arquivo escolhido…");
    const QString Clearing = QStringLiteral("Limpando a votação…");
    const QString Compacting = QStringLiteral("Compactando o banco de dados…");

    struct Statement
    {
        const char* text;
        const QString& doing;
    };

    // Sent exactly as written, in one transaction: all take effect or none (a half-wiped election
    // would lose votes and keep no marker of it). VACUUM cannot run in a transaction: once, after it.
    const Statement FileStatements[] = {
        { "UPDATE eleitores SET VOTOU = \"NAO\";", Clearing },
        { "DELETE FROM votacao;", Clearing },
        { "DELETE FROM sqlite_sequence where name = \"votacao\";", Clearing },
        { "DELETE FROM turno", Clearing },
        { "DELETE FROM sqlite_sequence where name = \"turno\";", Clearing },
    };
    const char* const FileCompaction = "VACUUM;";

    // The same effects on a MariaDB server, in one transaction: DELETE, since TRUNCATE commits on its
    // own and is refused on a table a foreign key refers to. Giving the space back (InnoDB's OPTIMIZE,
    // without the result rows) and restarting the numbering at 1 alter the tables, which commits:
    // after the transaction. A voting computer holding a table or a row is waited for a few seconds,
    // not for the server's defaults (a day, 50 s); so is LIMPEZA's.
    constexpr int ServerLockWaitSeconds = 10;
    const Statement ServerStatements[] = {
        { "UPDATE eleitores SET VOTOU = 'NAO'", Clearing },
        { "DELETE FROM votacao", Clearing },
        { "DELETE FROM turno", Clearing },
    };
    const Statement ServerCompaction[] = {
        { "ALTER TABLE votacao FORCE", Compacting },
        { "ALTER TABLE turno FORCE", Compacting },
        { "ALTER TABLE votacao AUTO_INCREMENT = 1", Compacting },
        { "ALTER TABLE turno AUTO_INCREMENT = 1", Compacting },
        { "ALTER TABLE eleitores FORCE", Compacting },
    };

    // The tables a vote writes: held from the safety copy to the end of the clearing.
    const char* const VotedTables[] = { "eleitores", "votacao", "turno" };

    // Refuses, before anything is written, while a voting computer (or any other program) has a
    // session on the election's schema: an idle one holds no lock and could commit a vote at any
    // moment of the action. On a Galera cluster, also while a table the action writes has no
    // primary key: the cluster cannot replicate its changes safely, and a node set to
    // REQUIRED_PRIMARY_KEY refuses them late, without naming the table. written: the tables the
    // action writes; empty for all of them. ending follows the refusal's text.
    void refuseWhileInUse(Platform::MariaDbServerSession& server, const QStringList& written = {},
                          const QString& ending = {})
    {
        if (server.onCluster()) {
            QStringList keyless;
            for (const Platform::ServerTable& table : server.tables()) {
                if (table.primaryKey.isEmpty() && (written.isEmpty() || written.contains(table.name))) {
                    keyless << table.name;
                }
            }
            if (!keyless.isEmpty()) {
                throw Exception(QStringLiteral("O servidor é um nó de um cluster Galera e a tabela %1 não tem chave "
                                               "primária: o cluster não copia com segurança as alterações dela "
                                               "para os outros nós. Nada foi alterado.")
                                    .arg(keyless.join(QStringLiteral(", ")))
                                + QChar(13)
                                + QStringLiteral("Peça ao administrador do servidor que dê uma chave primária a "
                                                 "essa tabela (por exemplo, uma coluna ID) e tente novamente."));
            }
        }
        const QStringList others = server.othersOnSchema();
        if (!others.isEmpty()) {
            throw Exception(QStringLiteral("A eleição no servidor está aberta em outro computador (%1).")
                                .arg(others.join(QStringLiteral(", ")))
                            + QChar(13)
                            + QStringLiteral("Feche a Vavo Dizoviz em todos os computadores (neste computador, use "
                                             "\"Encerrar Todas\") e tente novamente.")
                            + ending);
        }
    }

    // What the user reads when the election was cleared but the compaction failed for reason.
    QString notCompacted(const QString& reason)
    {
        return QStringLiteral("As tabelas foram limpas, mas o banco de dados não pôde ser compactado.") + QChar(13)
            + reason + QChar(13)
            + QStringLiteral("Isso não causa problema para a nova eleição. Para compactá-lo, use a Nova Eleição "
                             "de novo mais tarde, com a Vavo Dizoviz fechada em todos os computadores, antes de a "
                             "votação começar.");
    }

    QString underCurrentFolder(const QString& name)
    {
        return QDir::current().absoluteFilePath(name);
    }

    QString databaseBesideExecutable()
    {
        return ProcessLauncher::executableFolder() + tulmmsg::text(tulmmsg::Entry::nomebanco);
    }

    // Runs step; its failure becomes a refusal that leaves the window as then says.
    template<typename Step>
    void refusing(ImportRefused::Then then, const Step& step)
    {
        try {
            step();
        } catch (const std::exception& e) {
            throw ImportRefused(exceptionMessage(e), then);
        }
    }

    class FileElection final : public IElectionEngine
    {
    public:
        Unit CopyUnit() const override { return Unit::Bytes; }

        std::shared_ptr<IDatabaseCopy> ElectionCopy() const override
        {
            using ToolSettings::Setting;
            // A relative name is found as SQLite finds it: under the current folder.
            const QString database = QDir::current().absoluteFilePath(ToolSettings::Read(Setting::DataBase));
            return TSqliteDatabaseCopy::New(database, ToolSettings::Read(Setting::LibPath));
        }

        std::shared_ptr<IDatabaseCopy> ExportCopy() const override
        {
            return TSqliteDatabaseCopy::New(databaseBesideExecutable());
        }

        QString ClearElection(IQuery& query, IProgress& progress, const std::function<void()>& keep) const override
        {
            // IMMEDIATE: a voting program writing now is met here, before any statement; from here
            // to the commit no vote can be committed, and the safety copy still reads the election.
            query.SQL(QStringLiteral("BEGIN IMMEDIATE")).ExecSQL();
            try {
                keep();
                for (const Statement& statement : FileStatements) {
                    progress.Step(statement.doing);
                    query.SQL(QString::fromUtf8(statement.text)).ExecSQL();
                }
                query.SQL(QStringLiteral("COMMIT")).ExecSQL();
            } catch (const std::exception&) {
                try {
                    query.SQL(QStringLiteral("ROLLBACK")).ExecSQL();
                } catch (const std::exception&) {
                    // SQLite already rolled back on its own (disk full, out of memory): nothing is left.
                }
                throw;
            }
            progress.Step(Compacting);
            try {
                query.SQL(QString::fromUtf8(FileCompaction)).ExecSQL();
            } catch (const std::exception& e) {
                return notCompacted(exceptionMessage(e));
            }
            return {};
        }

        int CleanupKind() const override { return 0; }
        void CheckServerNode() const override {}
        void BoundCleanupWaits() const override {}

        void DeleteClosingRow(int id, QObject* owner) const override
        {
            const std::shared_ptr<ICRUDVotacao> votacao = TCRUDVotacao::New(owner);
            votacao->Delete(id, false);
            // The records log the failure and go on; the user must not read "Limpeza feita" after it.
            if (!votacao->LastFailure().isEmpty()) {
                throw Exception(votacao->LastFailure());
            }
        }

        Imported Import(const QString& picked, const std::function<void()>& beforeReplacing,
                        IProgress& progress) const override
        {
            using Then = ImportRefused::Then;
            const QString database = databaseBesideExecutable();
            // The import's own check connection, on the thread that uses it. Its settings are read
            // first: a missing file or setting is told before a long copy of the picked file.
            TZConnection check;
            refusing(Then::StayOpen, [&] {
                const QString settings = underCurrentFolder(VotingProgram::SettingsFile);
                check.Properties() = QStringList { QStringLiteral("AutoEncodeStrings=ON") };
                check.SetProtocol(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::Protocol));
                check.SetLibraryLocation(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::LibPath));
                check.Properties() << QStringLiteral("foreign_keys=TRUE") << QStringLiteral("codepage=UTF8");
                // The connect would fail on it only after the copy, and behind the file's own check.
                check.RequireKnownProtocol();
            });
            // The file copies use the configured library when the settings choose SQLite.
            const QString library
                = check.Dialect() == Platform::SqlDialect::Sqlite ? check.LibraryLocation() : QString();
            // The user's file is only ever read as bytes: SQLite opens a private copy of it (and of
            // its journal), so neither the file nor its folder changes, whatever the outcome. The
            // copy sits beside the database, so that it can take the database's name by a rename.
            std::unique_ptr<TSqlitePickedFile> privateCopy;
            if (!TSqliteDatabaseCopy::SameFile(picked, database)) {
                // A library that cannot be loaded is the settings' fault, not the file's.
                refusing(Then::StayOpen, [&] { Platform::SqliteApi::load(library); });
                const QString databaseFolder = QFileInfo(database).absolutePath();
                // A copy killed half-way may have left a hidden file there: it goes now.
                SafetyCopy::RemoveLeftovers(databaseFolder);
                progress.Step(PickedCopyText + QStringLiteral("…"));
                privateCopy = std::make_unique<TSqlitePickedFile>(picked, databaseFolder,
                                                                  progress.CopyProgress(Unit::Bytes, PickedCopyText));
            }
            check.SetDatabase(privateCopy ? privateCopy->Path() : database);
            // A connection that fails is told as such, the window staying for another try. The
            // settings were judged before the copy, so what fails here is the file the engine cannot
            // even open: it is judged first, as the file it is, not as a settings fault.
            QString connectFailure;
            try {
                check.SetConnected(true);
            } catch (const std::exception& e) {
                connectFailure = exceptionMessage(e);
            }
            // Every picked file must be a whole election database, the election's own file too;
            // one that is not is refused before anything is copied.
            progress.Step(PickedCheckText);
            if (privateCopy) {
                // Nothing of the check connection stays open while the copy is checked.
                check.SetConnected(false);
                refusing(Then::CloseWindow,
                         [&] { privateCopy->Check(QStringLiteral("select * from sistema"), library); });
            }
            if (!connectFailure.isEmpty()) {
                throw ImportRefused(connectFailure, Then::StayOpen);
            }
            if (!privateCopy) {
                refusing(Then::CloseWindow, [&] {
                    try {
                        TZQuery election;
                        election.SetConnection(&check);
                        election.SetSQLText(QStringLiteral("select * from sistema"));
                        election.Open();
                        election.Close();
                    } catch (const std::exception& e) {
                        throw Exception(TSqlitePickedFile::NotAnElection(picked) + QChar(13) + exceptionMessage(e));
                    }
                });
            }
            // Nothing of the check stays open while the files are copied.
            check.SetConnected(false);
            beforeReplacing();

            // The safety copy keeps the database that is about to be replaced; without it nothing is
            // replaced. It never replaces an earlier one, the picked file among them.
            const QString safetyCopy = SafetyCopy::NameFor(SafetyCopy::BeforeImport);
            TSqliteDatabaseCopy copy(database, library);
            copy.SetProgress(progress.CopyProgress(Unit::Bytes));
            copy.SetSafetyCopyProgress(progress.CopyProgress(Unit::Bytes, SafetyCopy::ProgressText));
            if (privateCopy) {
                const TSqliteDatabaseCopy::Replaced replaced = copy.ReplaceWith(privateCopy->Path(), safetyCopy);
                return { replaced.kept, replaced.warning };
            }
            if (QFileInfo::exists(database)) {
                return { copy.SafetyCopy(safetyCopy), {} };
            }
            return {};
        }
    };

    class ServerElection final : public IElectionEngine
    {
    public:
        explicit ServerElection(ElectionRoad road)
            : m_road(std::move(road))
            , m_copy(std::make_shared<TMariaDbDatabaseCopy>(m_road.server))
        {
        }

        Unit CopyUnit() const override { return Unit::Rows; }

        // One object for the engine's life: the safety copy it makes remembers what it holds, which
        // the new election compares with the tables it sets aside.
        std::shared_ptr<IDatabaseCopy> ElectionCopy() const override { return m_copy; }

        std::shared_ptr<IDatabaseCopy> ExportCopy() const override { return ElectionCopy(); }

        QString ClearElection(IQuery&, IProgress& progress, const std::function<void()>& keep) const override
        {
            using Platform::MariaDbServerSession;
            // A session of its own, which knows the server's error numbers: a lock wait is told apart.
            const std::unique_ptr<MariaDbServerSession> session = m_road.OpenSession();
            MariaDbServerSession& server = *session;
            const auto rollback = [&server] {
                try {
                    server.exec(QStringLiteral("ROLLBACK"));
                } catch (const std::exception&) {
                    // A session the server ended has no transaction left to undo.
                }
            };
            QStringList voted;
            for (const char* table : VotedTables) {
                voted << QString::fromUtf8(table);
            }
            try {
                server.boundLockWaits(ServerLockWaitSeconds);
                refuseWhileInUse(server, voted);
            } catch (const MariaDbServerSession::Failure& failure) {
                throw Exception(QStringLiteral("Problemas ao acessar a tabela") + QChar(13) + failure.message());
            }
            if (m_copy->CanStartAfresh(voted)) {
                return startAfresh(progress, keep);
            }
            // Else row by row, in one transaction.
            try {
                server.exec(QStringLiteral("START TRANSACTION"));
                // Every row of the tables a vote writes, and the gaps between them, locked until the
                // commit: a vote that comes now waits, and then goes into the new election. The safety
                // copy reads its own snapshot, which locks do not hold up.
                for (const char* table : VotedTables) {
                    server.exec(QStringLiteral("SELECT COUNT(*) FROM %1 FOR UPDATE").arg(QString::fromUtf8(table)));
                }
                keep();
                for (const Statement& statement : ServerStatements) {
                    progress.Step(statement.doing);
                    server.exec(QString::fromUtf8(statement.text));
                }
                server.exec(QStringLiteral("COMMIT"));
            } catch (const MariaDbServerSession::Failure& failure) {
                rollback();
                if (failure.number == MariaDbServerSession::LockWaitTimeout) {
                    // Already the refusal: "Outro computador está usando a eleição no servidor…".
                    throw Exception(failure.message());
                }
                throw Exception(QStringLiteral("Problemas ao acessar a tabela") + QChar(13) + failure.message());
            } catch (...) {
                rollback();
                throw;
            }
            try {
                for (const Statement& statement : ServerCompaction) {
                    progress.Step(statement.doing);
                    server.exec(QString::fromUtf8(statement.text));
                }
            } catch (const MariaDbServerSession::Failure& failure) {
                return notCompacted(failure.message());
            }
            return {};
        }

        int CleanupKind() const override { return 1; }
        void CheckServerNode() const override
        {
            try {
                m_road.CheckReachable();
            } catch (const Platform::ClusterNodeNotReady&) {
                throw;
            } catch (const std::exception&) {
                // An unreachable server is told by the select, as it always was.
            }
        }

        void BoundCleanupWaits() const override
        {
            TZConnection* shared = TDataBaseMySQLConnector::sharedConnection();
            // One that did not connect is told by the select, as it always was.
            if (!shared || !shared->Connected()) {
                return;
            }
            for (const QString& bound : Platform::lockWaitBounds(ServerLockWaitSeconds)) {
                TZQuery statement;
                statement.SetConnection(shared);
                statement.SetSQLText(bound);
                statement.ExecSQL();
            }
        }

        void DeleteClosingRow(int id, QObject* owner) const override
        {
            // The voting records work on SQLite only: the row goes on the connection that found it.
            try {
                TQuery::New(owner)
                    ->SQLWithConnection(TDataBaseMySQLConnector::sharedConnection(),
                                        QStringLiteral("delete from votacao where ID = :ID"))
                    .ParamInteger(VotingProgram::ColumnId, id)
                    .ExecSQL();
            } catch (const std::exception& e) {
                // Logged as the records log their own failed delete on the SQLite road.
                throw Exception(logForUser(QStringLiteral("Delete"), exceptionMessage(e)));
            }
        }

        Imported Import(const QString& picked, const std::function<void()>& beforeReplacing,
                        IProgress& progress) const override
        {
            using Then = ImportRefused::Then;
            // As on the SQLite road, the voting program's settings file must be there.
            refusing(Then::StayOpen, [] { TFilesReadXml::New(underCurrentFolder(VotingProgram::SettingsFile)); });
            // A server that cannot be reached is the settings' fault: told before the picked file is
            // copied and judged, and the window stays for another try.
            refusing(Then::StayOpen, [this] { m_road.CheckReachable(); });
            // As on the SQLite road, SQLite only ever opens a private copy of the user's file.
            progress.Step(PickedCopyText + QStringLiteral("…"));
            TSqlitePickedFile privateCopy(picked, SafetyCopy::Folder(),
                                          progress.CopyProgress(Unit::Bytes, PickedCopyText));
            // A file that is no whole election database is refused before anything is copied.
            progress.Step(PickedCheckText);
            refusing(Then::CloseWindow, [&] { privateCopy.Check(QStringLiteral("select * from sistema"), {}); });
            refusing(Then::StayOpen,
                     [this] { refuseWhileInUse(*m_road.OpenSession(), {}, QStringLiteral(" Nada foi alterado.")); });
            TMariaDbDatabaseCopy copy(m_road.server);
            copy.ShowPickedAs(picked);
            // A file the server could not take as it is (a row past its packet limit) is refused
            // before the safety copy.
            refusing(Then::CloseWindow, [&] { copy.CheckFits(privateCopy.Path()); });
            beforeReplacing();

            // An import stopped after its swap left the election before it set aside: kept first.
            copy.SetProgress(progress.CopyProgress(Unit::Rows, SafetyCopy::ProgressText));
            copy.RescueSetAside(SafetyCopy::NameFor(SafetyCopy::BeforeImport));
            // The safety copy keeps the election that is about to be replaced; without it nothing is
            // replaced. A vote that still comes in before the swap is added to it after the swap.
            copy.CheckAfterSwap();
            const QString kept = copy.SafetyCopy(SafetyCopy::NameFor(SafetyCopy::BeforeImport));
            copy.SetProgress(progress.CopyProgress(Unit::Rows, QStringLiteral("Carregando o arquivo no servidor")));
            copy.RestoreFrom(privateCopy.Path());
            return { kept, {} };
        }

    private:
        // The new election by swapping in new tables (see TMariaDbDatabaseCopy::StartAfresh): the
        // votes' rows go with their tables, which holds the server (and every node of a cluster) up
        // far less than deleting them one by one.
        QString startAfresh(IProgress& progress, const std::function<void()>& keep) const
        {
            // An earlier swap stopped half-way may have left the election before it aside: kept first.
            SafetyCopy::EnsureFolder();
            m_copy->SetProgress(progress.CopyProgress(Unit::Rows, SafetyCopy::ProgressText));
            m_copy->RescueSetAside(SafetyCopy::NameFor(SafetyCopy::BeforeNewElection));
            // A vote that still comes in between the safety copy and the swap is added to it after.
            m_copy->CheckAfterSwap();
            keep();
            progress.Step(Clearing);
            // Shown when the safety copy is made again after the swap.
            m_copy->SetProgress(progress.CopyProgress(Unit::Rows, SafetyCopy::ProgressText));
            return m_copy->StartAfresh({ QStringLiteral("votacao"), QStringLiteral("turno") },
                                       QStringLiteral("eleitores"), QStringLiteral("VOTOU"), QStringLiteral("NAO"));
        }

        ElectionRoad m_road;
        std::shared_ptr<TMariaDbDatabaseCopy> m_copy;
    };
} // namespace

namespace ElectionEngine {
    std::unique_ptr<IElectionEngine> Configured()
    {
        ElectionRoad road = ElectionRoad::Read();
        if (road.onServer) {
            return std::make_unique<ServerElection>(std::move(road));
        }
        return std::make_unique<FileElection>();
    }
} // namespace ElectionEngine
