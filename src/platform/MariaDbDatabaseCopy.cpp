// Longer than our other files on purpose: the export and the import of a server election are the
// two halves of one file format (the same table names, key rules and value conversions), and each
// reads best as one procedure from the first table to the last.
#include "platform/MariaDbDatabaseCopy.h"

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "platform/MariaDbSchema.h"
#include "platform/SqliteConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sqlite3.h>

using namespace Platform;

namespace {
    const QChar CR(13);
    const QString NewSuffix = QStringLiteral("_vzd_new");
    const QString OldSuffix = QStringLiteral("_vzd_old");
    constexpr int MaxTableName = 64;
    constexpr int MaxConstraintName = 64;
    // The triggers an import moves onto the swapped-in tables, kept until they are there.
    const QString TriggersTable = QStringLiteral("vzd_gatilhos_vzd_new");
    const QString GeneratedKey = QStringLiteral("_ibfk_");
    // Rows and bytes sent in one insert: under the server's packet limit, few round trips.
    constexpr int RowsPerInsert = 256;
    constexpr int MarkersPerInsert = 30000;
    constexpr qint64 BytesPerInsert = 4 * 1024 * 1024;
    // The markers one SQLite statement may hold in every build of the library (999 before 3.32).
    constexpr int FileMarkersPerInsert = 999;
    // Values go bound, never escaped into the statement's text: an insert's packet holds its values'
    // bytes, a few for each value (type, null bit, length) and its own head (command, statement number).
    constexpr qint64 BytesPerValue = 12;
    constexpr qint64 PacketMargin = 1024;
    // How long a connection the import lost may take to end on the server once killed.
    constexpr int LostSessionEndMs = 30000;
    // The new tables are private until the swap, so they load in several transactions: a Galera
    // cluster refuses a write set of more rows than wsrep_max_ws_rows (or bytes), and a membership
    // change ends only the transaction in flight. At most this plus one insert's rows in each.
    constexpr int RowsPerTransaction = 512;

    QString nativeName(const QString& path)
    {
        return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }

    // names, each quoted as quote quotes it, joined by commas.
    QString quotedList(const QStringList& names, QString (*quote)(const QString&))
    {
        QStringList quoted;
        for (const QString& name : names) {
            quoted << quote(name);
        }
        return quoted.join(QStringLiteral(", "));
    }

    QString serverList(const QStringList& names)
    {
        return quotedList(names, serverName);
    }

    bool isOurs(const QString& table)
    {
        return table.endsWith(NewSuffix) || table.endsWith(OldSuffix);
    }

    QStringList tableNames(const QList<ServerTable>& tables)
    {
        QStringList names;
        for (const ServerTable& table : tables) {
            names << table.name;
        }
        return names;
    }

    // A table a copy reads, under the name the file gives it, and the table its rows come from.
    struct CopiedTable
    {
        ServerTable table;
        QString source;
    };

    // The tables a copy reads: the election's; or, setAside, the election as it was before a swap
    // (an import's or a new election's), that is the tables set aside, named as the election's, and
    // the election's others as they are. Empty when setAside and nothing is set aside.
    QList<CopiedTable> tablesToCopy(const QList<ServerTable>& all, bool setAside)
    {
        const QStringList names = tableNames(all);
        QList<CopiedTable> tables;
        bool anySetAside = false;
        for (ServerTable table : all) {
            if (isOurs(table.name)) {
                continue;
            }
            const QString old = table.name + OldSuffix;
            if (!setAside || !names.contains(old)) {
                tables.append({ table, table.name });
                continue;
            }
            // Its keys followed it aside: in the file they name the election's tables again.
            table = *std::find_if(all.cbegin(), all.cend(), [&old](const ServerTable& t) { return t.name == old; });
            table.name.chop(OldSuffix.size());
            for (ServerForeignKey& key : table.foreignKeys) {
                if (key.referencedSchema.isEmpty() && key.referencedTable.endsWith(OldSuffix)) {
                    key.referencedTable.chop(OldSuffix.size());
                }
            }
            tables.append({ table, old });
            anySetAside = true;
        }
        return setAside && !anySetAside ? QList<CopiedTable>() : tables;
    }

    // The old tables among copied, under their own names.
    QStringList setAsideNames(const QList<CopiedTable>& copied)
    {
        QStringList olds;
        for (const CopiedTable& one : copied) {
            if (one.source != one.table.name) {
                olds << one.source;
            }
        }
        return olds;
    }

    // Every value of every row of source, summed up so that a changed, added or removed row shows:
    // the row count and the XOR of one hash per row, computed by the server.
    QString fingerprint(MariaDbServerSession& server, const ServerTable& table, const QString& source)
    {
        QStringList values;
        for (const ServerColumn& column : table.columns) {
            values << QStringLiteral("CAST(QUOTE(%1) AS BINARY)").arg(serverName(column.name));
        }
        QString result;
        // SHA1 rather than MD5: the server computes it in little more than half the time.
        server.stream(QStringLiteral("SELECT COUNT(*), COALESCE(BIT_XOR(CAST(CONV(LEFT(SHA1(CONCAT_WS('|', %1)), 16), "
                                     "16, 10) AS UNSIGNED)), 0) FROM %2")
                          .arg(values.join(QStringLiteral(", ")), serverName(source)),
                      [&result](const char* const* row, const unsigned long*) {
                          result = QString::fromLatin1(row[0]) + QLatin1Char(':') + QString::fromLatin1(row[1]);
                      });
        return result;
    }

    QStringList columnNames(const ServerTable& table)
    {
        QStringList names;
        for (const ServerColumn& column : table.columns) {
            names << column.name;
        }
        return names;
    }

    // ----- export -----

