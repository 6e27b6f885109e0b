/*
 * Describes the schema that a MariaDB connection is using and decides which SQLite column types
 * can hold its values. The free functions at the top turn type names into value kinds or
 * affinities and quote identifiers. The session class opens one connection and talks over it in
 * two ways: rows() uses prepared statements and gathers the whole answer, while exec() and
 * stream() call the client library on the same native handle. Most catalog readers build on
 * rows(). For a cluster, othersOnSchema() opens further sessions from the stored settings,
 * changing just host and port.
 */
#include "platform/MariaDbSchema.h"

#include "platform/MariaDbApi.h"
#include "base/Exception.h"

#include <QHash>
#include <algorithm>

namespace Platform {
    // Looks up a bare type name in lower case, so BIGINT and bigint agree. The name must come
    // without a length: "int" gives Integer, but "int(11)" is not a key and would end as Text.
    // That is why tables() passes DATA_TYPE and not COLUMN_TYPE.
    ValueKind serverValueKind(const QString& dataType)
    {
        static const QHash<QString, ValueKind> kinds {
            { QStringLiteral("tinyint"), ValueKind::Integer },    { QStringLiteral("smallint"), ValueKind::Integer },
            { QStringLiteral("mediumint"), ValueKind::Integer },  { QStringLiteral("int"), ValueKind::Integer },
            { QStringLiteral("integer"), ValueKind::Integer },    { QStringLiteral("bigint"), ValueKind::Integer },
            { QStringLiteral("year"), ValueKind::Integer },       { QStringLiteral("float"), ValueKind::Real },
            { QStringLiteral("double"), ValueKind::Real },        { QStringLiteral("real"), ValueKind::Real },
            { QStringLiteral("decimal"), ValueKind::Decimal },    { QStringLiteral("numeric"), ValueKind::Decimal },
            { QStringLiteral("bit"), ValueKind::Integer },
            { QStringLiteral("binary"), ValueKind::Blob },        { QStringLiteral("varbinary"), ValueKind::Blob },
            { QStringLiteral("tinyblob"), ValueKind::Blob },      { QStringLiteral("blob"), ValueKind::Blob },
            { QStringLiteral("mediumblob"), ValueKind::Blob },    { QStringLiteral("longblob"), ValueKind::Blob },
            { QStringLiteral("date"), ValueKind::Temporal },      { QStringLiteral("datetime"), ValueKind::Temporal },
            { QStringLiteral("timestamp"), ValueKind::Temporal }, { QStringLiteral("time"), ValueKind::Temporal },
        };
        // Names missing from the table count as Text, which covers char, varchar, the text types,
        // enum, set and json.
        return kinds.value(dataType.toLower(), ValueKind::Text);
    }

