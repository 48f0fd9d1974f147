-- Rows every plant database starts with: the version marker, the configuration row and the
-- operator texts for technical error messages.

INSERT INTO KORVA.PLANTDB_INFO (VERSAO, DATA_CRIACAO) VALUES (1, SYSDATE);

INSERT INTO KORVA.CONFIG_KORVA (ID_CONFIG_KORVA, NOME_SISTEMA, ARQUIVO_BALANCA, VERSAO_BANCO)
VALUES (1, 'KORVA', NULL, '1');

-- Patterns match Oracle's messages and the stand-in engines' own wording alike.
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (1, 'ORA-00001', 'Registro já cadastrado! Verifique os dados informados.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (2, 'UNIQUE constraint failed', 'Registro já cadastrado! Verifique os dados informados.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (3, 'ORA-02292', 'O registro possui dependências e não pode ser excluído.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (4, 'FOREIGN KEY constraint failed', 'O registro possui dependências e não pode ser excluído.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (5, 'ORA-01400', 'Campo obrigatório não informado.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (6, 'NOT NULL constraint failed', 'Campo obrigatório não informado.', 10);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (7, 'ORA-03113', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.', 5);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (8, 'ORA-03114', 'A conexão com o banco de dados foi perdida. Entre novamente no sistema.', 5);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (9, 'database is locked', 'O banco de dados está ocupado. Tente novamente em instantes.', 20);
INSERT INTO KORVA.ERRO_MENSAGEM (ID_ERRO_MENSAGEM, PADRAO, MENSAGEM, PRIORIDADE)
VALUES (10, 'ORA-01017', 'Usuário ou senha inválidos.', 10);
