/*
 * Keeps one live station per terminal name through a row in PESAGEM_TERMINAL_ATIVO. acquire()
 * reads the row, and take() inserts it when absent or conditionally overwrites it when the holder
 * is this station, expired, or a dead process on this machine. Once held, the m_renew timer calls
 * renew() every kRenewSeconds to push VALIDO_ATE kValidSeconds ahead. A renewal that finds the row
 * no longer ours drops the hold, tries acquire() again, and emits lost() if that fails. release()
 * stops the timer and deletes only a row that still carries this station's owner string.
 */
#include "weighing/station_lease.h"

#include <signal.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>

#include "platform/db/addition_tables.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace {

// Whether a process of this machine still runs.
bool processAlive(qint64 pid) {
    // Signal 0 only checks for the process. EPERM means it exists but belongs to another user, so
    // it still counts as alive.
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString machine() {
    return QSysInfo::machineHostName();
}

}  // namespace

const QString StationLease::kTable = QStringLiteral("KORVA_PEC.PESAGEM_TERMINAL_ATIVO");

QStringList StationLease::createStatements() {
    // Kept equal to the table in the plant database's schema script.
    return {
        QStringLiteral("CREATE TABLE KORVA_PEC.PESAGEM_TERMINAL_ATIVO (\n"
                       "  NOME_TERMINAL VARCHAR2(60) PRIMARY KEY,\n"
                       "  DONO VARCHAR2(200) NOT NULL,\n"
                       "  MAQUINA VARCHAR2(120),\n"
                       "  PROCESSO NUMBER(10),\n"
                       "  DESDE DATE,\n"
                       "  VALIDO_ATE DATE NOT NULL\n"
                       ")")};
}

void StationLease::ensureTable(db::Database& database) {
    db::ensureAdditionTable(database, kTable, createStatements());
}

StationLease::StationLease(db::Database& database, QString terminal, QObject* parent)
    : QObject(parent), m_db(database), m_terminal(std::move(terminal).toUpper()) {
    // The owner is "host:pid:nonce". The 8-digit random hex nonce keeps a restarted process that
    // gets the same pid from being mistaken for the old holder.
    m_owner = QStringLiteral("%1:%2:%3")
                  .arg(machine())
                  .arg(QCoreApplication::applicationPid())
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    // With renewals every 10 s and a 30 s validity, the lease survives two missed renewals before
    // others may take it.
    m_renew.setInterval(kRenewSeconds * 1000);
    connect(&m_renew, &QTimer::timeout, this, [this] { renew(); });
}

StationLease::~StationLease() {
    try {
        // Exceptions are swallowed because a destructor must not throw. A row left behind expires
        // after kValidSeconds.
        release();
    } catch (...) {
        // The lease runs out by itself.
    }
}

QString StationLease::refusalText(const QString& terminal, const Holder& h) {
    return QStringLiteral(
               "O terminal %1 já está em uso por outra estação de pesagem ativa (máquina %2, "
               "processo %3, desde %4). Esta estação não vai pesar: feche a outra estação ou "
               "dê outro nome de terminal a esta máquina.")
        .arg(terminal, h.machine.isEmpty() ? QStringLiteral("?") : h.machine,
             QString::number(h.process), h.since.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
}

bool StationLease::acquire() {
    m_refusal.clear();
    // Two rounds cover one race: a row that appears or changes between the SELECT and take() is
    // read once more. A second loss ends with the "being taken" refusal.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const db::ResultSet rs = m_db.execute(
            QStringLiteral("SELECT DONO, MAQUINA, PROCESSO, DESDE, VALIDO_ATE FROM "
                           "KORVA_PEC.PESAGEM_TERMINAL_ATIVO WHERE NOME_TERMINAL = :T"),
            {{QStringLiteral("T"), m_terminal}});
        if (rs.rows.isEmpty()) {
            if (take(nullptr)) return true;
            continue;  // another station inserted it first: look again
        }
        const auto& r = rs.rows[0];
        Holder h{db::valueToString(r.value(0)), db::valueToString(r.value(1)),
                 db::valueToInt(r.value(2)), db::valueToDateTime(r.value(3)),
                 db::valueToDateTime(r.value(4))};
        const bool mine = h.owner == m_owner;
        // Expiry is judged against this machine's clock.
        const bool expired = h.validUntil < QDateTime::currentDateTime();
        // A process can only be checked on its own host, so a dead holder counts only when the row
        // names this machine.
        const bool dead = h.machine == machine() && !processAlive(h.process);
        if (mine || expired || dead) {
            if (!mine)
                qCWarning(lcWeighing).noquote()
                    << "terminal" << m_terminal
                    << "taken over from a station that is gone:" << h.owner
                    << (dead ? "(its process ended)" : "(its lease ran out)");
            if (take(&h)) return true;
            continue;
        }
        m_refusal = refusalText(m_terminal, h);
        qCWarning(lcWeighing).noquote()
            << "terminal" << m_terminal << "is in use by a live station (" << h.owner
            << "); this station does not weigh";
        return false;
    }
    m_refusal = QStringLiteral("O terminal %1 está sendo tomado por outra estação neste momento.")
                    .arg(m_terminal);
    return false;
}

