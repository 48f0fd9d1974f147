/*
 * Writes the scale frames behind a recorded half into the log table in one of two ways. write()
 * runs the window's own block, which commits by itself, and is meant for after the recording.
 * writeInRecording() runs the same insert without its COMMIT inside the recording's open
 * transaction, so the log commits with the weighing. Both draw the log's number from kSequencia
 * first and store the newest 50 frames as one CRLF-joined text.
 */
#include "weighing/scale_log.h"

#include "common/rotinas_banco.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "weighing/pesagem_sql.h"

namespace {

const char* const kSequencia = "korva_pec.sq_carcaca_pesagem_log_balanca";

// The newest 50 frames, newest first; empty when there are none.
QString textoLog(const QStringList& linhas) {
    // Walks from the last frame backwards and stops after 50. With 60 frames, i runs from 59 down
    // to 10, so frames 59 to 10 are kept, each followed by CRLF.
    QString texto;
    int n = 0;
    for (qsizetype i = linhas.size() - 1; i >= 0 && n < 50; --i, ++n)
        texto += linhas.at(i) + QStringLiteral("\r\n");
    return texto;
}

// Binds the four parameters by name and runs q. The doubles are truncated to integers, so the IDs
// must be whole numbers.
void executar(db::Query& q, double id, double idCarcacaPesagem, int banda, const QString& texto) {
    q.paramByName(QStringLiteral("p_id_carcaca_pesagem_log_balanca"))
        .setAsInteger(static_cast<qint64>(id));
    q.paramByName(QStringLiteral("p_id_carcaca_pesagem"))
        .setAsInteger(static_cast<qint64>(idCarcacaPesagem));
    q.paramByName(QStringLiteral("p_banda")).setAsInteger(banda);
    q.paramByName(QStringLiteral("p_log")).setAsString(texto);
    q.execSQL();
}

}  // namespace

void ScaleLog::write(const QStringList& linhas, double idCarcacaPesagem, int banda) {
    const QString sequencia = QLatin1String(kSequencia);
    try {
        const double id = ProximoSequencial(m_bloco.database(), sequencia);
        const QString texto = textoLog(linhas);
        // No frames means no log row, even though a sequence number was already drawn.
        if (texto.isEmpty()) return;
        executar(m_bloco, id, idCarcacaPesagem, banda, texto);
    } catch (const std::exception& e) {
        // A failure writes the error text in place of the frames, under a newly drawn number.
        executar(m_bloco, ProximoSequencial(m_bloco.database(), sequencia), idCarcacaPesagem, banda,
                 errorText(e));
    }
}

bool ScaleLog::writeInRecording(const QStringList& linhas, double idCarcacaPesagem, int banda) {
    try {
        db::Database& base = m_bloco.database();
        // Any exception before parte.commit() leaves this inner part uncommitted. The false return
        // then tells the caller to log after the commit with write().
        db::Database::Transaction parte(base);
        const double id = ProximoSequencial(base, QLatin1String(kSequencia));
        const QString texto = textoLog(linhas);
        if (!texto.isEmpty()) {
            // The same block without its COMMIT: the recording's transaction commits it.
            db::Query bloco(base, QString());
            // logBalanca(false) is the block without its COMMIT; the enclosing transaction commits
            // it.
            bloco.setSql(pesagem_sql::logBalanca(false));
            executar(bloco, id, idCarcacaPesagem, banda, texto);
        }
        parte.commit();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcWeighing).noquote()
            << "scale log not written with the weighing, written after it:" << errorText(e);
        return false;
    }
}