    // The server's default of a column as SQLite's DEFAULT clause; empty when there is none or when
    // it is an expression SQLite cannot evaluate (left out of the file).
    QString sqliteDefault(const ServerColumn& column)
    {
        static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
        static const QRegularExpression now(QStringLiteral("^(current_timestamp|now)\\([0-9]*\\)$"),
                                            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression bits(QStringLiteral("^b'([01]*)'$"));
        const QString value = column.defaultValue;
        if (value.isNull() || value == QLatin1String("NULL")) {
            return {};
        }
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))) {
            // Read as the server writes a literal ('' or a backslash before a mark), quoted again for SQLite.
            QString text;
            const QString inner = value.mid(1, value.size() - 2);
            for (qsizetype i = 0; i < inner.size(); ++i) {
                QChar c = inner.at(i);
                if ((c == QLatin1Char('\'') || c == QLatin1Char('\\')) && i + 1 < inner.size()) {
                    c = inner.at(++i);
                    if (inner.at(i - 1) == QLatin1Char('\\')) {
                        static const QHash<QChar, QChar> escapes { { u'0', QChar(0) }, { u'n', u'\n' },
                                                                   { u'r', u'\r' },  { u't', u'\t' },
                                                                   { u'Z', QChar(26) }, { u'b', u'\b' } };
                        c = escapes.value(c, c);
                    }
                }
                text += c;
            }
            return QStringLiteral(" DEFAULT '") + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        }
        if (number.match(value).hasMatch()) {
            return QStringLiteral(" DEFAULT ") + value;
        }
        if (now.match(value).hasMatch()) {
            return QStringLiteral(" DEFAULT CURRENT_TIMESTAMP");
        }
        if (const QRegularExpressionMatch bit = bits.match(value); bit.hasMatch()) {
            return QStringLiteral(" DEFAULT ") + QString::number(bit.captured(1).toULongLong(nullptr, 2));
        }
        return {};
    }

    QString sqliteList(const QStringList& names)
    {
        return quotedList(names, sqliteName);
    }

    // A foreign key's actions, from the server's fixed words only; RESTRICT is what an unsaid one does.
    QString keyActions(const ServerForeignKey& key)
    {
        static const QStringList known { QStringLiteral("CASCADE"), QStringLiteral("SET NULL"),
                                         QStringLiteral("NO ACTION"), QStringLiteral("SET DEFAULT") };
        QString actions;
        const QString onDelete = key.onDelete.trimmed().toUpper();
        const QString onUpdate = key.onUpdate.trimmed().toUpper();
        if (known.contains(onDelete)) {
            actions += QStringLiteral(" ON DELETE ") + onDelete;
        }
        if (known.contains(onUpdate)) {
            actions += QStringLiteral(" ON UPDATE ") + onUpdate;
        }
        return actions;
    }

    // The table in the file: the server's column types (SQLite reads their affinity), NOT NULL,
    // defaults, the primary key, an integer key of one column as SQLite's own row number (numbered
    // on as the server does), the foreign keys into the file's tables; then its other indexes.
    // SQLite's index names are the schema's, the server's the table's: a taken name gets the table's.
    QStringList createInFile(const ServerTable& table, const QStringList& fileTables, QStringList& indexNames)
    {
        // "int(10) unsigned" becomes "int unsigned(10)": SQLite takes the size only after the names.
        static const QRegularExpression plainType(QStringLiteral("^([A-Za-z0-9_]+)(\\([0-9, ]+\\))?([A-Za-z0-9_ ]*)$"));
        QString rowKey;
        if (table.primaryKey.size() == 1) {
            for (const ServerColumn& column : table.columns) {
                if (column.name == table.primaryKey.constFirst() && column.kind == ValueKind::Integer
                    && column.dataType != QLatin1String("bit")) {
                    rowKey = column.name;
                }
            }
        }
        QStringList parts;
        for (const ServerColumn& column : table.columns) {
            if (column.name == rowKey) {
                parts << sqliteName(column.name) + QStringLiteral(" INTEGER PRIMARY KEY")
                        + (column.autoIncrement ? QStringLiteral(" AUTOINCREMENT") : QString());
                continue;
            }
            // enum('a','b') is no SQLite type name: its plain name is.
            const QRegularExpressionMatch plain = plainType.match(column.columnType);
            QString names = plain.hasMatch() ? (plain.captured(1) + plain.captured(3)).simplified() : column.dataType;
            // A decimal stays text in the file: a number there would keep 15 digits.
            if (column.kind == ValueKind::Decimal) {
                names += QStringLiteral(" text");
            }
            const QString type = names + (plain.hasMatch() ? plain.captured(2) : QString());
            parts << sqliteName(column.name) + QLatin1Char(' ') + type
                    + (column.nullable ? QString() : QStringLiteral(" NOT NULL")) + sqliteDefault(column);
        }
        if (rowKey.isEmpty() && !table.primaryKey.isEmpty()) {
            parts << QStringLiteral("PRIMARY KEY (") + sqliteList(table.primaryKey) + QLatin1Char(')');
        }
        for (const ServerForeignKey& key : table.foreignKeys) {
            if (!key.referencedSchema.isEmpty() || !fileTables.contains(key.referencedTable)) {
                continue; // SQLite refers only to tables of its own file
            }
            parts << QStringLiteral("CONSTRAINT ") + sqliteName(key.name) + QStringLiteral(" FOREIGN KEY (")
                    + sqliteList(key.columns) + QStringLiteral(") REFERENCES ") + sqliteName(key.referencedTable)
                    + QStringLiteral(" (") + sqliteList(key.referencedColumns) + QLatin1Char(')') + keyActions(key);
        }
        QStringList statements { QStringLiteral("CREATE TABLE ") + sqliteName(table.name) + QStringLiteral(" (")
                                 + parts.join(QStringLiteral(", ")) + QLatin1Char(')') };
        for (const ServerIndex& index : table.indexes) {
            if (!index.plain) {
                continue; // full-text and spatial indexes SQLite has no kind of
            }
            QString name = index.name;
            if (indexNames.contains(name, Qt::CaseInsensitive)) {
                name = table.name + QLatin1Char('.') + index.name;
            }
            indexNames << name;
            statements << QStringLiteral("CREATE ") + (index.unique ? QStringLiteral("UNIQUE ") : QString())
                    + QStringLiteral("INDEX ") + sqliteName(name) + QStringLiteral(" ON ") + sqliteName(table.name)
                    + QStringLiteral(" (") + sqliteList(index.columns) + QLatin1Char(')');
        }
        return statements;
    }

    // A BIT value as the server sends it: its bytes, most significant first.
    qint64 bitValue(const char* value, int length)
    {
        quint64 number = 0;
        for (int i = 0; i < length; ++i) {
            number = (number << 8) | quint8(value[i]);
        }
        return qint64(number);
    }

    // A row's values as they came from the server, kept until their insert runs: the server's row
    // buffer is reused for the next row.
    class PendingRows
    {
    public:
        enum class Kind { Null, Integer, Text, Blob };

        void addNull() { m_cells.append({ Kind::Null, 0, 0, 0 }); }
        void addInteger(qint64 number) { m_cells.append({ Kind::Integer, number, 0, 0 }); }
        void addBytes(Kind kind, const char* bytes, int length)
        {
            m_cells.append({ kind, 0, m_bytes.size(), length });
            m_bytes.append(bytes, length);
        }
        qsizetype bytes() const { return m_bytes.size(); }
        bool isEmpty() const { return m_cells.isEmpty(); }

        void bindTo(SqliteConnection::Statement& insert) const
        {
            for (qsizetype i = 0; i < m_cells.size(); ++i) {
                const Cell& cell = m_cells.at(i);
                const int index = int(i) + 1;
                switch (cell.kind) {
                case Kind::Null: insert.bindNull(index); break;
                case Kind::Integer: insert.bindInteger(index, cell.number); break;
                case Kind::Text: insert.bindText(index, m_bytes.constData() + cell.offset, cell.length); break;
                case Kind::Blob: insert.bindBlob(index, m_bytes.constData() + cell.offset, cell.length); break;
                }
            }
        }
        void clear()
        {
            m_cells.resize(0);
            m_bytes.resize(0);
        }

    private:
        struct Cell
        {
            Kind kind;
            qint64 number;
            qsizetype offset;
            int length;
        };
        QList<Cell> m_cells;
        QByteArray m_bytes;
    };

    // Reads the rows of source (the table itself, or the old table an import set aside).
    void copyTableToFile(MariaDbServerSession& server, SqliteConnection& file, const ServerTable& table,
                         const QString& source, const QStringList& fileTables, QStringList& indexNames,
                         const std::function<void(qint64)>& rowDone)
    {
        const QStringList create = createInFile(table, fileTables, indexNames);
        file.exec(create.constFirst());
        const int columns = int(table.columns.size());
        // Many rows in one insert: SQLite runs one program per statement, and a table numbered with
        // AUTOINCREMENT writes its counter once per statement, not once per row. Within the markers
        // every SQLite build allows, and a few MB at most for rows of photos.
        const int fullRows = std::max(1, std::min(RowsPerInsert, FileMarkersPerInsert / std::max(1, columns)));
        const auto insertOf = [&](int rows) {
            QStringList markers;
            for (int i = 0; i < columns; ++i) {
                markers << QStringLiteral("?");
            }
            const QString row = QLatin1Char('(') + markers.join(QLatin1Char(',')) + QLatin1Char(')');
            QStringList values;
            for (int i = 0; i < rows; ++i) {
                values << row;
            }
            return QStringLiteral("INSERT INTO ") + sqliteName(table.name) + QStringLiteral(" VALUES ")
                + values.join(QLatin1Char(','));
        };
        SqliteConnection::Statement full(file, insertOf(fullRows));
        PendingRows pending;
        int pendingRows = 0;
        const auto flush = [&] {
            if (pendingRows == fullRows) {
                pending.bindTo(full);
                full.run();
            } else if (pendingRows > 0) {
                SqliteConnection::Statement some(file, insertOf(pendingRows));
                pending.bindTo(some);
                some.run();
            }
            rowDone(pendingRows);
            pending.clear();
            pendingRows = 0;
        };
        // Streamed as text, as mariadb-dump reads: no cursor on the server, no conversion on the way.
        server.stream(QStringLiteral("SELECT ") + serverList(columnNames(table)) + QStringLiteral(" FROM ")
                          + serverName(source),
                      [&](const char* const* values, const unsigned long* lengths) {
                          for (int i = 0; i < columns; ++i) {
                              const ServerColumn& column = table.columns.at(i);
                              const char* value = values[i];
                              const int length = int(lengths[i]);
                              if (!value) {
                                  pending.addNull();
                              } else if (column.dataType == QLatin1String("bit")) {
                                  pending.addInteger(bitValue(value, length));
                              } else if (column.kind == ValueKind::Integer) {
                                  bool whole = false;
                                  const qint64 number = QByteArray::fromRawData(value, length).toLongLong(&whole);
                                  // An unsigned number past SQLite's integers: SQLite would round it.
                                  if (!whole) {
                                      throw Exception(
                                          QStringLiteral("o valor %1 da coluna \"%2\" da tabela \"%3\" é grande "
                                                         "demais para um arquivo SQLite")
                                              .arg(QString::fromLatin1(value, length), column.name, table.name));
                                  }
                                  pending.addInteger(number);
                              } else {
                                  pending.addBytes(column.kind == ValueKind::Blob ? PendingRows::Kind::Blob
                                                                                  : PendingRows::Kind::Text,
                                                   value, length);
                              }
                          }
                          ++pendingRows;
                          if (pendingRows == fullRows || pending.bytes() >= BytesPerInsert) {
                              flush();
                          }
                      });
        flush();
        // Indexes once the rows are in: one sort instead of a tree grown row by row.
        for (const QString& statement : create.mid(1)) {
            file.exec(statement);
        }
        if (table.nextAutoIncrement > 1) {
            // The next row the voting program adds gets the number the server would have given it.
            const QList<QVariant> values { table.name, table.nextAutoIncrement - 1 };
            for (const char* sql : { "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 "
                                     "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?1)",
                                     "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2" }) {
                SqliteConnection::Statement sequence(file, QString::fromLatin1(sql));
                sequence.bind(1, values.at(0));
                sequence.bind(2, values.at(1));
                sequence.run();
            }
        }
    }

    // ----- import -----

    // The file's own numbering of a table: the next number minus one; 0 when it keeps none.
    qint64 fileSequence(SqliteConnection& file, const QString& table)
    {
        if (file.column(
                    QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
                .isEmpty()) {
            return 0;
        }
        const QList<QVariant> seq
            = file.column(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ? COLLATE NOCASE"), { table });
        return seq.isEmpty() ? 0 : seq.constFirst().toLongLong();
    }

    // Refuses, before anything changes, a file whose tables or columns are not the server's.
    // File names are only compared with the server's; the server's names are the ones used after.
    void checkFits(SqliteConnection& file, const QList<ServerTable>& tables, const QString& picked)
    {
        auto refuse = [&picked](const QString& why) {
            throw Exception(QStringLiteral("O arquivo %1 não é compatível com o banco de dados do servidor: %2.")
                                .arg(nativeName(picked), why)
                            + CR + QStringLiteral("Nada foi alterado. Escolha outro backup desta eleição, por exemplo um da pasta backup."));
        };
        // Table names compare as SQLite compares them, without regard to case.
        QStringList serverTables;
        for (const ServerTable& table : tables) {
            serverTables << table.name;
        }
        QStringList fileTables;
        for (const QVariant& name :
             file.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))) {
            fileTables << name.toString();
            if (!serverTables.contains(name.toString(), Qt::CaseInsensitive)) {
                refuse(QStringLiteral("a tabela \"%1\" não existe no servidor").arg(name.toString()));
            }
        }
        for (const ServerTable& table : tables) {
            if (!fileTables.contains(table.name, Qt::CaseInsensitive)) {
                refuse(QStringLiteral("falta a tabela \"%1\"").arg(table.name));
            }
            if (TMariaDbDatabaseCopy::NewTableName(table.name).size() > MaxTableName) {
                refuse(QStringLiteral("o nome da tabela \"%1\" é longo demais para ser importado").arg(table.name));
            }
            SqliteConnection::Statement info(file, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
            info.bind(1, table.name);
            QHash<QString, QString> fileColumns; // lower-case name -> declared type
            while (info.next()) {
                const QString name = info.value(0).toString();
                const auto match
                    = std::find_if(table.columns.cbegin(), table.columns.cend(), [&name](const ServerColumn& c) {
                          return c.name.compare(name, Qt::CaseInsensitive) == 0;
                      });
                if (match == table.columns.cend()) {
                    refuse(QStringLiteral("a coluna \"%1\" da tabela \"%2\" não existe no servidor")
                               .arg(name, table.name));
                }
                if (!fitsServerColumn(match->kind, info.value(1).toString())) {
                    refuse(QStringLiteral("a coluna \"%1\" da tabela \"%2\" é do tipo \"%3\" e no servidor é \"%4\"")
                               .arg(name, table.name, info.value(1).toString(), match->columnType));
                }
                fileColumns.insert(name.toLower(), info.value(1).toString());
            }
            for (const ServerColumn& column : table.columns) {
                if (!fileColumns.contains(column.name.toLower())) {
                    refuse(QStringLiteral("falta a coluna \"%1\" na tabela \"%2\"").arg(column.name, table.name));
                }
            }
        }
    }

    // A row of the file in a message: by its key when the key's values are known, by its place
    // in the file otherwise.
    QString rowPlace(const ServerTable& table, const QHash<QString, QVariant>& known, qint64 number)
    {
        QStringList key;
        for (const QString& name : table.primaryKey) {
            if (known.contains(name)) {
                key << name + QStringLiteral(" = ") + known.value(name).toString();
            }
        }
        return key.size() == table.primaryKey.size() && !key.isEmpty()
            ? QStringLiteral("na linha de %1").arg(key.join(QStringLiteral(", ")))
            : QStringLiteral("na linha %1").arg(number);
    }

    QString sizeText(qint64 bytes)
    {
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        return bytes >= 100 * 1024 ? brazil.toString(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB")
                                   : brazil.toString(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    }

    // Refuses, before anything changes, a row of the file that no insert could carry: a row goes in
    // one statement, and the server takes none longer than its max_allowed_packet. Only the sizes
    // are read (SQLite keeps a blob's in the row's head).
    void checkSizes(SqliteConnection& file, const QList<ServerTable>& tables, qint64 packet, const QString& picked)
    {
        const qint64 room = packet - PacketMargin;
        for (const ServerTable& table : tables) {
            QStringList read;
            for (const ServerColumn& column : table.columns) {
                read << QStringLiteral("CASE typeof(%1) WHEN 'text' THEN length(CAST(%1 AS BLOB)) WHEN 'blob' THEN "
                                       "length(%1) WHEN 'null' THEN 0 ELSE 8 END")
                            .arg(sqliteName(column.name));
            }
            for (const QString& key : table.primaryKey) {
                read << sqliteName(key);
            }
            SqliteConnection::Statement select(file,
                                               QStringLiteral("SELECT ") + read.join(QStringLiteral(", "))
                                                   + QStringLiteral(" FROM ") + sqliteName(table.name));
            const int columns = int(table.columns.size());
            qint64 number = 0;
            while (select.next()) {
                ++number;
                qint64 bytes = 0;
                int largest = 0;
                for (int i = 0; i < columns; ++i) {
                    bytes += select.value(i).toLongLong() + BytesPerValue;
                    largest = select.value(i).toLongLong() > select.value(largest).toLongLong() ? i : largest;
                }
                if (bytes <= room) {
                    continue;
                }
                QHash<QString, QVariant> key;
                for (int i = 0; i < table.primaryKey.size(); ++i) {
                    key.insert(table.primaryKey.at(i), select.value(columns + i));
                }
                // What to ask for: the row and the margin, to the next whole megabyte.
                const qint64 needed = (bytes + PacketMargin) / (1024 * 1024) + 1;
                throw Exception(
                    QStringLiteral("O arquivo %1 não pode ser importado neste servidor: a coluna \"%2\" da tabela "
                                   "\"%3\", %4, tem um valor de %5, grande demais para o limite do servidor "
                                   "(max_allowed_packet = %6).")
                        .arg(nativeName(picked), table.columns.at(largest).name, table.name,
                             rowPlace(table, key, number), sizeText(select.value(largest).toLongLong()),
                             sizeText(packet))
                    + CR
                    + QStringLiteral("Nada foi alterado. Peça ao administrador do servidor para aumentar "
                                     "max_allowed_packet para pelo menos %1 MB e importe de novo.")
                          .arg(needed));
            }
        }
    }

    // The bytes a value takes in an insert's packet.
    qint64 valueBytes(const QVariant& value)
    {
        if (value.isNull()) {
            return BytesPerValue;
        }
        if (value.typeId() == QMetaType::QByteArray) {
            return value.toByteArray().size() + BytesPerValue;
        }
        if (value.typeId() == QMetaType::QString) {
            return value.toString().toUtf8().size() + BytesPerValue;
        }
        return 8 + BytesPerValue;
    }

    // A value of the file as the server column takes it.
    QVariant forServer(const QVariant& value, ValueKind kind)
    {
        if (kind == ValueKind::Blob && value.typeId() == QMetaType::QString) {
            return value.toString().toUtf8();
        }
        return value;
    }

    class RowLoader
    {
    public:
        // sinceCommit: the rows loaded in the transaction in flight, across tables. room: the bytes
        // of values one insert may carry (checkSizes made sure that every row fits alone).
        RowLoader(MariaDbServerSession& server, const ServerTable& table, int& sinceCommit, qint64 room)
            : m_server(server)
            , m_table(table)
            , m_sinceCommit(sinceCommit)
            , m_room(std::min(BytesPerInsert, room))
        {
            const int columns = std::max(1, int(table.columns.size()));
            // The statement's text goes in a packet of its own when it is prepared: "(?,?),".
            const qint64 textRows = m_room / 2 / (2 * columns + 2);
            m_rowsPerInsert
                = int(std::max<qint64>(1, std::min<qint64>({ RowsPerInsert, MarkersPerInsert / columns, textRows })));
        }

        void add(const QList<QVariant>& row)
        {
            QList<QVariant> values;
            qint64 bytes = 0;
            for (int i = 0; i < row.size(); ++i) {
                values.append(forServer(row.at(i), m_table.columns.at(i).kind));
                bytes += valueBytes(values.constLast());
            }
            if (m_rows > 0 && m_bytes + bytes > m_room) {
                flush();
            }
            m_values.append(values);
            m_bytes += bytes;
            if (++m_rows >= m_rowsPerInsert || m_bytes >= m_room) {
                flush();
            }
        }

        void flush()
        {
            if (m_rows == 0) {
                return;
            }
            auto& statement = m_inserts[m_rows];
            if (!statement) {
                QStringList markers;
                for (int i = 0; i < m_table.columns.size(); ++i) {
                    markers << QStringLiteral("?");
                }
                const QString row = QLatin1Char('(') + markers.join(QLatin1Char(',')) + QLatin1Char(')');
                QStringList rows;
                for (int i = 0; i < m_rows; ++i) {
                    rows << row;
                }
                statement = m_server.prepare(QStringLiteral("INSERT INTO ")
                                             + serverName(TMariaDbDatabaseCopy::NewTableName(m_table.name))
                                             + QStringLiteral(" (") + serverList(columnNames(m_table))
                                             + QStringLiteral(") VALUES ") + rows.join(QLatin1Char(',')));
            }
            statement->bind(m_values);
            statement->execute();
            m_sinceCommit += m_rows;
            m_values.clear();
            m_rows = 0;
            m_bytes = 0;
            if (m_sinceCommit >= RowsPerTransaction) {
                m_server.exec(QStringLiteral("COMMIT"));
                m_server.exec(QStringLiteral("START TRANSACTION"));
                m_sinceCommit = 0;
            }
        }

    private:
        MariaDbServerSession& m_server;
        const ServerTable& m_table;
        int& m_sinceCommit;
        qint64 m_room;
        int m_rowsPerInsert = 1;
        std::map<int, std::unique_ptr<ZStatement>> m_inserts;
        QList<QVariant> m_values;
        int m_rows = 0;
        qint64 m_bytes = 0;
    };

    // Refuses a value of the file the server column would not take as it is.
    class ValueCheck
    {
    public:
        explicit ValueCheck(const ServerTable& table)
            : m_table(table)
        {
        }

        // The value of column i of the file's current row, as it goes to the server.
        QVariant take(const SqliteConnection::Statement& select, int i, const QList<QVariant>& row, qint64 number)
        {
            static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
            const ServerColumn& column = m_table.columns.at(i);
            QVariant value = select.value(i);
            if (value.typeId() == QMetaType::QString) {
                const QByteArray bytes = select.bytes(i);
                if (column.kind == ValueKind::Blob) {
                    return bytes; // a text in a binary column keeps its bytes
                }
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString text = utf8(bytes);
                if (utf8.hasError()) {
                    refuse(column, row, number,
                           QStringLiteral("tem um texto que não está em UTF-8 (talvez Latin-1: \"%1\")")
                               .arg(QString::fromLatin1(bytes.left(40))));
                }
                if (column.kind == ValueKind::Integer) {
                    bool whole = false;
                    const qint64 n = text.toLongLong(&whole);
                    if (!whole) {
                        refuse(column, row, number, QStringLiteral("tem o texto \"%1\" e no servidor é um número inteiro").arg(text.left(40)));
                    }
                    return qlonglong(n);
                }
                if (column.kind == ValueKind::Decimal && !decimal.match(text).hasMatch()) {
                    refuse(column, row, number, QStringLiteral("tem o texto \"%1\" e no servidor é um número decimal").arg(text.left(40)));
                }
                return text;
            }
            if (value.typeId() == QMetaType::Double && column.kind == ValueKind::Integer) {
                const double real = value.toDouble();
                // The server would round 7.6 to 8 without a word.
                if (real != std::floor(real) || std::abs(real) > 9.0e15) {
                    refuse(column, row, number,
                           QStringLiteral("tem o número %1 e no servidor é um número inteiro")
                               .arg(QString::number(real, 'g', QLocale::FloatingPointShortest)));
                }
                return qlonglong(real);
            }
            return value;
        }

    private:
        [[noreturn]] void refuse(const ServerColumn& column, const QList<QVariant>& row, qint64 number,
                                 const QString& what) const
        {
            // The key's values are known when its columns come before.
            QHash<QString, QVariant> known;
            for (int i = 0; i < row.size(); ++i) {
                known.insert(m_table.columns.at(i).name, row.at(i));
            }
            const QString which = rowPlace(m_table, known, number);
            throw Exception(QStringLiteral("A coluna \"%1\" da tabela \"%2\", %3, %4. O valor não seria guardado "
                                           "exatamente: corrija-o no arquivo e importe de novo.")
                                .arg(column.name, m_table.name, which, what));
        }

        const ServerTable& m_table;
    };

    void loadTable(MariaDbServerSession& server, SqliteConnection& file, const ServerTable& table,
                   const std::function<void(qint64)>& rowDone, int& sinceCommit, qint64 room)
    {
        QStringList fileColumns;
        for (const ServerColumn& column : table.columns) {
            fileColumns << sqliteName(column.name);
        }
        SqliteConnection::Statement select(file,
                                             QStringLiteral("SELECT ") + fileColumns.join(QStringLiteral(", "))
                                                 + QStringLiteral(" FROM ") + sqliteName(table.name));
        RowLoader loader(server, table, sinceCommit, room);
        ValueCheck check(table);
        QList<QVariant> row;
        qint64 number = 0;
        while (select.next()) {
            row.clear();
            ++number;
            for (int i = 0; i < table.columns.size(); ++i) {
                row.append(check.take(select, i, row, number));
            }
            loader.add(row);
            rowDone(1);
        }
        loader.flush();
    }

    // The server names a foreign key it named itself after its table; a RENAME TABLE renames such a
    // key with the table, so the new table's key takes the old one's name at the swap.
    QString newKeyName(const QString& table, const QString& key)
    {
        return TMariaDbDatabaseCopy::NewTableName(table) + key.mid(table.size());
    }

    // Refuses, before anything changes, keys and triggers a swap of tables (of the election's) could
    // not put back as they are: a key the swap cannot name as it was, one from a table outside the
    // swap that would follow the old table aside, a trigger the swap would make under another account.
    void checkCarried(MariaDbServerSession& server, const QList<ServerTable>& election,
                      const QList<ServerTable>& tables, const QList<ServerTrigger>& triggers)
    {
        auto refuse = [](const QString& why, const QString& todo) {
            throw Exception(QStringLiteral("O banco de dados do servidor não pode ser substituído por um arquivo: %1.")
                                .arg(why)
                            + CR + QStringLiteral("Nada foi alterado. ") + todo);
        };
        const QString ask = QStringLiteral("Peça ao administrador do servidor para ");
        const QStringList swapped = tableNames(tables);
        for (const ServerTable& table : tables) {
            for (const ServerForeignKey& key : table.foreignKeys) {
                const QString generated = table.name + GeneratedKey;
                bool numbered = false;
                key.name.mid(generated.size()).toUInt(&numbered);
                if (!key.name.startsWith(generated) || !numbered) {
                    refuse(QStringLiteral("a chave estrangeira \"%1\" da tabela \"%2\" tem um nome escolhido à mão, "
                                          "que a troca das tabelas não sabe manter")
                               .arg(key.name, table.name),
                           ask + QStringLiteral("recriá-la sem nome (o servidor a chamará %1N).").arg(generated));
                }
                if (newKeyName(table.name, key.name).size() > MaxConstraintName) {
                    refuse(QStringLiteral("o nome da chave estrangeira \"%1\" é longo demais para ser importado")
                               .arg(key.name),
                           ask + QStringLiteral("encurtar o nome da tabela \"%1\".").arg(table.name));
                }
            }
        }
        for (const ServerTable& table : election) {
            for (const ServerForeignKey& key : table.foreignKeys) {
                if (!swapped.contains(table.name) && key.referencedSchema.isEmpty()
                    && swapped.contains(key.referencedTable)) {
                    refuse(QStringLiteral("a tabela \"%1\" aponta para a tabela \"%2\" (chave estrangeira \"%3\")")
                               .arg(table.name, key.referencedTable, key.name),
                           ask + QStringLiteral("retirar essa chave estrangeira."));
                }
            }
        }
        for (const ForeignReference& reference : server.referencesFromOtherSchemas()) {
            if (swapped.contains(reference.referencedTable)) {
                refuse(QStringLiteral("a tabela \"%1.%2\" de outro banco de dados aponta para a tabela \"%3\" "
                                      "(chave estrangeira \"%4\")")
                           .arg(reference.schema, reference.table, reference.referencedTable, reference.name),
                       ask + QStringLiteral("retirar essa chave estrangeira durante a importação."));
            }
        }
        const QString account = server.currentUser();
        for (const ServerTrigger& trigger : triggers) {
            if (swapped.contains(trigger.table) && trigger.definer != account) {
                refuse(QStringLiteral("o gatilho \"%1\" da tabela \"%2\" pertence à conta %3, e a importação entra "
                                      "como %4")
                           .arg(trigger.name, trigger.table, trigger.definer, account),
                       ask + QStringLiteral("recriar o gatilho com a conta da Vavo Dizoviz."));
            }
        }
    }

    // Those of tables named in names, in the order of tables.
    QList<ServerTable> named(const QList<ServerTable>& tables, const QStringList& names)
    {
        QList<ServerTable> found;
        for (const ServerTable& table : tables) {
            if (names.contains(table.name)) {
                found << table;
            }
        }
        return found;
    }

    bool hasTable(MariaDbServerSession& server, const QString& name)
    {
        return server
                   .rows(
                       QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                      "AND TABLE_NAME = ?"),
                       { name })
                   .value(0)
                   .value(0)
                   .toLongLong()
            > 0;
    }

    // The election's triggers; those a stopped import left on its old tables are the election's too.
    QList<ServerTrigger> electionTriggers(MariaDbServerSession& server)
    {
        QList<ServerTrigger> triggers;
        for (const ServerTrigger& trigger : server.triggers()) {
            if (!trigger.table.endsWith(NewSuffix)) {
                triggers.append(trigger);
            }
        }
        return triggers;
    }

    // The foreign keys of a table, given to its new table and pointing at the other new tables.
    void addForeignKeys(MariaDbServerSession& server, const ServerTable& table, const QStringList& swapped)
    {
        for (const ServerForeignKey& key : table.foreignKeys) {
            const bool alongside = key.referencedSchema.isEmpty() && swapped.contains(key.referencedTable);
            const QString target = alongside
                ? serverName(TMariaDbDatabaseCopy::NewTableName(key.referencedTable))
                : (key.referencedSchema.isEmpty() ? QString() : serverName(key.referencedSchema) + QLatin1Char('.'))
                    + serverName(key.referencedTable);
            server.exec(QStringLiteral("ALTER TABLE ") + serverName(TMariaDbDatabaseCopy::NewTableName(table.name))
                        + QStringLiteral(" ADD CONSTRAINT ") + serverName(newKeyName(table.name, key.name))
                        + QStringLiteral(" FOREIGN KEY (") + serverList(key.columns) + QStringLiteral(") REFERENCES ")
                        + target + QStringLiteral(" (") + serverList(key.referencedColumns) + QLatin1Char(')')
                        + keyActions(key));
        }
        // The index the server made for a key of its own (it copied it with LIKE, then replaced it by
        // one named after the new key) gets the name it has on the election's table.
        QHash<QString, QStringList> made;
        for (const auto& row : server.rows(QStringLiteral("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS "
                                                          "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
                                                          "ORDER BY INDEX_NAME, SEQ_IN_INDEX"),
                                           { TMariaDbDatabaseCopy::NewTableName(table.name) })) {
            made[row.at(0).toString()].append(row.at(1).toString());
        }
        for (const ServerIndex& index : table.indexes) {
            if (made.contains(index.name)) {
                continue;
            }
            for (const ServerForeignKey& key : table.foreignKeys) {
                const QString replaced = newKeyName(table.name, key.name);
                if (made.value(replaced) == index.columns) {
                    server.exec(QStringLiteral("ALTER TABLE ") + serverName(TMariaDbDatabaseCopy::NewTableName(table.name))
                                + QStringLiteral(" RENAME INDEX ") + serverName(replaced) + QStringLiteral(" TO ")
                                + serverName(index.name));
                    made.remove(replaced);
                    break;
                }
            }
        }
    }

    // A server setting's value, of the words and marks such values are made of only.
    QString settingValue(const QString& value)
    {
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_,]*$"));
        if (!word.match(value).hasMatch()) {
            throw Exception(QStringLiteral("valor de configuração inesperado do servidor: %1").arg(value));
        }
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    }

    // The triggers kept before the swap, for the next import when this one stops after it.
    void keepTriggers(MariaDbServerSession& server, const QList<ServerTrigger>& triggers)
    {
        server.exec(QStringLiteral("CREATE TABLE ") + serverName(TriggersTable)
                    + QStringLiteral(" (ORDEM int NOT NULL PRIMARY KEY, NOME varchar(64) NOT NULL, TABELA varchar(64) "
                                     "NOT NULL, COMANDO longtext NOT NULL, MODO text NOT NULL, CLIENTE varchar(64) NOT "
                                     "NULL, CONEXAO varchar(64) NOT NULL) CHARACTER SET utf8mb4"));
        int order = 0;
        for (const ServerTrigger& trigger : triggers) {
            auto insert = server.prepare(QStringLiteral("INSERT INTO ") + serverName(TriggersTable)
                                         + QStringLiteral(" VALUES (?, ?, ?, ?, ?, ?, ?)"));
            insert->bind({ ++order, trigger.name, trigger.table, trigger.statement, trigger.sqlMode,
                           trigger.characterSetClient, trigger.collationConnection });
            insert->execute();
        }
    }

    // Puts the kept triggers on the tables now under their tables' names. Each trigger went to
    // the old table with the RENAME; one already moved is left as it is.
    void moveTriggers(MariaDbServerSession& server)
    {
        const QList<QList<QVariant>> kept = server.rows(
            QStringLiteral("SELECT NOME, TABELA, COMANDO, MODO, CLIENTE, CONEXAO FROM ") + serverName(TriggersTable)
            + QStringLiteral(" ORDER BY ORDEM"));
        for (const QList<QVariant>& trigger : kept) {
            const QString name = trigger.at(0).toString();
            const QList<QList<QVariant>> on
                = server.rows(QStringLiteral("SELECT EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE "
                                             "TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = ?"),
                              { name });
            if (!on.isEmpty() && on.constFirst().constFirst().toString() == trigger.at(1).toString()) {
                continue;
            }
            if (!on.isEmpty()) {
                server.exec(QStringLiteral("DROP TRIGGER ") + serverName(name));
            }
            // Made as it was made: its sql_mode and character set are part of it.
            server.exec(QStringLiteral("SET SESSION sql_mode = ") + settingValue(trigger.at(3).toString())
                        + QStringLiteral(", character_set_client = ") + settingValue(trigger.at(4).toString())
                        + QStringLiteral(", collation_connection = ") + settingValue(trigger.at(5).toString()));
            server.exec(trigger.at(2).toString());
        }
        server.exec(QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_"
                                   "SUBSTITUTION', character_set_client = utf8mb4, collation_connection = "
                                   "utf8mb4_general_ci"));
    }

    // True when done. Left behind, they are cleaned by the next import; the failure that led here is
    // the one to tell.
    bool dropAll(MariaDbServerSession& server, const QStringList& tables)
    {
        if (tables.isEmpty()) {
            return true;
        }
        try {
            server.exec(QStringLiteral("DROP TABLE IF EXISTS ") + serverList(tables));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // The session's settings for an import.
    void prepareImport(MariaDbServerSession& server)
    {
        server.exec(QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(TMariaDbDatabaseCopy::LockWaitSeconds));
        // Values the server cannot hold are refused, never cut; a 0 in a numbered column stays 0.
        server.exec(
            QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION'"));
        server.exec(QStringLiteral("SET SESSION foreign_key_checks = 0"));
    }

    // A session for an import whose connection was lost. The lost one may still run on the server
    // (the network failed, not the server): it is ended first, its transaction undone, so that the
    // tables show what it did. Throws Exception.
    std::unique_ptr<MariaDbServerSession> reopen(const ZConnectSettings& settings, qulonglong lost)
    {
        auto server = std::make_unique<MariaDbServerSession>(settings);
        try {
            server->exec(QStringLiteral("KILL CONNECTION %1").arg(lost));
        } catch (const MariaDbServerSession::Failure&) {
            // Already gone.
        }
        // KILL only asks: the session ends at its next check.
        const QDeadlineTimer deadline(LostSessionEndMs);
        while (
            server->rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?"), { lost })
                .value(0)
                .value(0)
                .toLongLong()
            > 0) {
            if (deadline.hasExpired()) {
                throw Exception(
                    QStringLiteral("a sessão perdida (número %1) ainda não terminou no servidor").arg(lost));
            }
            QThread::msleep(50);
        }
        prepareImport(*server);
        return server;
    }

    // What a killed import left: its new tables are dropped; an old table is dropped once the swap
    // put a table in its place, or else (it cannot happen with one RENAME) put back.
    void cleanLeftovers(MariaDbServerSession& server, const QList<ServerTable>& all)
    {
        const QStringList names = tableNames(all);
        // Stopped after the swap: the triggers go onto the election's tables before the old ones go
        // (before it, each is on its own table and stays).
        if (names.contains(TriggersTable)) {
            moveTriggers(server);
        }
        for (const QString& name : names) {
            if (name.endsWith(NewSuffix)) {
                server.exec(QStringLiteral("DROP TABLE IF EXISTS ") + serverName(name));
            } else if (name.endsWith(OldSuffix)) {
                const QString base = name.left(name.size() - OldSuffix.size());
                server.exec(names.contains(base) ? QStringLiteral("DROP TABLE IF EXISTS ") + serverName(name)
                                                 : QStringLiteral("RENAME TABLE ") + serverName(name)
                                    + QStringLiteral(" TO ") + serverName(base));
            }
        }
    }

    // The election's tables, without those an import made.
    QList<ServerTable> electionTables(const QList<ServerTable>& all)
    {
        QList<ServerTable> tables;
        for (const ServerTable& table : all) {
            if (!isOurs(table.name)) {
                tables.append(table);
            }
        }
        return tables;
    }

    QString busyMessage()
    {
        return QStringLiteral("O banco de dados do servidor está em uso pela Vavo Dizoviz e não foi substituído.") + CR
            + QStringLiteral("Feche a Vavo Dizoviz em todos os computadores e tente novamente.");
    }

    // The file to load, opened for reading; its messages call it shown, the name the user knows.
    std::unique_ptr<SqliteConnection> openElectionFile(const QString& file, const QString& shown)
    {
        if (!QFileInfo(file).isFile()) {
            throw Exception(QStringLiteral("O arquivo %1 não foi encontrado.").arg(nativeName(shown)));
        }
        return std::make_unique<SqliteConnection>(SqliteApi::load({}), file, SQLITE_OPEN_READONLY,
                                                  QStringLiteral("Erro no arquivo %1: ").arg(nativeName(shown)));
    }
} // namespace

std::unique_ptr<IDatabaseCopy> TMariaDbDatabaseCopy::New(const ZConnectSettings& server)
{
    return std::make_unique<TMariaDbDatabaseCopy>(server);
}

TMariaDbDatabaseCopy::TMariaDbDatabaseCopy(const ZConnectSettings& server)
    : m_server(server)
{
}

QString TMariaDbDatabaseCopy::NewTableName(const QString& table)
{
    return table + NewSuffix;
}

QString TMariaDbDatabaseCopy::OldTableName(const QString& table)
{
    return table + OldSuffix;
}

IDatabaseCopy& TMariaDbDatabaseCopy::SetProgress(Progress progress)
{
    m_progress = std::move(progress);
    return *this;
}

IDatabaseCopy& TMariaDbDatabaseCopy::ExportTo(const QString& target)
{
    copyTo(target, false);
    return *this;
}

QString TMariaDbDatabaseCopy::copyTo(const QString& target, bool neverReplace, bool setAside)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        throw Exception(QStringLiteral("A pasta %1 não existe.").arg(QDir::toNativeSeparators(folder)) + CR
                        + QStringLiteral("Nenhuma cópia foi feita."));
    }
    MariaDbServerSession server(m_server);
    QString temporary;
    QString named = target;
    try {
        // A voting computer holding a table (LOCK TABLES, a change of the table) or, in case, a row is
        // waited for as long as the import waits, not for the server's defaults (a day, 50 s): a vote
        // holds its locks for milliseconds, so a longer hold is a program that keeps them.
        server.boundLockWaits(LockWaitSeconds);
        const QList<CopiedTable> copied = tablesToCopy(server.tables(), setAside);
        QList<ServerTable> tables;
        for (const CopiedTable& one : copied) {
            tables << one.table;
        }
        // One snapshot for every table: rows the voting computers commit meanwhile are all in or all out.
        server.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        server.exec(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"));
        // A safety copy remembers what it holds, so that an import can tell whether a vote came after it.
        const bool remember = m_checkAfterSwap && neverReplace && !setAside;
        if (remember) {
            m_keptName.clear();
            m_keptFingerprints.clear();
            for (const ServerTable& table : tables) {
                m_keptFingerprints.insert(table.name, fingerprint(server, table, table.name));
            }
        }
        // The server's estimate of the rows, for the progress only: counting them exactly would read
        // every table once more.
        qint64 total = 0;
        for (const ServerTable& table : tables) {
            total += table.estimatedRows;
        }
        qint64 done = 0;
        const auto rowDone = [this, &done, &total](qint64 rows) {
            done += rows;
            total = std::max(total, done);
            if (m_progress) {
                m_progress(done, total);
            }
        };
        temporary = AtomicFile::temporaryBeside(target);
        {
            SqliteConnection file(temporary, SQLITE_OPEN_READWRITE);
            // The file only gets its name when whole: it needs no journal of its own.
            file.exec(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN"));
            const QStringList fileTables = tableNames(tables);
            // Tables and indexes share SQLite's names.
            QStringList indexNames = fileTables;
            for (const CopiedTable& one : copied) {
                copyTableToFile(server, file, one.table, one.source, fileTables, indexNames, rowDone);
            }
            if (m_progress) {
                m_progress(done, done); // the estimate may have been high
            }
            file.exec(QStringLiteral("COMMIT"));
            // Every page read back and its structure checked. Not compared: index entries against their
            // rows, which SQLite built from these rows moments ago; that comparison costs several times
            // the copy.
            const QList<QVariant> check = file.column(QStringLiteral("PRAGMA quick_check"));
            if (check.size() != 1 || check.constFirst().toString() != QLatin1String("ok")) {
                throw Exception(QStringLiteral("a cópia gravada não passou na verificação de integridade"));
            }
        }
        if (neverReplace) {
            named = AtomicFile::commitAsNew(temporary, target, { QStringLiteral("-journal"), QStringLiteral("-wal") });
        } else {
            AtomicFile::commit(temporary, target);
        }
    } catch (const std::exception& e) {
        if (!temporary.isEmpty()) {
            QFile::remove(temporary);
        }
        const auto* failure = dynamic_cast<const MariaDbServerSession::Failure*>(&e);
        if (failure && failure->number == MariaDbServerSession::LockWaitTimeout) {
            throw Exception(
                QStringLiteral("O banco de dados do servidor não foi copiado para %1: outro computador está usando "
                               "a eleição.")
                    .arg(nativeName(target))
                + CR + QStringLiteral("Feche a Vavo Dizoviz em todos os computadores e tente novamente."));
        }
        throw Exception(
            QStringLiteral("Não foi possível exportar o banco de dados do servidor para %1.").arg(nativeName(target))
            + CR + exceptionMessage(e));
    }
    server.exec(QStringLiteral("COMMIT"));
    if (m_checkAfterSwap && neverReplace && !setAside) {
        m_keptName = named;
    }
    return named;
}

QString TMariaDbDatabaseCopy::SafetyCopy(const QString& target)
{
    return copyTo(target, true);
}

void TMariaDbDatabaseCopy::ShowPickedAs(const QString& name)
{
    m_shownAs = name;
}

void TMariaDbDatabaseCopy::CheckFits(const QString& picked)
{
    const QString shown = m_shownAs.isEmpty() ? picked : m_shownAs;
    const auto opened = openElectionFile(picked, shown);
    SqliteConnection& election = *opened;
    MariaDbServerSession server(m_server);
    const QList<ServerTable> tables = electionTables(server.tables());
    checkFits(election, tables, shown);
    checkSizes(election, tables, server.packetLimit(), shown);
    // Told before the import's safety copy is written; RestoreFrom checks it again.
    checkCarried(server, tables, tables, electionTriggers(server));
}

// What a swap's outcomes are called in its action's messages.
struct TMariaDbDatabaseCopy::SwapTexts
{
    QString notDone; // the first sentence of a failure before the swap: nothing changed
    QString done; // "<it> foi ...": the swap is done
    QString whetherDone; // "se <it> foi ...", when the connection fell at the swap
    QString again; // what the user does to try again
    QString action; // "a importação"
    QString busy; // a voting computer held a table past the bound; empty: the session's words
};

bool TMariaDbDatabaseCopy::RestoreFrom(const QString& picked)
{
    const QString shown = m_shownAs.isEmpty() ? picked : m_shownAs;
    const auto opened = openElectionFile(picked, shown);
    SqliteConnection& election = *opened;
    // Every table read in one read transaction: a program committing to the file meanwhile cannot
    // make the server get its tables from two versions of it. A file SQLite refuses is told by the
    // reads below.
    election.beginRead();
    // Replaced by a new session when the connection is lost.
    auto server = std::make_unique<MariaDbServerSession>(m_server);
    const QList<ServerTable> tables = electionTables(server->tables());
    const qint64 packet = server->packetLimit();
    checkFits(election, tables, shown);
    checkSizes(election, tables, packet, shown);
    checkCarried(*server, tables, tables, electionTriggers(*server));

    const SwapTexts texts {
        QStringLiteral("O arquivo %1 não foi importado; o banco de dados do servidor continua como estava.")
            .arg(nativeName(shown)),
        QStringLiteral("O arquivo %1 foi carregado").arg(nativeName(shown)),
        QStringLiteral("se o arquivo %1 foi carregado").arg(nativeName(shown)),
        QStringLiteral("importe o arquivo de novo"),
        QStringLiteral("a importação"),
        busyMessage(),
    };
    server = swapIn(std::move(server), tables, texts, [&](MariaDbServerSession& loading) {
        qint64 total = 0;
        for (const ServerTable& table : tables) {
            total += election.column(QStringLiteral("SELECT COUNT(*) FROM ") + sqliteName(table.name))
                         .value(0)
                         .toLongLong();
        }
        qint64 done = 0;
        const auto rowDone = [this, &done, total](qint64 rows) {
            done += rows;
            if (m_progress) {
                m_progress(done, total);
            }
        };
        loading.exec(QStringLiteral("START TRANSACTION"));
        int sinceCommit = 0;
        for (const ServerTable& table : tables) {
            loadTable(loading, election, table, rowDone, sinceCommit, packet - PacketMargin);
        }
        loading.exec(QStringLiteral("COMMIT"));
        for (const ServerTable& table : tables) {
            const qint64 sequence = fileSequence(election, table.name);
            if (table.nextAutoIncrement > 0 && sequence > 0) {
                loading.exec(QStringLiteral("ALTER TABLE ") + serverName(NewTableName(table.name))
                             + QStringLiteral(" AUTO_INCREMENT = ") + QString::number(sequence + 1));
            }
        }
    });
    finishSwap(*server, texts);
    return true;
}

std::unique_ptr<MariaDbServerSession>
TMariaDbDatabaseCopy::swapIn(std::unique_ptr<MariaDbServerSession> server, const QList<ServerTable>& tables,
                             const SwapTexts& texts, const std::function<void(MariaDbServerSession&)>& fill)
{
    const QStringList swapped = tableNames(tables);
    QStringList created;
    QStringList renames;
    QStringList olds;
    bool swapping = false;
    try {
        prepareImport(*server);
        cleanLeftovers(*server, server->tables());
        QList<ServerTrigger> triggers;
        for (const ServerTrigger& trigger : electionTriggers(*server)) {
            if (swapped.contains(trigger.table)) {
                triggers << trigger;
            }
        }
        for (const ServerTable& table : tables) {
            server->exec(QStringLiteral("CREATE TABLE ") + serverName(NewTableName(table.name))
                         + QStringLiteral(" LIKE ") + serverName(table.name));
            created << NewTableName(table.name);
        }
        // CREATE TABLE ... LIKE copies the indexes, not the foreign keys.
        for (const ServerTable& table : tables) {
            addForeignKeys(*server, table, swapped);
        }
        fill(*server);
        for (const ServerTable& table : tables) {
            renames << serverName(table.name) + QStringLiteral(" TO ") + serverName(OldTableName(table.name))
                    << serverName(NewTableName(table.name)) + QStringLiteral(" TO ") + serverName(table.name);
            olds << OldTableName(table.name);
        }
        if (!triggers.isEmpty()) {
            created << TriggersTable;
            keepTriggers(*server, triggers);
        }
        // One statement: the server swaps every table at once, or none.
        swapping = true;
        server->exec(QStringLiteral("RENAME TABLE ") + renames.join(QStringLiteral(", ")));
    } catch (const std::exception& e) {
        const auto* failure = dynamic_cast<const MariaDbServerSession::Failure*>(&e);
        if (server->alive()) {
            dropAll(*server, created);
            if (failure && failure->number == MariaDbServerSession::LockWaitTimeout) {
                throw Exception(texts.busy.isEmpty() ? failure->message() : texts.busy);
            }
            throw Exception(texts.notDone + CR + exceptionMessage(e));
        }
        // The connection is lost: what the server did is learnt, and the new tables dropped, on a new one.
        std::unique_ptr<MariaDbServerSession> again;
        QString unreached;
        bool done = false;
        try {
            again = reopen(m_server, server->connectionId());
        } catch (const std::exception& r) {
            unreached = exceptionMessage(r);
        }
        if (swapping) {
            // Its answer is what was lost: the tables tell whether the swap was done.
            QStringList names;
            try {
                names = again ? tableNames(again->tables()) : QStringList();
            } catch (const std::exception& r) {
                unreached = exceptionMessage(r);
                again.reset();
            }
            const auto present = [&names](const QStringList& some) {
                return std::all_of(some.cbegin(), some.cend(),
                                   [&names](const QString& n) { return names.contains(n); });
            };
            const auto absent = [&names](const QStringList& some) {
                return std::none_of(some.cbegin(), some.cend(),
                                    [&names](const QString& n) { return names.contains(n); });
            };
            QStringList loaded = created;
            loaded.removeAll(TriggersTable);
            done = again && present(olds) && absent(loaded);
            const bool notDone = again && present(loaded) && absent(olds);
            if (!done && !notDone) {
                throw ChangeOutcomeUnknown(
                    QStringLiteral("A conexão com o servidor caiu durante a troca das tabelas, e não foi possível "
                                   "saber %1.")
                        .arg(texts.whetherDone)
                    + CR + exceptionMessage(e) + (unreached.isEmpty() ? QString() : CR + unreached) + CR
                    + QStringLiteral("Quando o servidor voltar a responder, %1: se a troca foi feita, a eleição "
                                     "anterior, guardada no servidor, vai antes para uma nova cópia de segurança.")
                          .arg(texts.again));
            }
        }
        if (!done) {
            const bool dropped = again && dropAll(*again, created);
            throw Exception(
                texts.notDone + CR + exceptionMessage(e) + CR
                + (dropped ? QString()
                           : QStringLiteral("As tabelas com final %1 que %2 criou ficaram no servidor; a próxima "
                                            "importação ou Nova Eleição as apaga.")
                                 .arg(NewSuffix, texts.action)
                           + (unreached.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(unreached)) + CR)
                + QStringLiteral("Verifique a rede e se o servidor está no ar, e %1.").arg(texts.again));
        }
        server = std::move(again);
    }
    return server;
}

void TMariaDbDatabaseCopy::finishSwap(MariaDbServerSession& server, const SwapTexts& texts)
{
    // The election is already the new one; what is left here is finished (and old tables kept) by the
    // next import or Nova Eleição.
    if (hasTable(server, TriggersTable)) {
        try {
            moveTriggers(server);
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("%1, mas os gatilhos das tabelas não puderam ser recriados.").arg(texts.done)
                            + CR + exceptionMessage(e) + CR
                            + QStringLiteral("Eles serão recriados na próxima importação ou Nova Eleição; corrija o "
                                             "problema e %1.")
                                  .arg(texts.again));
        }
    }
    // A vote that came between the last safety copy and the swap is in a table set aside: the copy
    // is made again from them. Only those are compared: the others are still the election's.
    const QList<CopiedTable> setAside = tablesToCopy(server.tables(), true);
    if (!m_keptName.isEmpty()) {
        bool same = true;
        for (const CopiedTable& one : setAside) {
            if (one.source != one.table.name) {
                same = same && fingerprint(server, one.table, one.source) == m_keptFingerprints.value(one.table.name);
            }
        }
        if (!same) {
            copyAgainFromSetAside(texts);
        }
    }
    dropAll(server, setAsideNames(setAside));
    dropAll(server, { TriggersTable });
}

void TMariaDbDatabaseCopy::copyAgainFromSetAside(const SwapTexts& texts)
{
    // The swap waited for every open transaction: nothing changes the old tables any more.
    try {
        copyTo(m_keptName, false, true);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("%1, mas os votos registrados durante %2 não puderam ser guardados na cópia de "
                                       "segurança %3.")
                            .arg(texts.done, texts.action, nativeName(m_keptName))
                        + CR + exceptionMessage(e) + CR
                        + QStringLiteral("A eleição anterior continua guardada no servidor (tabelas com final %1); a "
                                         "próxima importação ou Nova Eleição a guarda em uma nova cópia de segurança. "
                                         "Não apague essas tabelas.")
                              .arg(OldSuffix));
    }
}

