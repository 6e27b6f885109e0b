-- An election database in the voting program's layout: the tables the tool and its tests rely on,
-- without rows. Read by scripts/prepare-demo (its sample rows are in scripts/demo-election.sql),
-- bench/make-election (built in) and the tests' election databases (tests/common).
-- Voters, votes and rounds number their rows with AUTOINCREMENT: a new election restarts the numbering
-- of votes and rounds and keeps that of the voters.
CREATE TABLE eleitores (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    NOME TEXT,
    RA TEXT NOT NULL UNIQUE,
    VOTOU TEXT NOT NULL DEFAULT 'NAO'
);
CREATE TABLE votacao (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    DATA_HORA TEXT,
    RA TEXT,
    VOTO TEXT,
    SITUACAO TEXT,
    TURNO INTEGER REFERENCES turno (ID)
);
CREATE TABLE turno (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    DESCRICAO TEXT,
    INICIO TEXT,
    FIM TEXT
);
CREATE TABLE sistema (
    ID INTEGER PRIMARY KEY,
    ESCOLA TEXT,
    ELEICAO TEXT,
    VERSAO TEXT
);
CREATE TABLE fotos_eleitores (
    ID INTEGER PRIMARY KEY,
    RA TEXT NOT NULL,
    FOTO BLOB
);
-- Written on a server installation by a trigger on votacao (tests/data/election-mariadb.sql).
CREATE TABLE auditoria (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    VOTACAO_ID INTEGER NOT NULL,
    SITUACAO TEXT,
    QUANDO TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
