/*
 * Turns the database layer's lost-connection errors and signals into one outage at a time. The
 * window reports each stable weight and each recording transaction through weighing(),
 * recording(), recorded() and weighingDone(), so handle() can tell a weight held in hand (counted
 * as not recorded) from a commit cut off mid-way (kept in m_inDoubt). A single-shot timer retries
 * the connection on the database layer's pause. endOutage() runs either from that timer or, one
 * event later, from the database's reconnected signal. It reads back the in-doubt recording, calls
 * the resumed hook and shows at most one warning dialog.
 */
#include "weighing/database_watch.h"

#include <algorithm>

#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/ui/dialogs.h"
#include "traceability/half_name.h"
#include "weighing/station_status.h"

namespace {

const QString kIndisponivel = QStringLiteral("banco de dados indisponível — reconectando");

// The pause before the next try, as the database layer counts it (at most 1 s for the first
// minute of an outage); never busier than 0.5 s.
int pausa(const db::Database* database) {
    // A cleared QPointer gives 0, so the retry still fires every 500 ms.
    return std::max(500, database ? database->retryPauseMs() : 0);
}

}  // namespace

QString DatabaseWatch::Recording::nome() const {
    return halfName(lote, sequencia, bandaB ? 2 : 1, peso);
}

DatabaseWatch::DatabaseWatch(db::Database& database, StationStatus* status, Hooks hooks,
                             QObject* parent)
    : QObject(parent), m_db(&database), m_status(status), m_hooks(std::move(hooks)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { tryAgain(); });
    connect(&database, &db::Database::connectionLost, this,
            [this](const QString& reason) { startOutage(reason); });
    // Back by a statement of the window (not by our timer): finish the outage after that
    // statement, not inside it.
    connect(&database, &db::Database::reconnected, this, [this] {
        if (m_outage) QTimer::singleShot(0, this, [this] { endOutage(); });
    });
}

void DatabaseWatch::weighing(double peso) {
    m_weight = peso;
    // A new weight starts with no recording transaction yet; recording() sets one later.
    m_inFlight.reset();
}

void DatabaseWatch::recorded() {
    m_inFlight.reset();
    m_weight.reset();
}

void DatabaseWatch::weighingDone() {
    m_weight.reset();
    m_inFlight.reset();
}

bool DatabaseWatch::handle(const std::exception& e) {
    if (!isSessionLost(e)) {
        weighingDone();
        return false;
    }
    // A cut-off commit is in doubt only when a recording was registered. Otherwise any weight held
    // is simply lost.
    const bool emDuvida = m_inFlight && dynamic_cast<const InDoubtCommitError*>(&e);
    // A weight the operator saw that no recording took (plain values: GCC cannot follow an
    // optional copied across the calls below and warns that it may be uninitialised).
    const bool pesoPerdido = !emDuvida && m_weight.has_value();
    // Copied now because weighingDone() below clears m_weight.
    const double perdido = m_weight.value_or(0.0);
    if (emDuvida) {
        // Whether it landed is for the database to say once it answers.
        m_inDoubt = m_inFlight;
        qCWarning(lcWeighing).noquote()
            << "recording of" << m_inFlight->nome() << "(carcass"
            << db::valueToString(m_inFlight->idCarcaca) +
                   QStringLiteral(") cut off in its commit; read back when the database answers");
    }
    weighingDone();
    startOutage(errorText(e));
    // Counted after startOutage(), which zeroes m_missedNow on a fresh outage, so this weight
    // shows in the current outage's count.
    if (pesoPerdido) weightNotRecorded(perdido);
    return true;
}

void DatabaseWatch::weightNotRecorded(double peso) {
    ++m_missed;
    ++m_missedNow;
    qCWarning(lcWeighing).noquote()
        << "stable weight NOT recorded (database unreachable):" << QString::number(peso, 'f', 1)
        << "kg at" << QDateTime::currentDateTime().toString(Qt::ISODate);
    showStatus();
}

void DatabaseWatch::startOutage(const QString& reason) {
    if (!m_outage) {
        m_outage = true;
        m_since = QDateTime::currentDateTime();
        m_missedNow = 0;
        m_lostNow = 0;
        qCWarning(lcDatabase).noquote() << "database unreachable; weighing waits for it:" << reason;
        if (m_hooks.paused) m_hooks.paused();
    }
    showStatus();
    // An armed timer is left alone, so repeated errors do not keep pushing the retry later.
    if (!m_retry.isActive()) m_retry.start(pausa(m_db));
}

void DatabaseWatch::tryAgain() {
    if (!m_outage) return;
    if (m_db && m_db->tryReconnect()) {
        endOutage();
        return;
    }
    m_retry.start(pausa(m_db));
}

