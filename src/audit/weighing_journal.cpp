/*
 * Keeps a hash-chained journal of weighings and of changes to legally relevant parameters, with
 * Ed25519 seals over each chain's newest entry. ensureTables creates the journal, seal and event
 * tables, plus engine-specific triggers that log changes to the watched parameter tables. append
 * links each entry to its stream's current head by hash, and seal signs that head.
 * chainParameterEvents copies logged events not yet in the journal into the "parameters" stream.
 * StationJournal ties these together for one station, sealing every N records and at the end of a
 * run.
 */
#include "audit/weighing_journal.h"

#include <limits>

#include "audit/software_id.h"
#include "common/library_settings.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace audit {

const QString WeighingJournal::kParameters = QStringLiteral("parameters");
const QString WeighingJournal::kTable = QStringLiteral("KORVA_PEC.DIARIO_PESAGEM");
const QString WeighingJournal::kSealTable = QStringLiteral("KORVA_PEC.DIARIO_PESAGEM_SELO");
const QString WeighingJournal::kEventTable = QStringLiteral("KORVA_PEC.EVENTO_PARAMETRO");

// Sixty-four zeros, the width of a hex SHA-256, stand as the previous hash of each stream's first
// entry.
const QString WeighingJournal::kGenesis(64, u'0');

