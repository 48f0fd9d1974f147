/*
 * Keeps a record of each half's printed label job in an addition table and reads it back to find
 * recorded halves that never got a label. printed inserts one row per label handed to its port,
 * stamped with the database's SYSDATE. missing joins slaughter records to their carcass weighing,
 * once per half. It keeps this terminal's halves with a positive weight, weighed from the given
 * start on, that have no job stamped at or after that half's own weighing time. firstOfTheDay
 * returns the terminal's earliest job of the day, a natural start for missing. ensureTable has to
 * run first on a database created without the table.
 */
#include "weighing/label_job_record.h"

#include "platform/db/addition_tables.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "traceability/half_name.h"

// The name handed to ensureAdditionTable together with the create statements.
const QString LabelJobRecord::kTable = QStringLiteral("KORVA_PEC.PESAGEM_ETIQUETA_JOB");

QString LabelJobRecord::Half::label() const {
    return halfName(lot, sequence, half, weight);
}

// Three statements, run in order: the table, an index on (carcass, half) that serves the NOT
// EXISTS lookup in missing, and the sequence that printed draws its key from.
QStringList LabelJobRecord::createStatements() {
    // Kept equal to the table in the plant database's schema script.
    return {QStringLiteral("CREATE TABLE KORVA_PEC.PESAGEM_ETIQUETA_JOB (\n"
                           "  ID_PESAGEM_ETIQUETA_JOB NUMBER(12) PRIMARY KEY,\n"
                           "  ID_CARCACA_PESAGEM NUMBER(12) NOT NULL,\n"
                           "  BANDA NUMBER(1) NOT NULL,\n"
                           "  NOME_TERMINAL VARCHAR2(60),\n"
                           "  DATA_ABATE DATE,\n"
                           "  DATA_IMPRESSAO DATE NOT NULL,\n"
                           "  DESTINO VARCHAR2(200)\n"
                           ")"),
            QStringLiteral("CREATE INDEX KORVA_PEC.IX_PESAGEM_ETIQUETA_JOB_CARCACA ON "
                           "KORVA_PEC.PESAGEM_ETIQUETA_JOB (ID_CARCACA_PESAGEM, BANDA)"),
            QStringLiteral("CREATE SEQUENCE KORVA_PEC.SQ_PESAGEM_ETIQUETA_JOB START WITH 1 "
                           "INCREMENT BY 1")};
}

void LabelJobRecord::ensureTable(db::Database& database) {
    db::ensureAdditionTable(database, kTable, createStatements());
}

// half is 1 or 2, as missing uses it for BANDA. The slaughter date is stored at midnight so it
// equals the value firstOfTheDay filters on. The destination is cut to 200 characters to fit
// DESTINO's VARCHAR2(200).
void LabelJobRecord::printed(db::Database& database, qint64 carcassId, int half,
                             const QString& terminal, const QDate& slaughterDate,
                             const QString& destination) {
    // The database's clock, as the recording's own time is: the two are compared.
    database.execute(
        QStringLiteral("INSERT INTO KORVA_PEC.PESAGEM_ETIQUETA_JOB (ID_PESAGEM_ETIQUETA_JOB, "
                       "ID_CARCACA_PESAGEM, BANDA, NOME_TERMINAL, DATA_ABATE, DATA_IMPRESSAO, "
                       "DESTINO) VALUES (KORVA_PEC.SQ_PESAGEM_ETIQUETA_JOB.NEXTVAL, :C, :B, :T, "
                       ":D, SYSDATE, :DESTINO)"),
        {{QStringLiteral("C"), carcassId},
         {QStringLiteral("B"), qint64(half)},
         {QStringLiteral("T"), terminal},
         {QStringLiteral("D"), QDateTime(slaughterDate, QTime(0, 0))},
         {QStringLiteral("DESTINO"), destination.left(200)}});
}