void TMariaDbDatabaseCopy::CheckAfterSwap()
{
    m_checkAfterSwap = true;
}

QString TMariaDbDatabaseCopy::RescueSetAside(const QString& target)
{
    MariaDbServerSession server(m_server);
    const QList<CopiedTable> setAside = tablesToCopy(server.tables(), true);
    if (setAside.isEmpty()) {
        return {};
    }
    const QString named = copyTo(target, true, true);
    const QStringList olds = setAsideNames(setAside);
    // Stopped before it put the triggers back: they are still on the old tables, and would go with them.
    if (hasTable(server, TriggersTable)) {
        moveTriggers(server);
    }
    server.exec(QStringLiteral("SET SESSION foreign_key_checks = 0"));
    server.exec(QStringLiteral("DROP TABLE IF EXISTS ") + serverList(olds));
    return named;
}

bool TMariaDbDatabaseCopy::CanStartAfresh(const QStringList& names)
{
    MariaDbServerSession server(m_server);
    const QList<ServerTable> election = electionTables(server.tables());
    const QList<ServerTable> swapped = named(election, names);
    if (swapped.size() != names.size()) {
        return false;
    }
    try {
        checkCarried(server, election, swapped, electionTriggers(server));
    } catch (const Exception&) {
        return false;
    }
    return true;
}