namespace {

// Legally relevant parameters: the table, its key column and the columns watched (none: all).
struct Watched {
    const char* table;
    const char* key;
    // Empty means every column except the key is watched.
    QStringList columns;
};

// Only ESPECIE_GADO and PARAMETROS are narrowed to the listed columns; the other tables log all
// their columns.
QList<Watched> watchedTables() {
    return {{"KORVA_PCP.PARAMETRO_BALANCA", "ID_PARAMETRO_BALANCA", {}},
            {"KORVA_PCP.PARAMETRO_BALANCA_ITEM", "ID_PARAMETRO_BALANCA_ITEM", {}},
            {"KORVA_PEC.TARA_GRUPO_ESPECIE", "ID_TARA_GRUPO_ESPECIE", {}},
            {"KORVA_PEC.ESPECIE_GADO",
             "ID_ESPECIE_GADO",
             {QStringLiteral("ID_GRUPO_ESPECIE"), QStringLiteral("PESO_MINIMO"),
              QStringLiteral("PESAGEM")}},
            {"KORVA_PEC.PARAMETRO_PESAGEM", "ID_PARAMETRO_PESAGEM", {}},
            {"KORVA_PEC.PARAMETRO_PESAGEM_ASSESSOR", "ID_PARAMETRO_PESAGEM_ASSESSOR", {}},
            {"KORVA_PEC.PARAMETROS",
             "CODIGO_EMPRESA",
             {QStringLiteral("TARA_PESAGEM_CARCACA"), QStringLiteral("PERC_DESCONTO_ACERTO_PRECO"),
              QStringLiteral("UTILIZA_DESCONTO_DEFAULT_PRECO")}}};
}

// The journal's primary key (FLUXO, NUMERO) lets only one entry hold each position in a stream, so
// two writers appending to the same head cannot both succeed.
QStringList journalStatements() {
    return {QStringLiteral("CREATE TABLE KORVA_PEC.DIARIO_PESAGEM (\n"
                           "  FLUXO VARCHAR2(60) NOT NULL,\n"
                           "  NUMERO NUMBER(12) NOT NULL,\n"
                           "  TIPO VARCHAR2(1) NOT NULL,\n"
                           "  NOME_TERMINAL VARCHAR2(60),\n"
                           "  DATA_REGISTRO DATE NOT NULL,\n"
                           "  DATA_ABATE DATE,\n"
                           "  ID_LOTE_ABATE NUMBER(12),\n"
                           "  NUMERO_LOTE NUMBER(10),\n"
                           "  SEQUENCIA NUMBER(10),\n"
                           "  BANDA NUMBER(1),\n"
                           "  ID_CARCACA_PESAGEM NUMBER(12),\n"
                           "  PESO_BRUTO NUMBER(12,3),\n"
                           "  TARA NUMBER(12,3),\n"
                           "  PESO_LIQUIDO NUMBER(12,3),\n"
                           "  FATOR NUMBER(12,4),\n"
                           "  LEITURAS CLOB,\n"
                           "  ID_EVENTO_PARAMETRO NUMBER(12),\n"
                           "  SOFTWARE VARCHAR2(120) NOT NULL,\n"
                           "  HASH_ANTERIOR VARCHAR2(64) NOT NULL,\n"
                           "  HASH VARCHAR2(64) NOT NULL,\n"
                           "  PRIMARY KEY (FLUXO, NUMERO)\n"
                           ")"),
            QStringLiteral("CREATE INDEX KORVA_PEC.IX_DIARIO_PESAGEM_DIA ON "
                           "KORVA_PEC.DIARIO_PESAGEM (DATA_ABATE)"),
            QStringLiteral("CREATE TABLE KORVA_PEC.DIARIO_PESAGEM_SELO (\n"
                           "  FLUXO VARCHAR2(60) NOT NULL,\n"
                           "  NUMERO NUMBER(12) NOT NULL,\n"
                           "  HASH VARCHAR2(64) NOT NULL,\n"
                           "  DATA_SELO DATE NOT NULL,\n"
                           "  CHAVE_PUBLICA VARCHAR2(64) NOT NULL,\n"
                           "  ASSINATURA VARCHAR2(128) NOT NULL,\n"
                           "  SOFTWARE VARCHAR2(120) NOT NULL,\n"
                           "  PRIMARY KEY (FLUXO, NUMERO)\n"
                           ")")};
}

// SQLite keeps the dotted name as one quoted table name and numbers events itself through
// AUTOINCREMENT.
QStringList sqliteEvents() {
    return {QStringLiteral(
        "CREATE TABLE \"KORVA_PEC.EVENTO_PARAMETRO\" (ID_EVENTO_PARAMETRO INTEGER PRIMARY KEY "
        "AUTOINCREMENT, TABELA TEXT NOT NULL, CHAVE TEXT, COLUNA TEXT NOT NULL, VALOR_ANTIGO "
        "TEXT, VALOR_NOVO TEXT, USUARIO TEXT, TERMINAL TEXT, DATA_EVENTO TEXT NOT NULL)")};
}

// SQLite's triggers use only built-in functions, so a change made by any program is logged and
// never refused; the engine has no database users and no client address to name.
QStringList sqliteTriggers(db::Backend& backend) {
    QStringList s;
    for (const Watched& w : watchedTables()) {
        QStringList columns = w.columns;
        if (columns.isEmpty()) {
            const db::ResultSet info = backend.execNative(
                QStringLiteral("PRAGMA table_info(\"%1\")").arg(QLatin1String(w.table)), {});
            for (const auto& row : info.rows) columns << db::valueToString(row.value(1)).toUpper();
            columns.removeAll(QLatin1String(w.key));
        }
        const QString table = QLatin1String(w.table);
        // Trigger names replace dots with underscores, giving
        // "KORVA_PEC.TR_EVENTO_KORVA_PEC_ESPECIE_GADO_U" for that table's update trigger.
        const QString name = QString(table).replace(u'.', u'_');
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            // INSERT has only NEW values and DELETE only OLD ones; the key is read from NEW unless
            // the row is gone.
            const bool hasOld = op[0] != 'I', hasNew = op[0] != 'D';
            const QString row = hasNew ? QStringLiteral("NEW") : QStringLiteral("OLD");
            QString body;
            for (const QString& c : std::as_const(columns)) {
                const QString oldV =
                    hasOld ? QStringLiteral("CAST(OLD.%1 AS TEXT)").arg(c) : QStringLiteral("NULL");
                const QString newV =
                    hasNew ? QStringLiteral("CAST(NEW.%1 AS TEXT)").arg(c) : QStringLiteral("NULL");
                // IS NOT treats NULL as a value, so a column whose value did not change writes no
                // event, and an INSERT logs only the columns given a non-null value.
                body += QStringLiteral(
                            "INSERT INTO \"KORVA_PEC.EVENTO_PARAMETRO\" (TABELA, CHAVE, COLUNA, "
                            "VALOR_ANTIGO, VALOR_NOVO, DATA_EVENTO) SELECT '%1', CAST(%2.%3 AS "
                            "TEXT), '%4', %5, %6, datetime('now', 'localtime') WHERE %5 IS NOT "
                            "%6; ")
                            .arg(table, row, QLatin1String(w.key), c, oldV, newV);
            }
            // Each statement in body ends with "; ", which is why END follows it directly.
            s << QStringLiteral(
                     "CREATE TRIGGER \"KORVA_PEC.TR_EVENTO_%1_%2\" AFTER %3 ON \"%4\" "
                     "BEGIN %5END")
                     .arg(name, QString(QLatin1Char(op[0])), QLatin1String(op), table, body);
        }
    }
    return s;
}