QList<LabelJobRecord::Half> LabelJobRecord::missing(db::Database& database, const QString& terminal,
                                                    qint64 company, const QDate& slaughterDate,
                                                    const QDateTime& since) {
    QList<Half> out;
    // Half 1 reads DATA_PESAGEM_BANDA_A and PESO1, half 2 reads DATA_PESAGEM_BANDA_B and PESO2.
    // Column names cannot be bound, so they are spliced into the SQL text.
    for (const int banda : {1, 2}) {
        const QString data = banda == 1 ? QStringLiteral("R.DATA_PESAGEM_BANDA_A")
                                        : QStringLiteral("R.DATA_PESAGEM_BANDA_B");
        const QString peso = banda == 1 ? QStringLiteral("C.PESO1") : QStringLiteral("C.PESO2");
        // The NOT EXISTS compares the job's stamp with this half's own weighing time, so a job
        // printed before a re-weighing does not count. Example: weighed at 08:00, labelled at
        // 08:01, reversed and weighed again at 09:00; the job at 08:01 is before 09:00, so the
        // half is listed again.
        const db::ResultSet rs = database.execute(
            QStringLiteral(
                "SELECT C.ID_CARCACA_PESAGEM, R.ID_REGISTRO_ABATE, R.SEQUENCIA_ABATE, ") +
                peso + QStringLiteral(", ") + data +
                QStringLiteral(", R.CRACHA, (SELECT L.NUMERO_LOTE FROM KORVA_PEC.LOTE_ABATE L "
                               "WHERE L.ID_LOTE_ABATE = R.ID_LOTE_ABATE) NUMERO_LOTE") +
                QStringLiteral(" FROM KORVA_PEC.REGISTRO_ABATE R, KORVA_PEC.CARCACA_PESAGEM C "
                               "WHERE R.DATA_ABATE = :DIA AND R.CODIGO_EMPRESA = :EMPRESA "
                               "AND C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM "
                               "AND C.NOME_TERMINAL = :T AND ") +
                peso + QStringLiteral(" > 0 AND ") + data + QStringLiteral(" IS NOT NULL AND ") +
                data +
                QStringLiteral(" >= :DESDE AND NOT EXISTS (SELECT 1 FROM "
                               "KORVA_PEC.PESAGEM_ETIQUETA_JOB J WHERE J.ID_CARCACA_PESAGEM = "
                               "C.ID_CARCACA_PESAGEM AND J.BANDA = :BANDA AND J.DATA_IMPRESSAO "
                               ">= ") +
                data + QStringLiteral(")"),
            {{QStringLiteral("DIA"), QDateTime(slaughterDate, QTime(0, 0))},
             {QStringLiteral("EMPRESA"), company},
             {QStringLiteral("T"), terminal},
             {QStringLiteral("BANDA"), qint64(banda)},
             {QStringLiteral("DESDE"),
              since.isValid() ? since : QDateTime(slaughterDate, QTime(0, 0))}});
        for (const auto& r : rs.rows) {
            Half h;
            // Positions follow the SELECT list: carcass, record, sequence, weight, half date,
            // badge, lot number.
            h.carcassId = db::valueToInt(r.value(0));
            h.recordId = db::valueToInt(r.value(1));
            h.half = banda;
            h.sequence = db::valueToInt(r.value(2));
            h.weight = db::valueToDouble(r.value(3));
            h.recorded = db::valueToDateTime(r.value(4));
            h.badge = db::valueToString(r.value(5));
            h.lot = db::valueToString(r.value(6));
            out << h;
        }
    }
    // Merges both halves' rows into one list, oldest recording first, with the slaughter sequence
    // breaking ties between equal times.
    std::sort(out.begin(), out.end(), [](const Half& a, const Half& b) {
        return a.recorded != b.recorded ? a.recorded < b.recorded : a.sequence < b.sequence;
    });
    return out;
}

QDateTime LabelJobRecord::firstOfTheDay(db::Database& database, const QString& terminal,
                                        const QDate& slaughterDate) {
    const db::ResultSet rs = database.execute(
        QStringLiteral("SELECT MIN(DATA_IMPRESSAO) FROM KORVA_PEC.PESAGEM_ETIQUETA_JOB WHERE "
                       "NOME_TERMINAL = :T AND DATA_ABATE = :DIA"),
        {{QStringLiteral("T"), terminal},
         {QStringLiteral("DIA"), QDateTime(slaughterDate, QTime(0, 0))}});
    // MIN without GROUP BY gives a single row that holds null when no job matches. The isEmpty
    // check only covers a result with no rows at all.
    return rs.rows.isEmpty() ? QDateTime() : db::valueToDateTime(rs.rows[0].value(0));
}
