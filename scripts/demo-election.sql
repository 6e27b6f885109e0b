-- The rows of a small sample election: system data, voters, a round and its first votes.
-- The tables come from tests/data/election.sql; scripts/prepare-demo reads both.
INSERT INTO sistema (ID, ESCOLA, ELEICAO, VERSAO) VALUES
    (1, 'Escola Estadual Exemplo', 'Grêmio Estudantil 2026', '1.0');

INSERT INTO eleitores (ID, NOME, RA, VOTOU) VALUES
    (1, 'Ana Beatriz Souza', '2026001', 'SIM'),
    (2, 'Bruno Henrique Lima', '2026002', 'SIM'),
    (3, 'Carla Dias Fonseca', '2026003', 'SIM'),
    (4, 'Diego Martins Rocha', '2026004', 'NAO'),
    (5, 'Eduarda Pires Alves', '2026005', 'SIM'),
    (6, 'Felipe Araújo Costa', '2026006', 'NAO'),
    (7, 'Gabriela Nunes Prado', '2026007', 'NAO'),
    (8, 'Heitor Gonçalves Melo', '2026008', 'SIM'),
    (9, 'Isabela Ramos Teixeira', '2026009', 'NAO'),
    (10, 'João Pedro Cardoso', '2026010', 'NAO'),
    (11, 'Larissa Moreira Batista', '2026011', 'NAO'),
    (12, 'Mateus Vieira Campos', '2026012', 'NAO');

INSERT INTO turno (DESCRICAO, INICIO, FIM) VALUES
    ('Primeiro turno', '15/12/2026 08:00:00', NULL);

INSERT INTO votacao (DATA_HORA, RA, VOTO, SITUACAO) VALUES
    ('15/12/2026 08:00:00', NULL, NULL, 'INICIADA'),
    ('15/12/2026 08:05:12', '2026001', 'CHAPA 1', NULL),
    ('15/12/2026 08:07:40', '2026002', 'CHAPA 2', NULL),
    ('15/12/2026 08:11:03', '2026003', 'CHAPA 1', NULL),
    ('15/12/2026 08:15:27', '2026005', 'BRANCO', NULL),
    ('15/12/2026 08:20:55', '2026008', 'CHAPA 1', NULL);