QString TMariaDbDatabaseCopy::StartAfresh(const QStringList& emptied, const QString& reset, const QString& column,
                                          const QString& value)
{
    auto server = std::make_unique<MariaDbServerSession>(m_server);
    const QList<ServerTable> election = electionTables(server->tables());
    const QList<ServerTable> tables = named(election, QStringList(emptied) << reset);
    checkCarried(*server, election, tables, electionTriggers(*server));
    const QList<ServerTable> resetTable = named(election, { reset });
    if (resetTable.isEmpty()) {
        throw Exception(QStringLiteral("A tabela %1 não existe no servidor.").arg(reset));
    }
    const ServerTable& table = resetTable.constFirst();

    const SwapTexts texts {
        QStringLiteral("As tabelas não foram limpas."),
        QStringLiteral("As tabelas foram limpas"),
        QStringLiteral("se as tabelas foram limpas"),
        QStringLiteral("use a Nova Eleição de novo"),
        QStringLiteral("a Nova Eleição"),
        {}, // the server session's own words
    };
    server = swapIn(std::move(server), tables, texts, [&](MariaDbServerSession& filling) {
        // The emptied tables stay as made, numbered from the start. The reset one gets every row, in
        // bounded statements along its key as an import loads: a cluster limits the rows of one.
        QStringList selected;
        for (const ServerColumn& one : table.columns) {
            selected << (one.name == column ? QStringLiteral("?") : serverName(one.name));
        }
        const QString insert = QStringLiteral("INSERT INTO ") + serverName(NewTableName(table.name))
            + QStringLiteral(" (") + serverList(columnNames(table)) + QStringLiteral(") SELECT ")
            + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + serverName(table.name);
        if (table.primaryKey.size() != 1) {
            auto all = filling.prepare(insert);
            all->bind({ value });
            all->execute();
        } else {
            const QString key = serverName(table.primaryKey.constFirst());
            const QString limit
                = QStringLiteral(" ORDER BY ") + key + QStringLiteral(" LIMIT %1").arg(RowsPerTransaction);
            auto first = filling.prepare(insert + limit);
            auto next = filling.prepare(insert + QStringLiteral(" WHERE ") + key + QStringLiteral(" > ?") + limit);
            first->bind({ value });
            first->execute();
            for (qint64 rows = first->affectedRows(); rows == RowsPerTransaction; rows = next->affectedRows()) {
                const QVariant last = filling
                                          .rows(QStringLiteral("SELECT MAX(") + key + QStringLiteral(") FROM ")
                                                + serverName(NewTableName(table.name)))
                                          .value(0)
                                          .value(0);
                next->bind({ value, last });
                next->execute();
            }
        }
        // Its numbering goes on where it was, as before.
        if (table.nextAutoIncrement > 0) {
            filling.exec(QStringLiteral("ALTER TABLE ") + serverName(NewTableName(table.name))
                         + QStringLiteral(" AUTO_INCREMENT = ") + QString::number(table.nextAutoIncrement));
        }
    });
    try {
        finishSwap(*server, texts);
    } catch (const std::exception& e) {
        return exceptionMessage(e);
    }
    return {};
}