bool StationLease::take(const Holder* current) {
    const QDateTime agora = QDateTime::currentDateTime();
    // ANTES binds the owner just read, or an empty string on insert, where it is not used.
    const db::NamedValues v{{QStringLiteral("T"), m_terminal},
                            {QStringLiteral("EU"), m_owner},
                            {QStringLiteral("MAQUINA"), machine()},
                            {QStringLiteral("PROCESSO"), QCoreApplication::applicationPid()},
                            {QStringLiteral("DESDE"), agora},
                            {QStringLiteral("ATE"), agora.addSecs(kValidSeconds)},
                            {QStringLiteral("ANTES"), current ? current->owner : QString()}};
    try {
        if (!current) {
            m_db.execute(
                QStringLiteral("INSERT INTO KORVA_PEC.PESAGEM_TERMINAL_ATIVO (NOME_TERMINAL, "
                               "DONO, MAQUINA, PROCESSO, DESDE, VALIDO_ATE) VALUES (:T, :EU, "
                               ":MAQUINA, :PROCESSO, :DESDE, :ATE)"),
                v);
        } else {
            // Conditional: of two stations taking over one lease, one changes the row.
            const db::ResultSet u = m_db.execute(
                QStringLiteral("UPDATE KORVA_PEC.PESAGEM_TERMINAL_ATIVO SET DONO = :EU, "
                               "MAQUINA = :MAQUINA, PROCESSO = :PROCESSO, DESDE = :DESDE, "
                               "VALIDO_ATE = :ATE WHERE NOME_TERMINAL = :T AND DONO = :ANTES"),
                v);
            // Zero rows changed means another station rewrote DONO since the SELECT, so this take
            // is lost.
            if (u.rowsAffected != 1) return false;
        }
    } catch (const DatabaseError& e) {
        // A lost session goes up, whether or not the insert landed.
        if (isSessionLost(e)) throw;
        // Any other database error on insert is taken as the primary key already existing.
        return false;  // the row was inserted by another station meanwhile
    }
    // The hold begins only after a successful insert or update, and the renew timer starts with
    // it.
    m_held = true;
    m_renew.start();
    qCInfo(lcWeighing).noquote() << "terminal" << m_terminal << "leased to this station";
    return true;
}

// Called by the timer and by callers. A station that does not hold the lease does nothing.
bool StationLease::renew() {
    if (!m_held) return false;
    const QDateTime agora = QDateTime::currentDateTime();
    try {
        const db::ResultSet u = m_db.execute(
            QStringLiteral("UPDATE KORVA_PEC.PESAGEM_TERMINAL_ATIVO SET VALIDO_ATE = :ATE "
                           "WHERE NOME_TERMINAL = :T AND DONO = :EU"),
            {{QStringLiteral("ATE"), agora.addSecs(kValidSeconds)},
             {QStringLiteral("T"), m_terminal},
             {QStringLiteral("EU"), m_owner}});
        if (u.rowsAffected == 1) return true;
        // Gone: taken by another station after it ran out, or removed. Taken again when free.
        m_held = false;
        m_renew.stop();
        if (acquire()) return true;
        // acquire() has filled m_refusal with the reason another station holds the name.
        emit lost(m_refusal);
        return false;
    } catch (const Error& e) {
        // An outage: the lease holds for kValidSeconds; the next tick tries again.
        qCDebug(lcWeighing).noquote() << "terminal lease not renewed now:" << e.message();
        // Only the database's own errors land here. The hold is kept because the row stays valid
        // until VALIDO_ATE.
        return true;
    }
}

void StationLease::release() {
    // The timer stops first, so no renewal can run after the row is gone.
    m_renew.stop();
    if (!m_held) return;
    m_held = false;
    // DONO = :EU keeps a lease another station has since taken from being deleted.
    m_db.execute(QStringLiteral("DELETE FROM KORVA_PEC.PESAGEM_TERMINAL_ATIVO WHERE "
                                "NOME_TERMINAL = :T AND DONO = :EU"),
                 {{QStringLiteral("T"), m_terminal}, {QStringLiteral("EU"), m_owner}});
    qCInfo(lcWeighing).noquote() << "terminal" << m_terminal << "lease given back";
}