// One PL/pgSQL function serves every watched table, taking the key column and either '*' or a
// comma-separated column list as trigger arguments. It compares columns as jsonb text. It records
// the session user, the client's application name and address, and the local time to the second.
QStringList postgresEvents() {
    QStringList s{
        QStringLiteral("CREATE TABLE korva_pec.evento_parametro (id_evento_parametro bigserial "
                       "PRIMARY KEY, tabela text NOT NULL, chave text, coluna text NOT NULL, "
                       "valor_antigo text, valor_novo text, usuario text, terminal text, "
                       "data_evento timestamp(0) NOT NULL)"),
        QStringLiteral(
            "CREATE FUNCTION korva_pec.tr_evento_parametro() RETURNS trigger LANGUAGE plpgsql "
            "AS $$ DECLARE o jsonb; n jsonb; c text; BEGIN "
            "IF TG_OP <> 'INSERT' THEN o := to_jsonb(OLD); END IF; "
            "IF TG_OP <> 'DELETE' THEN n := to_jsonb(NEW); END IF; "
            "FOR c IN SELECT jsonb_object_keys(COALESCE(n, o)) LOOP "
            "IF c <> TG_ARGV[0] AND (TG_ARGV[1] = '*' OR c = ANY (string_to_array(TG_ARGV[1], "
            "','))) AND (o ->> c) IS DISTINCT FROM (n ->> c) THEN "
            "INSERT INTO korva_pec.evento_parametro (tabela, chave, coluna, valor_antigo, "
            "valor_novo, usuario, terminal, data_evento) VALUES (upper(TG_TABLE_SCHEMA || '.' || "
            "TG_TABLE_NAME), COALESCE(n, o) ->> TG_ARGV[0], upper(c), o ->> c, n ->> c, "
            "session_user, NULLIF(concat_ws(' ', NULLIF(current_setting('application_name', "
            "true), ''), host(inet_client_addr())), ''), LOCALTIMESTAMP(0)); "
            "END IF; END LOOP; RETURN NULL; END $$")};
    for (const Watched& w : watchedTables()) {
        QStringList lower;
        for (const QString& c : w.columns) lower << c.toLower();
        // Column names are lower-cased for PostgreSQL's folded identifiers, while the function
        // reports them upper-cased, as the SQLite triggers do.
        s << QStringLiteral(
                 "CREATE TRIGGER tr_evento_parametro AFTER INSERT OR UPDATE OR DELETE "
                 "ON %1 FOR EACH ROW EXECUTE FUNCTION "
                 "korva_pec.tr_evento_parametro('%2', '%3')")
                 .arg(QString::fromLatin1(w.table).toLower(), QString::fromLatin1(w.key).toLower(),
                      lower.isEmpty() ? QStringLiteral("*") : lower.join(u','));
    }
    return s;
}

