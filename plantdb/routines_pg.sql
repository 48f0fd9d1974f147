-- Database-side routines of the plant stand-in for PostgreSQL, as PL/pgSQL functions. A package
-- routine SCHEMA.PKG.NAME is the function schema.pkg__name; procedures return void. The
-- statements of the library call them through the Oracle-dialect translator.
-- Each unit ends with a line holding only '/'.
-- Per-session state (what Oracle keeps in package variables) lives in the connection's own
-- settings (set_config(..., false)), so each station's session has its own.

-- Current company of the session.
CREATE OR REPLACE FUNCTION korva.pkg_korva__set_empresa(p_empresa numeric) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('pesagem.empresa', COALESCE(p_empresa::text, ''), false);
END$$
/

-- A plain SQL function: the planner puts its expression in place of the call, so a statement
-- that compares a column of every row with the company reads the setting, not a PL/pgSQL call
-- per row.
CREATE OR REPLACE FUNCTION korva.pkg_korva__get_empresa() RETURNS bigint
LANGUAGE sql STABLE AS $$
  SELECT NULLIF(current_setting('pesagem.empresa', true), '')::numeric::bigint
$$
/

-- National-language settings of the session: decimal point and thousands comma, day/month/year.
CREATE OR REPLACE FUNCTION korva.set_nls_parameters() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('pesagem.nls_numeric_characters', '.,', false);
  PERFORM set_config('pesagem.nls_date_format', 'DD/MM/YYYY', false);
  -- A text written into a date column reads day first, as the format above.
  PERFORM set_config('DateStyle', 'ISO, DMY', false);
END$$
/

-- Operator's text for a technical message: the first pattern (by PRIORIDADE, then id) that
-- occurs in the message decides; a message that matches none, or null, comes back unchanged.
CREATE OR REPLACE FUNCTION korva.pkg_erro__mensagem_erro(p_mensagem text) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  texto text;
BEGIN
  SELECT m.mensagem INTO texto
    FROM korva.erro_mensagem m
   WHERE strpos(p_mensagem, m.padrao) > 0
   ORDER BY m.prioridade, m.id_erro_mensagem
   LIMIT 1;
  RETURN COALESCE(texto, p_mensagem);
END$$
/

-- Records the inconsistencies that the online accounting of the failed transaction left
-- pending, then forgets them.
CREATE OR REPLACE FUNCTION korva_fis.pkg_inconsistencia_contabil__grava_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO korva_fis.inconsistencia_contabilizacao
         (codigo_empresa, data, chave, especie, documento, descricao_erro)
  SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
    FROM korva_fis.inconsistencia_contabil_pend;
  DELETE FROM korva_fis.inconsistencia_contabil_pend;
END$$
/

-- Clears the accounting's pending inconsistencies.
CREATE OR REPLACE FUNCTION korva_fis.pkg_inconsistencia_contabil__zera_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM korva_fis.inconsistencia_contabil_pend;
END$$
/

-- Number of animals of a lot: the sum of its pens; 0 for an unknown lot or null.
CREATE OR REPLACE FUNCTION korva_pec.pkg_lote_abate__quantidade_animais_lote(p_id_lote_abate numeric)
RETURNS bigint LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN COALESCE((SELECT sum(c.quantidade)
                     FROM korva_pec.lote_abate_curral c
                    WHERE c.id_lote_abate = p_id_lote_abate), 0);
END$$
/

-- Stamps a label layout's last use (the database's clock, with its offset).
CREATE OR REPLACE FUNCTION korva_ven.pkg_layout_exp__setar_data_utilizacao(p_id_layout_exp numeric)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  UPDATE korva_ven.layout_exp
     SET data_utilizacao = LOCALTIMESTAMP(0) + make_interval(secs => COALESCE(NULLIF(
           current_setting('pesagem.clock_offset', true), ''), '0')::int)
   WHERE id_layout_exp = p_id_layout_exp;
END$$
/

-- One entry of the integration log.
CREATE OR REPLACE FUNCTION korva_mat.pkg_integracao_log__inserir_log_ecotrace(
  p_id_integracao_recurso numeric,
  p_datahora text,
  p_identificador text,
  p_chave numeric,
  p_situacao text,
  p_json_envio text,
  p_json_retorno text,
  p_mensagem_retorno text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO korva_mat.integracao_log
         (id_integracao_log, id_integracao_recurso, data_registro, datahora, identificador, chave,
          situacao, json_envio, json_retorno, mensagem_retorno)
  VALUES (nextval('korva_mat.sq_integracao_log'), p_id_integracao_recurso,
          LOCALTIMESTAMP(0) + make_interval(secs => COALESCE(NULLIF(
            current_setting('pesagem.clock_offset', true), ''), '0')::int),
          NULLIF(p_datahora, ''), NULLIF(p_identificador, ''), p_chave, NULLIF(p_situacao, ''),
          NULLIF(p_json_envio, ''), NULLIF(p_json_retorno, ''), NULLIF(p_mensagem_retorno, ''));
END$$
/

-- The session hand-over rows belong to the session that wrote them, as in Oracle's temporary
-- table: with several stations on one server, a station must neither read nor delete another's.
-- The rows live in korva.korva_session_rows under the writing session's key; the view
-- korva.korva_session shows, takes and deletes only the current session's.
CREATE OR REPLACE FUNCTION korva.session_key() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT pg_backend_pid()::text || '@' ||
         COALESCE((SELECT backend_start::text FROM pg_stat_activity WHERE pid = pg_backend_pid()),
                  '')
$$
/

ALTER TABLE korva.korva_session RENAME TO korva_session_rows;

ALTER TABLE korva.korva_session_rows
  ADD COLUMN session_key text NOT NULL DEFAULT korva.session_key();

CREATE VIEW korva.korva_session AS
  SELECT name, c_value, n_value FROM korva.korva_session_rows
   WHERE session_key = korva.session_key();

-- What the planner cannot know from the columns alone: how many rows pass the weighing
-- station's NVL(...) conditions (without these it takes one row in two hundred, and plans the
-- day's lists as nested loops over what are tens of thousands of rows) and how the half B's
-- quality and typification (the _B column, or the half A's when null) spread. ANALYZE (or
-- autovacuum) fills them in.
CREATE STATISTICS korva_pec.st_registro_abate_dif
  ON (COALESCE(classificado_dif, 0)), (COALESCE(classificado_dif_banda_b, 0))
  FROM korva_pec.registro_abate;

CREATE STATISTICS korva_pec.st_carcaca_pesagem_banda_b
  ON (COALESCE(id_qualidade_carcaca_b, id_qualidade_carcaca)),
     (COALESCE(id_tipificacao_gado_b, id_tipificacao_gado))
  FROM korva_pec.carcaca_pesagem;
