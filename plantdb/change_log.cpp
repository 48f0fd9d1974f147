/*
 * Installs a day change log: one log table plus triggers that add a row to it whenever slaughter
 * records, carcass weighing rows or the tables in kReferencias change. sqlite() and postgres()
 * each build the full list of DDL statements for one database, and installChangeLog picks the list
 * by the backend's dialect. It runs every statement inside one Database::Transaction and commits
 * only after the last one. On SQLite the triggers fire per row. On PostgreSQL the two main tables
 * use row triggers, while the reference tables use a single statement trigger per table.
 */
#include "plantdb/change_log.h"

#include <QStringList>

#include "platform/db/backend.h"
#include "platform/db/database.h"

namespace plantdb {

namespace {

// Tables joined by the queue, the weighed list or the open lots, besides the slaughter record
// and the carcass weighing row: a change there may touch any row of the lists.
const char* const kReferencias[] = {
    "KORVA_PEC.LOTE_ABATE",          "KORVA_PEC.LOTE_ABATE_CURRAL",
    "KORVA_PEC.ORDEM_COMPRA_GADO",   "KORVA_PEC.PARAMETROS",
    "KORVA_PCP.LINHA_PRODUCAO",      "KORVA_VEN.ENTIDADE",
    "KORVA_PEC.ESPECIE_GADO",        "KORVA_PEC.TIPIFICACAO_GADO",
    "KORVA_PEC.TIPIFICACAO_CARCACA", "KORVA_PEC.QUALIDADE_CARCACA",
    "KORVA_PEC.DESTINO_ABATE",       "KORVA_PEC.CLASSIFICACAO_PESAGEM"};

// Trigger names cannot carry the table's dot, so each '.' becomes '_'. For example,
// "KORVA_PEC.LOTE_ABATE" becomes "KORVA_PEC_LOTE_ABATE", which gives the trigger
// "KORVA_PEC.TR_MUDANCA_KORVA_PEC_LOTE_ABATE_I". The argument is copied first because replace
// works in place.
QString semPonto(const QString& tabela) {
    return QString(tabela).replace(u'.', u'_');
}

// SQLite names here are quoted whole, so "KORVA_PEC.X" is a single table name with a dot in it,
// not a schema. AUTOINCREMENT keeps ID_MUDANCA rising and never reuses a number, even after rows
// are deleted.
QStringList sqlite() {
    QStringList s{QStringLiteral(
        "CREATE TABLE \"KORVA_PEC.MUDANCA_DIA\" (ID_MUDANCA INTEGER PRIMARY KEY AUTOINCREMENT, "
        "ID_REGISTRO_ABATE INTEGER, ID_LOTE_ABATE INTEGER)")};
    // Shared prefix for record rows: it fills only ID_REGISTRO_ABATE and leaves ID_LOTE_ABATE
    // null.
    const QString log =
        QStringLiteral("INSERT INTO \"KORVA_PEC.MUDANCA_DIA\" (ID_REGISTRO_ABATE) ");
    // Appends one CREATE TRIGGER. corpo may hold several statements joined by "; ", and the
    // template adds the last ';' before END.
    auto gatilho = [&](const QString& nome, const char* quando, const QString& tabela,
                       const QString& corpo) {
        s << QStringLiteral(
                 "CREATE TRIGGER \"KORVA_PEC.TR_MUDANCA_%1\" AFTER %2 ON \"%3\" "
                 "BEGIN %4; END")
                 .arg(nome, QLatin1String(quando), tabela, corpo);
    };
    const QString registro = QStringLiteral("KORVA_PEC.REGISTRO_ABATE");
    gatilho(QStringLiteral("REGISTRO_I"), "INSERT", registro,
            log + QStringLiteral("VALUES (NEW.ID_REGISTRO_ABATE)"));
    // Logs the old id only when the key itself changed, then always logs the new id. For example,
    // changing id 7 to 9 writes rows 7 and 9, while a plain edit of record 7 writes a single row
    // 7.
    gatilho(QStringLiteral("REGISTRO_U"), "UPDATE", registro,
            log +
                QStringLiteral("SELECT OLD.ID_REGISTRO_ABATE WHERE OLD.ID_REGISTRO_ABATE <> "
                               "NEW.ID_REGISTRO_ABATE; ") +
                log + QStringLiteral("VALUES (NEW.ID_REGISTRO_ABATE)"));
    gatilho(QStringLiteral("REGISTRO_D"), "DELETE", registro,
            log + QStringLiteral("VALUES (OLD.ID_REGISTRO_ABATE)"));
    // A carcass row shows in the lists through the slaughter records that link to it.
    const QString carcaca = QStringLiteral("KORVA_PEC.CARCACA_PESAGEM");
    // %1 becomes NEW or OLD. The INSERT…SELECT writes one row per record linked to that carcass,
    // and none when no record links to it.
    const QString ligados = QStringLiteral(
        "SELECT ID_REGISTRO_ABATE FROM \"KORVA_PEC.REGISTRO_ABATE\" WHERE ID_CARCACA_PESAGEM = "
        "%1.ID_CARCACA_PESAGEM");
    // It also counts in its lot's totals, linked or not: the lot is named on a row of its own.
    const QString lote = QStringLiteral("; INSERT INTO \"KORVA_PEC.MUDANCA_DIA\" (ID_LOTE_ABATE) ");
    gatilho(QStringLiteral("CARCACA_I"), "INSERT", carcaca,
            log + ligados.arg(u"NEW") + lote + QStringLiteral("VALUES (NEW.ID_LOTE_ABATE)"));
    // Records linked to the old carcass id are always logged. Records linked to the new id are
    // logged only when the id changed, which avoids double rows. The old lot is always logged, and
    // the new lot only when it differs; IS NOT treats two nulls as equal.
    gatilho(QStringLiteral("CARCACA_U"), "UPDATE", carcaca,
            log + ligados.arg(u"OLD") + QStringLiteral("; ") + log + ligados.arg(u"NEW") +
                QStringLiteral(" AND OLD.ID_CARCACA_PESAGEM <> NEW.ID_CARCACA_PESAGEM") + lote +
                QStringLiteral("VALUES (OLD.ID_LOTE_ABATE)") + lote +
                QStringLiteral("SELECT NEW.ID_LOTE_ABATE WHERE NEW.ID_LOTE_ABATE IS NOT "
                               "OLD.ID_LOTE_ABATE"));
    gatilho(QStringLiteral("CARCACA_D"), "DELETE", carcaca,
            log + ligados.arg(u"OLD") + lote + QStringLiteral("VALUES (OLD.ID_LOTE_ABATE)"));
    // Three triggers per reference table, suffixed I, U or D from the first letter of the
    // operation. Each writes a row with a NULL record, meaning any row of the lists may have
    // changed.
    for (const char* t : kReferencias) {
        const QString tabela = QLatin1String(t);
        for (const char* quando : {"INSERT", "UPDATE", "DELETE"})
            gatilho(semPonto(tabela) + u'_' + QLatin1Char(quando[0]), quando, tabela,
                    log + QStringLiteral("VALUES (NULL)"));
    }
    return s;
}

// Unquoted lowercase names with a real schema. The txid column defaults to the writing
// transaction's pg_current_xact_id(), and the index serves reads filtered by txid.
QStringList postgres() {
    // Both row functions return NULL, since an AFTER trigger's result is ignored. The carcass
    // function follows the SQLite triggers: on UPDATE or DELETE it logs records linked to the old
    // id and the old lot. It logs the new lot on INSERT or when IS DISTINCT FROM finds a change,
    // and records linked to the new id on INSERT or an id change.
    QStringList s{
        QStringLiteral("CREATE TABLE korva_pec.mudanca_dia (id_mudanca bigserial PRIMARY KEY, "
                       "id_registro_abate numeric, id_lote_abate numeric, "
                       "txid xid8 NOT NULL DEFAULT pg_current_xact_id())"),
        QStringLiteral("CREATE INDEX ix_mudanca_dia_txid ON korva_pec.mudanca_dia (txid)"),
        QStringLiteral(
            "CREATE FUNCTION korva_pec.tr_mudanca_registro() RETURNS trigger LANGUAGE plpgsql "
            "AS $$ BEGIN "
            "IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND "
            "OLD.id_registro_abate <> NEW.id_registro_abate) THEN "
            "INSERT INTO korva_pec.mudanca_dia (id_registro_abate) VALUES (OLD.id_registro_abate); "
            "END IF; "
            "IF TG_OP <> 'DELETE' THEN "
            "INSERT INTO korva_pec.mudanca_dia (id_registro_abate) VALUES (NEW.id_registro_abate); "
            "END IF; RETURN NULL; END $$"),
        QStringLiteral(
            "CREATE FUNCTION korva_pec.tr_mudanca_carcaca() RETURNS trigger LANGUAGE plpgsql "
            "AS $$ BEGIN "
            "IF TG_OP <> 'INSERT' THEN "
            "INSERT INTO korva_pec.mudanca_dia (id_registro_abate) SELECT id_registro_abate "
            "FROM korva_pec.registro_abate WHERE id_carcaca_pesagem = OLD.id_carcaca_pesagem; "
            "INSERT INTO korva_pec.mudanca_dia (id_lote_abate) VALUES (OLD.id_lote_abate); "
            "END IF; "
            "IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND "
            "OLD.id_lote_abate IS DISTINCT FROM NEW.id_lote_abate) THEN "
            "INSERT INTO korva_pec.mudanca_dia (id_lote_abate) VALUES (NEW.id_lote_abate); "
            "END IF; "
            "IF TG_OP = 'INSERT' OR (TG_OP = 'UPDATE' AND "
            "OLD.id_carcaca_pesagem <> NEW.id_carcaca_pesagem) THEN "
            "INSERT INTO korva_pec.mudanca_dia (id_registro_abate) SELECT id_registro_abate "
            "FROM korva_pec.registro_abate WHERE id_carcaca_pesagem = NEW.id_carcaca_pesagem; "
            "END IF; RETURN NULL; END $$"),
        QStringLiteral("CREATE FUNCTION korva_pec.tr_mudanca_tudo() RETURNS trigger "
                       "LANGUAGE plpgsql AS $$ BEGIN "
                       "INSERT INTO korva_pec.mudanca_dia (id_registro_abate) VALUES (NULL); "
                       "RETURN NULL; END $$"),
        QStringLiteral("CREATE TRIGGER tr_mudanca_registro AFTER INSERT OR UPDATE OR DELETE ON "
                       "korva_pec.registro_abate FOR EACH ROW EXECUTE FUNCTION "
                       "korva_pec.tr_mudanca_registro()"),
        QStringLiteral("CREATE TRIGGER tr_mudanca_carcaca AFTER INSERT OR UPDATE OR DELETE ON "
                       "korva_pec.carcaca_pesagem FOR EACH ROW EXECUTE FUNCTION "
                       "korva_pec.tr_mudanca_carcaca()")};
    // Statement triggers write one row per statement, however many reference rows it touches, and
    // also fire on TRUNCATE.
    for (const char* t : kReferencias) {
        // Lowercased to match the unquoted identifiers. Every table gets a trigger named
        // tr_mudanca_tudo, which PostgreSQL allows because trigger names are scoped per table.
        const QString tabela = QString::fromLatin1(t).toLower();
        s << QStringLiteral(
                 "CREATE TRIGGER tr_mudanca_tudo AFTER INSERT OR UPDATE OR DELETE OR "
                 "TRUNCATE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                 "korva_pec.tr_mudanca_tudo()")
                 .arg(tabela);
    }
    return s;
}

}  // namespace

void installChangeLog(db::Database& database) {
    db::Backend& backend = database.backend();
    // Any dialect other than Sqlite gets the PostgreSQL statements.
    const QStringList statements =
        backend.dialect() == db::oracle::Dialect::Sqlite ? sqlite() : postgres();
    db::Database::Transaction tx(database);
    // Each statement goes to the backend as native text with no bound values.
    for (const QString& s : std::as_const(statements)) backend.execNative(s, {});
    tx.commit();
}

}  // namespace plantdb
