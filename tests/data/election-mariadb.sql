-- The election database on a MariaDB server, as a careful installation keeps it: the tables of
-- election.sql with the server's types, their keys, a foreign key from the votes to their round,
-- and an audit trail of the votes written by a trigger. Read by the tests and the benchmark
-- (tests/common, MariaDbServer::loadElection). One statement per line group, each ending in ";"
-- at the end of a line; no statement holds a ";" at a line's end.
CREATE TABLE eleitores (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    NOME varchar(200),
    RA varchar(32) NOT NULL,
    VOTOU varchar(3) NOT NULL DEFAULT 'NAO',
    UNIQUE KEY eleitores_ra (RA),
    KEY eleitores_nome (NOME)
) ENGINE=InnoDB;
CREATE TABLE turno (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    DESCRICAO varchar(100),
    INICIO datetime,
    FIM datetime
) ENGINE=InnoDB;
CREATE TABLE votacao (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    DATA_HORA datetime,
    RA varchar(32),
    VOTO varchar(32),
    SITUACAO varchar(20),
    TURNO int NULL,
    KEY votacao_ra (RA),
    FOREIGN KEY (TURNO) REFERENCES turno (ID)
) ENGINE=InnoDB;
CREATE TABLE sistema (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    ESCOLA varchar(200),
    ELEICAO varchar(200),
    VERSAO varchar(32)
) ENGINE=InnoDB;
CREATE TABLE fotos_eleitores (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    RA varchar(32) NOT NULL,
    FOTO longblob,
    KEY fotos_ra (RA)
) ENGINE=InnoDB;
CREATE TABLE auditoria (
    ID int NOT NULL AUTO_INCREMENT PRIMARY KEY,
    VOTACAO_ID int NOT NULL,
    SITUACAO varchar(20),
    QUANDO timestamp NOT NULL DEFAULT current_timestamp()
) ENGINE=InnoDB;
CREATE TRIGGER votacao_auditoria AFTER INSERT ON votacao FOR EACH ROW
    INSERT INTO auditoria (VOTACAO_ID, SITUACAO) VALUES (NEW.ID, NEW.SITUACAO);