    // Follows SQLite's affinity rules, in which the first matching test wins, so the order of the
    // tests must stay. For instance "FLOATING POINT" holds both FLOA and INT and becomes INTEGER,
    // because INT is tested first. Letter case does not matter, and lengths do no harm:
    // "varchar(20)" is TEXT.
    QString sqliteAffinity(const QString& declaredType)
    {
        const QString type = declaredType.toUpper();
        if (type.contains(QLatin1String("INT"))) {
            return QStringLiteral("INTEGER");
        }
        if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
            || type.contains(QLatin1String("TEXT"))) {
            return QStringLiteral("TEXT");
        }
        // A column declared without a type, or with blanks alone, has the same affinity as a BLOB
        // column.
        if (type.contains(QLatin1String("BLOB")) || type.trimmed().isEmpty()) {
            return QStringLiteral("BLOB");
        }
        if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
            || type.contains(QLatin1String("DOUB"))) {
            return QStringLiteral("REAL");
        }
        // What matched nothing above lands here, for example "decimal(10,2)", "datetime" and
        // "varbinary(16)".
        return QStringLiteral("NUMERIC");
    }

    // Reduces the declared type to its affinity and asks whether that affinity may supply values
    // for the server column. It judges the declaration alone, not the stored values. For an
    // Integer column "bigint" passes as INTEGER, while "varchar(20)" becomes TEXT and is refused.
    // An untyped column has BLOB affinity, which just the Blob kind accepts.
    bool fitsServerColumn(ValueKind kind, const QString& declaredType)
    {
        const QString affinity = sqliteAffinity(declaredType);
        auto any = [&affinity](std::initializer_list<const char*> names) {
            for (const char* name : names) {
                if (affinity == QLatin1String(name)) {
                    return true;
                }
            }
            return false;
        };
        switch (kind) {
        case ValueKind::Integer: return any({ "INTEGER", "NUMERIC" });
        // A whole number can stand for a real, so INTEGER is accepted here, while the Integer case
        // above refuses REAL.
        case ValueKind::Real: return any({ "REAL", "NUMERIC", "INTEGER" });
        // enum(...) and set(...) columns of an exported file have NUMERIC affinity.
        case ValueKind::Text: return any({ "TEXT", "NUMERIC" });
        // varbinary(n) and binary(n) of an exported file have NUMERIC affinity.
        case ValueKind::Blob: return any({ "BLOB", "NUMERIC", "TEXT" });
        // Declarations such as "datetime" or "timestamp" match no text rule and come out as
        // NUMERIC, so that affinity has to be allowed beside TEXT.
        case ValueKind::Temporal: return any({ "TEXT", "NUMERIC" });
        // An exported decimal is text; one of another file may be a number.
        case ValueKind::Decimal: return any({ "TEXT", "REAL", "NUMERIC", "INTEGER" });
        }
        // A kind that no case handles is treated as not fitting.
        return false;
    }

    // Quotes an identifier for the server. A backtick inside the name is doubled, so a`b becomes
    // `a``b` and the name cannot end early. Pass the raw name: quoting twice would make the quotes
    // part of it.
    QString serverName(const QString& name)
    {
        // replace() changes the string in place, hence the copy of the const argument.
        QString quoted = name;
        return QLatin1Char('`') + quoted.replace(QLatin1Char('`'), QLatin1String("``")) + QLatin1Char('`');
    }

    // The SQLite counterpart of serverName(), with double quotes as the delimiter: a"b becomes
    // "a""b".
    QString sqliteName(const QString& name)
    {
        QString quoted = name;
        return QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    }

    // Two settings are needed because the server times two kinds of waiting apart:
    // lock_wait_timeout covers metadata locks, such as those an ALTER TABLE needs, and
    // innodb_lock_wait_timeout covers row locks. Both are in seconds and last as long as the
    // session.
    QStringList lockWaitBounds(int seconds)
    {
        return { QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(seconds),
                 QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(seconds) };
    }

    // Opens the connection first, since the thread id is read from its native handle. The id is
    // the number the server shows for this connection as ID in PROCESSLIST.
    MariaDbServerSession::MariaDbServerSession(const ZConnectSettings& settings)
    {
        ZConnectSettings utf8 = settings;
        // exec() and stream() send UTF-8 bytes and triggers() decodes its answer as UTF-8, so the
        // connection has to use that character set. The change is made on a copy, leaving the
        // caller's settings as they were.
        utf8.properties << QStringLiteral("codepage=utf8mb4");
        m_settings = utf8;
        m_session = openMariaDbSession(utf8);
        m_api = MariaDbApi::load(settings.libraryLocation);
        m_connectionId = m_api->mysql_thread_id(static_cast<MYSQL*>(m_session->nativeHandle()));
    }

    // Gives the smaller of the server's setting and the client's limit, in bytes. A server set to
    // 16 MB yields 16777216. If the query returned no row, the default values would convert to 0.
    qint64 MariaDbServerSession::packetLimit()
    {
        // The client library takes up to 1 GB, the most a server can be set to.
        constexpr qint64 ClientLimit = 1024LL * 1024 * 1024;
        return std::min(ClientLimit,
                        rows(QStringLiteral("SELECT @@max_allowed_packet")).value(0).value(0).toLongLong());
    }

    // Builds the exception and leaves the throwing to the caller. Call it right after the failed
    // call, because the library keeps the error of the latest call on the handle and another one
    // would replace it.
    MariaDbServerSession::Failure MariaDbServerSession::failure(void* handle) const
    {
        auto* mysql = static_cast<MYSQL*>(handle);
        const unsigned int number = m_api->mysql_errno(mysql);
        return Failure(number, mariaDbFailureText(number, m_api->message(mysql)));
    }

    // Runs one statement directly, without preparing it, and discards what it returns. Use rows()
    // or stream() when the answer matters.
    void MariaDbServerSession::exec(const QString& sql)
    {
        auto* mysql = static_cast<MYSQL*>(m_session->nativeHandle());
        const QByteArray text = sql.toUtf8();
        // The length is counted in UTF-8 bytes, not characters: "ç" is one character but two
        // bytes.
        if (m_api->mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            throw failure(mysql);
        }
        // A statement with rows (OPTIMIZE TABLE) must be read before the next one.
        if (MYSQL_RES* result = m_api->mysql_store_result(mysql)) {
            m_api->mysql_free_result(result);
        } else if (m_api->mysql_errno(mysql) != 0) {
            // Statements such as SET give no result either, so a null result is a failure just
            // when the error number is set too.
            throw failure(mysql);
        }
    }

    // Applies both bounds to this session. If the second statement fails, the first stays in force
    // and the exception goes to the caller.
    void MariaDbServerSession::boundLockWaits(int seconds)
    {
        for (const QString& bound : lockWaitBounds(seconds)) {
            exec(bound);
        }
    }

    // Hands over the rows one at a time without collecting them, so a large table does not have to
    // fit in memory. The callback must copy what it wants to keep, since the buffers belong to the
    // current row, and must not run another statement on this session before the rows are read to
    // the end. An SQL NULL arrives as a null pointer.
    void MariaDbServerSession::stream(const QString& sql, const RowReader& row)
    {
        auto* mysql = static_cast<MYSQL*>(m_session->nativeHandle());
        const QByteArray text = sql.toUtf8();
        if (m_api->mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            throw failure(mysql);
        }
        // Unlike exec(), this expects a statement that returns rows; without a result set it ends
        // as a failure.
        MYSQL_RES* result = m_api->mysql_use_result(mysql);
        if (!result) {
            throw failure(mysql);
        }
        // Freeing the result reads what is left of it, so the session stays usable after a failure.
        const std::unique_ptr<MYSQL_RES, std::function<void(MYSQL_RES*)>> owner(
            result, [this](MYSQL_RES* r) { m_api->mysql_free_result(r); });
        // The lengths belong to the row just fetched, so they are asked for again after each
        // fetch. They are needed because a binary value may contain zero bytes.
        while (MYSQL_ROW values = m_api->mysql_fetch_row(result)) {
            row(values, m_api->mysql_fetch_lengths(result));
        }
        // The end of the rows and a connection lost in the middle look alike but for the error.
        if (m_api->mysql_errno(mysql) != 0) {
            throw failure(mysql);
        }
    }

    // Binds the values to the statement's placeholders and gathers the whole answer, after which
    // the session is free for the next statement. No rows gives an empty list, which callers read
    // with value(0).value(0) to get an empty default instead of an index out of range.
    QList<QList<QVariant>> MariaDbServerSession::rows(const QString& sql, const QList<QVariant>& values)
    {
        auto statement = m_session->prepare(sql);
        statement->bind(values);
        statement->execute();
        QList<QList<QVariant>> result;
        QList<QVariant> row;
        // The same list is filled on every turn; append() stores a copy, so later fetches leave
        // the earlier rows alone.
        while (statement->fetch(row)) {
            result.append(row);
        }
        return result;
    }

    // Reads the base tables first, then attaches columns, primary keys, indexes and foreign keys
    // from separate catalog queries. Rows naming a table that the first query did not return are
    // skipped. The ORDER BY clauses are part of the logic: they set the column order and keep the
    // rows of one index or key together.
    QList<ServerTable> MariaDbServerSession::tables()
    {
        QList<ServerTable> tables;
        // Maps a table name to its position in the list. Positions stay valid while the list
        // grows, where pointers could be left dangling; nothing may be removed or sorted before
        // the function returns.
        QHash<QString, qsizetype> index;
        for (const auto& row :
             rows(QStringLiteral("SELECT TABLE_NAME, AUTO_INCREMENT, TABLE_ROWS FROM information_schema.TABLES "
                                 "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' "
                                 "ORDER BY TABLE_NAME"))) {
            ServerTable table;
            table.name = row.at(0).toString();
            table.nextAutoIncrement = row.at(1).isNull() ? 0 : row.at(1).toLongLong();
            // For InnoDB this count is an estimate by the server, so it must not be used as an
            // exact number of rows.
            table.estimatedRows = row.at(2).isNull() ? 0 : row.at(2).toLongLong();
            // The size before the append is the position the table is about to get, starting at 0.
            index.insert(table.name, tables.size());
            tables.append(table);
        }
        for (const auto& row :
             rows(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, EXTRA, "
                                 "COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                                 "ORDER BY TABLE_NAME, ORDINAL_POSITION"))) {
            const auto at = index.find(row.at(0).toString());
            if (at == index.end()) {
                continue; // a view
            }
            ServerColumn column;
            column.name = row.at(1).toString();
            column.dataType = row.at(2).toString();
            column.columnType = row.at(3).toString();
            column.nullable = row.at(4).toString() == QLatin1String("YES");
            // EXTRA may carry more than one attribute, hence a search and not a comparison.
            column.autoIncrement = row.at(5).toString().contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
            column.kind = serverValueKind(column.dataType);
            column.defaultValue = row.at(6).isNull() ? QString() : row.at(6).toString();
            tables[*at].columns.append(column);
        }
        // Ordered by place in the key, not in the table: PRIMARY KEY (b, a) gives b, a even when a
        // is the earlier column.
        for (const auto& row : rows(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.STATISTICS "
                                                   "WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME = 'PRIMARY' "
                                                   "ORDER BY TABLE_NAME, SEQ_IN_INDEX"))) {
            const auto at = index.find(row.at(0).toString());
            if (at != index.end()) {
                tables[*at].primaryKey.append(row.at(1).toString());
            }
        }
        for (const auto& row :
             rows(QStringLiteral("SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME, INDEX_TYPE "
                                 "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                                 "AND INDEX_NAME <> 'PRIMARY' ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX"))) {
            const auto at = index.find(row.at(0).toString());
            if (at == index.end()) {
                continue;
            }
            QList<ServerIndex>& indexes = tables[*at].indexes;
            // One row comes per index column, so a new entry starts where the name changes. Rows
            // (ix, a), (ix, b), (iy, c) give ix with a and b, then iy with c. Without the sorting,
            // one index could be split into several entries.
            if (indexes.isEmpty() || indexes.constLast().name != row.at(1).toString()) {
                ServerIndex added;
                added.name = row.at(1).toString();
                added.unique = row.at(2).toLongLong() == 0;
                indexes.append(added);
            }
            indexes.last().columns.append(row.at(3).toString());
            // FULLTEXT and SPATIAL indexes, for example, lose the plain mark here.
            if (row.at(4).toString() != QLatin1String("BTREE") && row.at(4).toString() != QLatin1String("HASH")) {
                indexes.last().plain = false;
            }
        }
        // Asked once: a key into the session's own schema is stored without its schema.
        const QString ownSchema = database();
        // KEY_COLUMN_USAGE also lists primary and unique keys; the test for a referenced table
        // leaves those out. Matching the table name in the join keeps apart constraints that share
        // a name on different tables.
        for (const auto& row : rows(
                 QStringLiteral("SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, "
                                "k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE "
                                "FROM information_schema.KEY_COLUMN_USAGE k "
                                "JOIN information_schema.REFERENTIAL_CONSTRAINTS r "
                                "ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
                                "AND r.TABLE_NAME = k.TABLE_NAME "
                                "WHERE k.TABLE_SCHEMA = DATABASE() AND k.REFERENCED_TABLE_NAME IS NOT NULL "
                                "ORDER BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION"))) {
            const auto at = index.find(row.at(0).toString());
            if (at == index.end()) {
                continue;
            }
            QList<ServerForeignKey>& keys = tables[*at].foreignKeys;
            // Grouped by name like the indexes above; the schema, table and rules are taken from
            // the first row of each key.
            if (keys.isEmpty() || keys.constLast().name != row.at(1).toString()) {
                ServerForeignKey added;
                added.name = row.at(1).toString();
                const QString schema = row.at(3).toString();
                added.referencedSchema = schema == ownSchema ? QString() : schema;
                added.referencedTable = row.at(4).toString();
                added.onUpdate = row.at(6).toString();
                added.onDelete = row.at(7).toString();
                keys.append(added);
            }
            // Both lists grow together, so a column and the column it refers to share the same
            // position.
            keys.last().columns.append(row.at(2).toString());
            keys.last().referencedColumns.append(row.at(5).toString());
        }
        // Leaves 0 as the one mark for "no counter", whatever the server reported for a table
        // without an auto_increment column.
        for (ServerTable& table : tables) {
            const bool numbered = std::any_of(table.columns.cbegin(), table.columns.cend(),
                                              [](const ServerColumn& c) { return c.autoIncrement; });
            if (!numbered) {
                table.nextAutoIncrement = 0;
            }
        }
        return tables;
    }

    // Lists the other connections whose current schema is this one, as user@host, one entry per
    // connection, so the same text can appear twice. This session is excluded by the query and the
    // ids in leaveOut by the loop. An account without the PROCESS privilege is shown just its own
    // threads by the server.
    QStringList MariaDbServerSession::sessionsOnSchema(const QList<qulonglong>& leaveOut)
    {
        QStringList others;
        // The cluster's own appliers write the schema under "system user" on every node.
        for (const QList<QVariant>& row :
             rows(QStringLiteral("SELECT ID, USER, HOST FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                                 "AND ID <> CONNECTION_ID() AND COMMAND NOT IN ('Daemon', 'Binlog Dump') "
                                 "AND USER <> 'system user'"))) {
            if (leaveOut.contains(row.value(0).toULongLong())) {
                continue;
            }
            // The client's port says nothing to the user.
            const QString host = row.value(2).toString().section(QLatin1Char(':'), 0, 0);
            // User ana on host "pc1:50312" becomes "ana@pc1"; a host without a colon, such as
            // localhost, stays whole.
            others << row.value(1).toString() + QLatin1Char('@') + host;
        }
        return others;
    }

    // Empty when the session has no schema selected, because the server then answers NULL.
    QString MariaDbServerSession::database()
    {
        return rows(QStringLiteral("SELECT DATABASE()")).value(0).value(0).toString();
    }

    // This is the account the server matched at login, which may be a pattern such as ana@% and so
    // differ from the user name in the settings.
    QString MariaDbServerSession::currentUser()
    {
        return rows(QStringLiteral("SELECT CURRENT_USER()")).value(0).value(0).toString();
    }

    // Takes the names from the catalog, then asks for each definition with SHOW CREATE TRIGGER.
    // The second statement can run inside the loop because rows() has already read its whole
    // answer. Sorting by ACTION_ORDER keeps triggers for the same event in the order they fire.
    QList<ServerTrigger> MariaDbServerSession::triggers()
    {
        QList<ServerTrigger> triggers;
        for (const auto& row : rows(QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, DEFINER FROM information_schema.TRIGGERS "
                                                   "WHERE TRIGGER_SCHEMA = DATABASE() ORDER BY EVENT_OBJECT_TABLE, "
                                                   "ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER"))) {
            ServerTrigger trigger;
            trigger.name = row.at(0).toString();
            trigger.table = row.at(1).toString();
            trigger.definer = row.at(2).toString();
            // Trigger, sql_mode, SQL Original Statement, character_set_client, collation_connection, ...
            stream(QStringLiteral("SHOW CREATE TRIGGER ") + serverName(trigger.name),
                   [&trigger](const char* const* values, const unsigned long* lengths) {
                       // Copies the bytes into a QString, as the row's buffers do not outlive the
                       // callback. A NULL column becomes a null string.
                       auto text = [&](int i) { return values[i] ? QString::fromUtf8(values[i], int(lengths[i])) : QString(); };
                       trigger.sqlMode = text(1);
                       trigger.statement = text(2);
                       trigger.characterSetClient = text(3);
                       trigger.collationConnection = text(4);
                   });
            triggers.append(trigger);
        }
        return triggers;
    }

    // Finds foreign keys held by tables of other schemas that point into this one, the direction
    // tables() does not cover. A key over several columns still gives one entry, since this
    // catalog view has one row per constraint.
    QList<ForeignReference> MariaDbServerSession::referencesFromOtherSchemas()
    {
        QList<ForeignReference> references;
        for (const auto& row : rows(QStringLiteral("SELECT CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, "
                                                   "REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                                   "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE() "
                                                   "AND CONSTRAINT_SCHEMA <> DATABASE() ORDER BY 1, 2, 3"))) {
            references.append({ row.at(0).toString(), row.at(1).toString(), row.at(2).toString(),
                                row.at(3).toString() });
        }
        return references;
    }

    // The answer has the name in column 0 and the value in column 1. An unknown variable gives no
    // row and so an empty string.
    QString MariaDbServerSession::status(const QString& variable)
    {
        // SHOW takes no bound values; the names are the tool's own.
        return rows(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(variable)).value(0).value(1).toString();
    }

    // A server that does not know the variable returns no row; the empty text differs from ON, so
    // it counts as not being on a cluster.
    bool MariaDbServerSession::onCluster()
    {
        return rows(QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'wsrep_on'"))
                   .value(0)
                   .value(1)
                   .toString()
                   .compare(QLatin1String("ON"), Qt::CaseInsensitive)
            == 0;
    }

    // PROCESSLIST shows one node's connections, so on a cluster the listed nodes are asked one by
    // one. A listed node that cannot be asked raises an exception instead of being left out,
    // because a shorter list would look as if nobody were there. Outside a cluster the local list
    // is the whole answer.
    QStringList MariaDbServerSession::othersOnSchema()
    {
        QStringList others = sessionsOnSchema(ownMariaDbSessions());
        if (!onCluster()) {
            return others;
        }
        // Each node names itself by its group member id; the tool's sessions are all on this node.
        const QString self = status(QStringLiteral("wsrep_gcomm_uuid"));
        const QStringList addresses = status(QStringLiteral("wsrep_incoming_addresses"))
                                          .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& address : addresses) {
            // Splits at the last colon: "db2:3306" gives host db2 and port 3306. A missing colon
            // (-1), nothing before it (0) or a port that is not a positive number is refused
            // below.
            const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
            // A node left at wsrep_node_incoming_address = AUTO may list no address at all.
            if (colon <= 0 || address.mid(colon + 1).toInt() <= 0) {
                throw Exception(QStringLiteral("O cluster não informa o endereço de um dos nós (\"%1\"): não é "
                                               "possível ver quem está usando a eleição nesse nó. Nada foi alterado.")
                                    .arg(address.trimmed())
                                + QChar(13)
                                + QStringLiteral("Peça ao administrador do servidor que defina "
                                                 "wsrep_node_incoming_address (endereço e porta de cada nó) em "
                                                 "todos os nós do cluster e tente novamente."));
            }
            // Starts from this session's settings, so the same account and client library are used
            // on the other node.
            ZConnectSettings node = m_settings;
            // Square brackets enclose an IPv6 address in host:port notation and are not part of
            // the host.
            node.hostName = address.left(colon).remove(QLatin1Char('[')).remove(QLatin1Char(']')).trimmed();
            node.port = address.mid(colon + 1).toInt();
            try {
                MariaDbServerSession there(node);
                // Compares member ids, not addresses, since the host name in the settings may be
                // written differently from the listed one. This node was already counted by the
                // first call, and counting it again would also report the tool's own sessions.
                if (there.status(QStringLiteral("wsrep_gcomm_uuid")) == self) {
                    continue;
                }
                // Nothing is left out here because connection ids are numbered per server: an id
                // of ours could belong to someone else on that node. The visiting session excludes
                // itself in the query.
                for (const QString& other : there.sessionsOnSchema({})) {
                    others << other + QStringLiteral(" no nó ") + address.trimmed();
                }
            } catch (const std::exception& e) {
                // A refused login, a lost connection or a failed query all end the whole check
                // here, with the original message kept in the middle of the new one.
                throw Exception(QStringLiteral("Não foi possível ver quem está usando a eleição no nó %1 do "
                                               "cluster. Nada foi alterado.")
                                    .arg(address.trimmed())
                                + QChar(13) + exceptionMessage(e) + QChar(13)
                                + QStringLiteral("Verifique se esse nó está no ar e aceita a mesma conta deste "
                                                 "computador, e tente novamente."));
            }
        }
        return others;
    }
} // namespace Platform