// The query returns no rows whatever the table holds; any Error from it is taken to mean the table
// is absent.
bool tableExists(db::Database& db, const QString& table) {
    try {
        db.execute(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE 1 = 0").arg(table));
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Each field as "length:text" (or "-" for none), so no two contents read alike.
void field(QByteArray& out, const QString& v, bool null = false) {
    if (null) {
        out += "-\n";
        return;
    }
    const QByteArray u = v.toUtf8();
    // A field of "250.500" is written as "7:250.500" and a missing one as "-", so a missing value
    // and an empty text ("0:") differ.
    out += QByteArray::number(u.size()) + ':' + u + '\n';
}

// Weights are hashed with three fixed decimals, 250.5 as "250.500", so the text does not depend on
// how a double would otherwise print.
QString weight(double v) {
    return QString::number(v, 'f', 3);
}

// An empty stream has head number 0 and the genesis hash, so its first entry gets number 1.
struct Head {
    qint64 number = 0;
    QString hash = WeighingJournal::kGenesis;
};

Head head(db::Database& db, const QString& stream) {
    const db::ResultSet rs = db.execute(
        QStringLiteral("SELECT NUMERO, HASH FROM KORVA_PEC.DIARIO_PESAGEM WHERE FLUXO = :FLUXO AND "
                       "NUMERO = (SELECT MAX(NUMERO) FROM KORVA_PEC.DIARIO_PESAGEM WHERE FLUXO = "
                       ":FLUXO)"),
        {{QStringLiteral("FLUXO"), stream}});
    Head h;
    if (!rs.rows.isEmpty()) {
        h.number = db::valueToInt(rs.rows[0].value(0));
        h.hash = db::valueToString(rs.rows[0].value(1));
    }
    return h;
}

// The newest parameter event linked into the journal.
qint64 chainedEvents(db::Database& db) {
    // Event ids are taken from entries of the parameters stream only, so a station stream never
    // counts as linking an event.
    const db::ResultSet last = db.execute(
        QStringLiteral("SELECT MAX(ID_EVENTO_PARAMETRO) FROM KORVA_PEC.DIARIO_PESAGEM WHERE "
                       "FLUXO = :FLUXO"),
        {{QStringLiteral("FLUXO"), WeighingJournal::kParameters}});
    return db::valueToInt(last.rows.value(0).value(0));
}

// Drops fractions of a second: 10:15:30.742 becomes 10:15:30, so the stored and hashed times carry
// the same whole seconds.
QDateTime wholeSeconds(QDateTime t) {
    const QTime time = t.time();
    t.setTime(QTime(time.hour(), time.minute(), time.second()));
    return t;
}

}  // namespace

// These codes are what TIPO stores; entries() reads E and M back and treats every other code as a
// recording.
QString JournalEntry::kindCode(Kind k) {
    switch (k) {
        case Kind::Recording:
            return QStringLiteral("P");
        case Kind::Reversal:
            return QStringLiteral("E");
        case Kind::Parameter:
            return QStringLiteral("M");
    }
    return {};
}

QString JournalEntry::computeHash(const QString& previous) const {
    // The versioned header and the fixed field order make the digest depend on every field and on
    // the previous hash. Changing any stored entry breaks its own hash and the link from the next
    // entry.
    QByteArray c = "pesagem journal 1\n";
    field(c, previous);
    field(c, stream);
    field(c, kindCode(kind));
    field(c, terminal);
    field(c, db::dateTimeText(time));
    // An invalid slaughter day is hashed as "-" and stored as NULL.
    field(c, slaughterDay.toString(Qt::ISODate), !slaughterDay.isValid());
    field(c, QString::number(lotId));
    field(c, QString::number(lotNumber));
    field(c, QString::number(sequence));
    field(c, QString::number(half));
    field(c, QString::number(carcassId));
    field(c, weight(gross));
    field(c, weight(tare));
    field(c, weight(net));
    field(c, QString::number(factor, 'f', 4));
    field(c, frames.join(u'\n'));
    field(c, QString::number(eventId));
    field(c, software);
    return QString::fromLatin1(sha256(c).toHex());
}

QByteArray JournalSeal::message() const {
    // The signed message covers the stream, the sealed entry's number and hash, the seal time, the
    // signer's public key and the software, so none of these can be altered without breaking the
    // signature.
    QByteArray c = "pesagem seal 1\n";
    field(c, stream);
    field(c, QString::number(number));
    field(c, hash);
    field(c, db::dateTimeText(time));
    field(c, QString::fromLatin1(publicKey.toHex()));
    field(c, software);
    return c;
}

// Each table is checked on its own; only the missing ones are created, all in one transaction.
void WeighingJournal::ensureTables(db::Database& db) {
    const bool journal = tableExists(db, kTable);
    const bool events = tableExists(db, kEventTable);
    if (journal && events) return;
    db::Backend& backend = db.backend();
    const bool sqlite = backend.dialect() == db::oracle::Dialect::Sqlite;
    db::Database::Transaction tx(db);
    if (!journal)
        for (const QString& s : journalStatements()) db.execute(s);
    if (!events) {
        const QStringList statements =
            sqlite ? sqliteEvents() + sqliteTriggers(backend) : postgresEvents();
        for (const QString& s : statements) backend.execNative(s, {});
    }
    tx.commit();
    qCInfo(lcWeighing) << "Created the weighing journal and the parameter event log";
}

void WeighingJournal::append(db::Database& db, JournalEntry& e) {
    // An entry without software is attributed to the running build, so each stored entry names
    // one.
    if (e.software.isEmpty()) e.software = SoftwareId::current().stored();
    e.time = wholeSeconds(e.time.isValid() ? e.time : QDateTime::currentDateTime());
    // The head is read just before the insert; a concurrent writer taking the same number makes
    // the insert fail on the primary key instead of forking the chain.
    const Head h = head(db, e.stream);
    e.number = h.number + 1;
    e.previousHash = h.hash;
    e.hash = e.computeHash(e.previousHash);
    // Zero ids are stored as NULL, so a missing lot, sequence, half, carcass or event is NULL in
    // the table.
    auto opt = [](qint64 v) { return v ? db::Value(v) : db::Value(); };
    db.execute(
        QStringLiteral(
            "INSERT INTO KORVA_PEC.DIARIO_PESAGEM (FLUXO, NUMERO, TIPO, NOME_TERMINAL, "
            "DATA_REGISTRO, DATA_ABATE, ID_LOTE_ABATE, NUMERO_LOTE, SEQUENCIA, BANDA, "
            "ID_CARCACA_PESAGEM, PESO_BRUTO, TARA, PESO_LIQUIDO, FATOR, LEITURAS, "
            "ID_EVENTO_PARAMETRO, SOFTWARE, HASH_ANTERIOR, HASH) VALUES (:FLUXO, :NUMERO, :TIPO, "
            ":TERMINAL, :HORA, :DIA, :LOTE, :NUMERO_LOTE, :SEQUENCIA, :BANDA, :CARCACA, :BRUTO, "
            ":TARA, :LIQUIDO, :FATOR, :LEITURAS, :EVENTO, :SOFTWARE, :ANTERIOR, :HASH)"),
        {{QStringLiteral("FLUXO"), e.stream},
         {QStringLiteral("NUMERO"), e.number},
         {QStringLiteral("TIPO"), JournalEntry::kindCode(e.kind)},
         {QStringLiteral("TERMINAL"), e.terminal},
         {QStringLiteral("HORA"), e.time},
         {QStringLiteral("DIA"), e.slaughterDay.isValid()
                                     ? db::Value(QDateTime(e.slaughterDay, QTime(0, 0)))
                                     : db::Value()},
         {QStringLiteral("LOTE"), opt(e.lotId)},
         {QStringLiteral("NUMERO_LOTE"), opt(e.lotNumber)},
         {QStringLiteral("SEQUENCIA"), opt(e.sequence)},
         {QStringLiteral("BANDA"), opt(e.half)},
         {QStringLiteral("CARCACA"), opt(e.carcassId)},
         {QStringLiteral("BRUTO"), e.gross},
         {QStringLiteral("TARA"), e.tare},
         {QStringLiteral("LIQUIDO"), e.net},
         {QStringLiteral("FATOR"), e.factor},
         {QStringLiteral("LEITURAS"), e.frames.join(u'\n')},
         {QStringLiteral("EVENTO"), opt(e.eventId)},
         {QStringLiteral("SOFTWARE"), e.software},
         {QStringLiteral("ANTERIOR"), e.previousHash},
         {QStringLiteral("HASH"), e.hash}});
}

bool WeighingJournal::seal(db::Database& db, const QString& stream, const StationKey& key) {
    // No seal is written when the key is invalid, the stream is empty, or its head already has
    // one; false reports that nothing was added.
    if (!key.valid()) return false;
    const Head h = head(db, stream);
    if (h.number == 0) return false;
    const db::ResultSet done = db.execute(
        QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.DIARIO_PESAGEM_SELO WHERE FLUXO = :FLUXO "
                       "AND NUMERO = :NUMERO"),
        {{QStringLiteral("FLUXO"), stream}, {QStringLiteral("NUMERO"), h.number}});
    if (db::valueToInt(done.rows.value(0).value(0)) > 0) return false;
    JournalSeal s;
    s.stream = stream;
    s.number = h.number;
    s.hash = h.hash;
    s.time = wholeSeconds(QDateTime::currentDateTime());
    s.publicKey = key.publicKey();
    s.software = SoftwareId::current().stored();
    // The signature is made over message() after all other fields are set, so it binds the public
    // key and software stored beside it.
    s.signature = key.sign(s.message());
    db.execute(QStringLiteral("INSERT INTO KORVA_PEC.DIARIO_PESAGEM_SELO (FLUXO, NUMERO, HASH, "
                              "DATA_SELO, CHAVE_PUBLICA, ASSINATURA, SOFTWARE) VALUES (:FLUXO, "
                              ":NUMERO, :HASH, :HORA, :CHAVE, :ASSINATURA, :SOFTWARE)"),
               {{QStringLiteral("FLUXO"), s.stream},
                {QStringLiteral("NUMERO"), s.number},
                {QStringLiteral("HASH"), s.hash},
                {QStringLiteral("HORA"), s.time},
                {QStringLiteral("CHAVE"), QString::fromLatin1(s.publicKey.toHex())},
                {QStringLiteral("ASSINATURA"), QString::fromLatin1(s.signature.toHex())},
                {QStringLiteral("SOFTWARE"), s.software}});
    return true;
}

QString ParameterEvent::journalText() const {
    // Tab-joined, this becomes the parameter entry's readings, bringing the event's content into
    // the entry's hash.
    return QStringList{table,    key,  column,   oldValue,
                       newValue, user, terminal, db::dateTimeText(time)}
        .join(u'\t');
}

QString ParameterEvent::text() const {
    // Reads like TIME KORVA_PEC.ESPECIE_GADO 7 PESO_MINIMO: "80" -> "90". " by USER" and " at
    // TERMINAL" are added only when known, and " (not sealed yet)" for events not yet in the
    // journal.
    QString s = QStringLiteral("%1 %2 %3 %4: \"%5\" -> \"%6\"")
                    .arg(db::dateTimeText(time), table, key, column, oldValue, newValue);
    if (!user.isEmpty()) s += QStringLiteral(" by ") + user;
    if (!terminal.isEmpty()) s += QStringLiteral(" at ") + terminal;
    if (!sealed) s += QStringLiteral(" (not sealed yet)");
    return s;
}

QList<JournalEntry> WeighingJournal::entries(db::Database& db, const QString& condition,
                                             const db::NamedValues& values) {
    const db::ResultSet rs = db.execute(
        QStringLiteral("SELECT FLUXO, NUMERO, TIPO, NOME_TERMINAL, DATA_REGISTRO, DATA_ABATE, "
                       "ID_LOTE_ABATE, NUMERO_LOTE, SEQUENCIA, BANDA, ID_CARCACA_PESAGEM, "
                       "PESO_BRUTO, TARA, PESO_LIQUIDO, FATOR, LEITURAS, ID_EVENTO_PARAMETRO, "
                       "SOFTWARE, HASH_ANTERIOR, HASH FROM KORVA_PEC.DIARIO_PESAGEM WHERE ") +
            condition,
        values);
    QList<JournalEntry> out;
    out.reserve(rs.rows.size());
    for (const auto& r : rs.rows) {
        JournalEntry e;
        e.stream = db::valueToString(r.value(0));
        e.number = db::valueToInt(r.value(1));
        const QString tipo = db::valueToString(r.value(2));
        e.kind = tipo == u"E"   ? JournalEntry::Kind::Reversal
                 : tipo == u"M" ? JournalEntry::Kind::Parameter
                                : JournalEntry::Kind::Recording;
        e.terminal = db::valueToString(r.value(3));
        e.time = db::valueToDateTime(r.value(4));
        // A NULL DATA_ABATE leaves slaughterDay invalid, which computeHash turns back into "-".
        if (!r.value(5).isNull()) e.slaughterDay = db::valueToDateTime(r.value(5)).date();
        e.lotId = db::valueToInt(r.value(6));
        e.lotNumber = db::valueToInt(r.value(7));
        e.sequence = db::valueToInt(r.value(8));
        e.half = static_cast<int>(db::valueToInt(r.value(9)));
        e.carcassId = db::valueToInt(r.value(10));
        e.gross = db::valueToDouble(r.value(11));
        e.tare = db::valueToDouble(r.value(12));
        e.net = db::valueToDouble(r.value(13));
        e.factor = db::valueToDouble(r.value(14));
        // The readings were joined with newlines when written and come back as one string in a
        // single-element list; joining that list with u'\n' gives the same text, so the hash still
        // matches.
        e.frames = QStringList{db::valueToString(r.value(15))};
        e.eventId = db::valueToInt(r.value(16));
        e.software = db::valueToString(r.value(17));
        e.previousHash = db::valueToString(r.value(18));
        e.hash = db::valueToString(r.value(19));
        out.append(e);
    }
    return out;
}

std::optional<JournalEntry> WeighingJournal::read(db::Database& db, const QString& stream,
                                                  qint64 number) {
    const QList<JournalEntry> one =
        entries(db, QStringLiteral("FLUXO = :FLUXO AND NUMERO = :NUMERO"),
                {{QStringLiteral("FLUXO"), stream}, {QStringLiteral("NUMERO"), number}});
    if (one.isEmpty()) return std::nullopt;
    return one.first();
}

bool WeighingJournal::exists(db::Database& db) {
    return tableExists(db, kTable) && tableExists(db, kEventTable);
}

namespace {

// The parameter events of a day or after an id; `chained` is the newest one already linked.
QList<ParameterEvent> readEvents(db::Database& db, const QDate& day, qint64 after, qint64 chained) {
    QString sql = QStringLiteral(
        "SELECT ID_EVENTO_PARAMETRO, TABELA, CHAVE, COLUNA, VALOR_ANTIGO, VALOR_NOVO, USUARIO, "
        "TERMINAL, DATA_EVENTO FROM KORVA_PEC.EVENTO_PARAMETRO");
    db::NamedValues v;
    // With neither a day nor an id every event is read; otherwise an event qualifies by falling on
    // the day or by having an id above after.
    if (day.isValid() || after >= 0) {
        const QDateTime from(day.isValid() ? day : QDate(1900, 1, 1), QTime(0, 0));
        sql += QStringLiteral(
            " WHERE (DATA_EVENTO >= :DE AND DATA_EVENTO < :ATE) OR "
            "ID_EVENTO_PARAMETRO > :DEPOIS");
        // An unused half is made to match nothing: with no day ATE equals DE, an empty range, and
        // with no id DEPOIS is the largest qint64. For example, an invalid day with after 40 reads
        // only ids 41 and up.
        v = {{QStringLiteral("DE"), from},
             {QStringLiteral("ATE"), day.isValid() ? from.addDays(1) : from},
             {QStringLiteral("DEPOIS"), after >= 0 ? after : std::numeric_limits<qint64>::max()}};
    }
    sql += QStringLiteral(" ORDER BY ID_EVENTO_PARAMETRO");
    QList<ParameterEvent> out;
    for (const auto& r : db.execute(sql, v).rows) {
        ParameterEvent e;
        e.id = db::valueToInt(r.value(0));
        e.table = db::valueToString(r.value(1));
        e.key = db::valueToString(r.value(2));
        e.column = db::valueToString(r.value(3));
        e.oldValue = db::valueToString(r.value(4));
        e.newValue = db::valueToString(r.value(5));
        e.user = db::valueToString(r.value(6));
        e.terminal = db::valueToString(r.value(7));
        e.time = db::valueToDateTime(r.value(8));
        // sealed marks ids at or below the newest event id linked into the parameters stream.
        e.sealed = e.id <= chained;
        out.append(e);
    }
    return out;
}

}  // namespace

QList<ParameterEvent> WeighingJournal::events(db::Database& db, const QDate& day, qint64 after) {
    return readEvents(db, day, after, chainedEvents(db));
}

int WeighingJournal::chainParameterEvents(db::Database& db, const StationKey& key) {
    try {
        // Reading the linked id, appending the pending events in id order and sealing all run in
        // one transaction, so they are committed together or not at all.
        db::Database::Transaction tx(db);
        const qint64 chained = chainedEvents(db);
        // An invalid day with after = chained reads only events newer than the last linked one.
        const QList<ParameterEvent> pending = readEvents(db, QDate(), chained, chained);
        for (const ParameterEvent& p : pending) {
            JournalEntry e;
            e.kind = JournalEntry::Kind::Parameter;
            e.stream = kParameters;
            e.eventId = p.id;
            e.time = p.time;
            e.terminal = p.terminal;
            e.frames = QStringList{p.journalText()};
            append(db, e);
        }
        // The seal's result is ignored; with an invalid key the events are still linked, just
        // unsealed.
        seal(db, kParameters, key);
        tx.commit();
        // Returns how many events were linked, 0 when none were pending.
        return static_cast<int>(pending.size());
    } catch (const Error& e) {
        // Another station linked them at the same moment: its chain stands.
        qCWarning(lcWeighing).noquote() << "Parameter events not linked now:" << e.message();
        return 0;
    }
}

qint64 WeighingJournal::eventCount(db::Database& db) {
    const db::ResultSet rs =
        db.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.EVENTO_PARAMETRO"));
    return db::valueToInt(rs.rows.value(0).value(0));
}

StationJournal::StationJournal(QString station, QString terminal, int sealEvery)
    : m_station(std::move(station)),
      m_terminal(std::move(terminal)),
      m_sealEvery(sealEvery > 0 ? sealEvery : 100) {
    try {
        // A key that cannot be kept leaves m_key invalid; seal() then writes nothing, and
        // recording goes on unsealed.
        m_key = StationKey::loadOrCreate();
    } catch (const Error& e) {
        qCWarning(lcWeighing).noquote()
            << "The weighing journal is written without seals:" << e.message();
    }
}

// An empty stream or terminal defaults to the station's own. The counter resets only when a seal
// is actually written, so after a failed seal each further record tries again.
void StationJournal::record(db::Database& db, JournalEntry& entry) {
    if (entry.stream.isEmpty()) entry.stream = m_station;
    if (entry.terminal.isEmpty()) entry.terminal = m_terminal;
    WeighingJournal::append(db, entry);
    if (++m_unsealed >= m_sealEvery && WeighingJournal::seal(db, entry.stream, m_key))
        m_unsealed = 0;
}

void StationJournal::linkParameterEvents(db::Database& db) {
    WeighingJournal::chainParameterEvents(db, m_key);
}

void StationJournal::endRun(db::Database& db) {
    // Pending parameter events are linked first in their own transaction, then the station's
    // stream is sealed at its current head.
    linkParameterEvents(db);
    db::Database::Transaction tx(db);
    WeighingJournal::seal(db, m_station, m_key);
    tx.commit();
    m_unsealed = 0;
}

int StationJournal::sealEverySetting() {
    bool ok = false;
    const int n = LibrarySettings::value("PESAGEM_SEAL_EVERY", QStringLiteral("audit/seal_every"))
                      .trimmed()
                      .toInt(&ok);
    // An unparsable value, or one at or below zero, gives the default of 100.
    return ok && n > 0 ? n : 100;
}

}  // namespace audit