void DatabaseWatch::endOutage() {
    if (!m_outage) return;
    m_outage = false;
    m_retry.stop();
    // m_outage is already false here, so a session loss inside settle() starts a fresh outage and
    // rearms the timer instead of being ignored.
    settle();
    if (m_outage) return;  // gone again while reading back
    const QDateTime ate = QDateTime::currentDateTime();
    qCInfo(lcDatabase).noquote() << "database back after" << m_since.secsTo(ate) << "s;"
                                 << m_missedNow << "stable weights not recorded meanwhile";
    showStatus();
    if (m_hooks.resumed) {
        try {
            m_hooks.resumed();
        } catch (const std::exception& e) {
            if (!handle(e)) qCWarning(lcDatabase).noquote() << "after reconnecting:" << e.what();
            // The resumed hook lost the session again: the new outage's own end will report, so no
            // dialog now.
            if (m_outage) return;
        }
    }
    // m_missedNow includes recordings that settle() found missing. A weight lost before the outage
    // plus one cut-off commit that did not land gives "Pesos não gravados: 2".
    if (m_missedNow > 0 || m_lostNow > 0)
        ui::Dialogs::warning(
            QStringLiteral("Aviso"),
            QStringLiteral("O banco de dados ficou indisponível de %1 a %2.\r"
                           "Pesos não gravados: %3. Pese novamente essas meias carcaças.")
                .arg(m_since.toString(QStringLiteral("hh:mm:ss")),
                     ate.toString(QStringLiteral("hh:mm:ss")))
                .arg(m_missedNow));
}

void DatabaseWatch::settle() {
    if (!m_inDoubt || !m_db) return;
    // Copied because m_inDoubt is reset below but r is still logged and passed to the settled
    // hook.
    const Recording r = *m_inDoubt;
    bool gravado = false;
    try {
        // The carcass row and the record's stamp commit together: the stamp tells.
        const db::ResultSet rs = m_db->execute(
            QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE R, "
                           "KORVA_PEC.CARCACA_PESAGEM C WHERE R.ID_REGISTRO_ABATE = :R AND "
                           "C.ID_CARCACA_PESAGEM = :C AND R.ID_CARCACA_PESAGEM = "
                           "C.ID_CARCACA_PESAGEM AND ") +
                (r.bandaB ? QStringLiteral("R.DATA_PESAGEM_BANDA_B IS NOT NULL AND C.PESO2 > 0")
                          : QStringLiteral("R.DATA_PESAGEM_BANDA_A IS NOT NULL AND C.PESO1 > 0")),
            {{QStringLiteral("R"), r.idRegistro}, {QStringLiteral("C"), r.idCarcaca}});
        gravado = !rs.rows.isEmpty() && db::valueToInt(rs.rows[0].value(0)) > 0;
    } catch (const std::exception& e) {
        // m_inDoubt is kept, so the next endOutage() reads it back again.
        if (isSessionLost(e)) {
            startOutage(errorText(e));
            return;
        }
        // Any other failure leaves gravado false: the recording is counted as lost.
        qCWarning(lcDatabase).noquote() << "reading back a cut-off recording:" << e.what();
    }
    m_inDoubt.reset();
    if (gravado) {
        ++m_settledRecorded;
        qCInfo(lcWeighing).noquote()
            << "cut-off recording of" << r.nome() << "(carcass"
            << db::valueToString(r.idCarcaca) + QStringLiteral(") is in the database: recorded");
    } else {
        // A lost cut-off recording raises both the lost and the not-recorded counts, lifetime and
        // this outage.
        ++m_lost;
        ++m_lostNow;
        ++m_missed;
        ++m_missedNow;
        qCWarning(lcWeighing).noquote()
            << "cut-off recording of" << r.nome() << "(carcass"
            << db::valueToString(r.idCarcaca) + QStringLiteral(") at")
            << r.quando.toString(Qt::ISODate) << "is NOT in the database: not recorded";
    }
    if (m_hooks.settled) m_hooks.settled(r, gravado);
}

void DatabaseWatch::showStatus() {
    if (!m_status) return;
    if (m_outage) {
        QString texto = kIndisponivel;
        // For example, two missed weights give "banco de dados indisponível — reconectando · pesos
        // não gravados: 2".
        if (m_missedNow > 0) texto += QStringLiteral(" · pesos não gravados: %1").arg(m_missedNow);
        m_status->set(StationStatus::Part::Database, StationStatus::Level::Error, texto);
        return;
    }
    m_status->set(StationStatus::Part::Database, StationStatus::Level::Ok,
                  QStringLiteral("Banco de dados: conectado (de volta às %1)")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"))));
}
