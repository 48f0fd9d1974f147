#pragma once
// Stations on a plant database of a private PostgreSQL server: `pesagem station --pg …
// --operate` child processes, their loopback scales that the test moves as the slaughter line
// does, and the plant database read back by the test.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/db/value.h"
#include "scale/parametrizacao_periferico.h"
#include "support/pg_server.h"
#include "support/wait.h"
#include "tools/sim/scale_frame_layout.h"

namespace stations {

inline const QString kRolePassword = QStringLiteral("STATIONSPGROLEPASSWORD0123456789");
inline const QString kFailure =
    QStringLiteral("Atenção! Problemas ao registrar peso desta carcaça!");
// Why it failed: the half was weighed at the other station after this one read the queue.
inline const QString kWeighedElsewhere = QStringLiteral("pesada ou alterada em outra estação");
// A half that passed the scale unrecorded, as the technician's log lists it, and its cause.
inline const QString kNotRecorded = QStringLiteral("half NOT recorded, weigh it again:");
inline const QString kTakenElsewhere = QStringLiteral("pesada em outra estação");
// The names of the hand-over rows the library reports taking over from its host.
inline const QString kOwnHandOver =
    QStringLiteral("session parameters: 5 [DRIVER,CONNINFO,USER NAME,LANGUAGE,DEFAULT COMPANY]");
inline constexpr double kTare = 2.5;  // the fixture's tare of the cattle species group
inline constexpr int kLongMs = 60000;

// The scale of one station: sends what hangs on its hook, as the station's frames, every 50 ms
// to each connected client. The test empties the hook and hangs halves.
class HookScale : public QObject {
  public:
    explicit HookScale(ScaleFrameLayout layout) : m_layout(layout) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                m_clients.append(s);
                m_framesToNewest = 0;
            }
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_clients.removeAll(nullptr);
            const QByteArray frame = m_layout.frame(m_weight, true);
            for (const auto& c : m_clients)
                if (c && c->state() == QAbstractSocket::ConnectedState) c->write(frame);
            if (!m_clients.isEmpty()) ++m_framesToNewest;
        });
    }
    bool listen() {
        if (!m_server.listen(QHostAddress::LocalHost, 0)) return false;
        m_timer.start(50);
        return true;
    }
    quint16 port() const { return m_server.serverPort(); }
    void hang(double kg) { m_weight = kg; }
    // Empties the hook and waits until the station's newest connection has read it empty for a
    // second: the station reconnects when weighing starts and after each recording.
    bool empty() {
        m_weight = 0;
        m_framesToNewest = 0;
        return runEventsUntil([this] { return m_framesToNewest >= 20; }, kLongMs);
    }

  private:
    ScaleFrameLayout m_layout;
    QTcpServer m_server;
    QTimer m_timer;
    QList<QPointer<QTcpSocket>> m_clients;
    double m_weight = 0;
    int m_framesToNewest = 0;
};

// One station: `pesagem station --pg CONNINFO --operate` as a child process with its own
// terminal name, company and temporary folder; its output is collected as it comes.
class Station {
  public:
    Station(const QString& terminal, int company, const QString& conninfo, const QString& folder)
        : Station(terminal, company, {QStringLiteral("--pg"), conninfo}, folder, {}) {}
    // On any plant database (--pg CONNINFO or --db FILE), with settings of its own in its
    // environment (NAME=VALUE).
    Station(const QString& terminal, int company, const QStringList& database,
            const QString& folder, const QStringList& settings)
        : m_terminal(terminal) {
        QDir().mkpath(folder);
        // Qt wants its runtime folder private.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ClientName"), terminal);
        env.insert(QStringLiteral("PESAGEM_ROLE_PASSWORD"), kRolePassword);
        env.insert(QStringLiteral("TMPDIR"), folder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.remove(QStringLiteral("PESAGEM_SETTINGS"));
        // These stations meet on purpose on locks the test holds for as long as it needs; the
        // short wait of a station in a plant would end those meetings early.
        env.insert(QStringLiteral("PESAGEM_LOCK_WAIT_MS"), QStringLiteral("120000"));
        for (const QString& s : settings) env.insert(s.section(u'=', 0, 0), s.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead,
                         [this] { m_output += QString::fromUtf8(m_process.readAll()); });
        m_process.start(QStringLiteral(PESAGEM_EXECUTABLE),
                        QStringList{QStringLiteral("station")}
                            << database
                            << QStringList{QStringLiteral("--company"), QString::number(company),
                                           QStringLiteral("--operate")});
    }
    ~Station() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    const QString& terminal() const { return m_terminal; }
    const QString& output() const { return m_output; }
    bool running() const { return m_process.state() == QProcess::Running; }
    int count(const QString& text) const { return static_cast<int>(m_output.count(text)); }
    // Weighing was started this many times by the station's operator.
    int starts() const { return count(QStringLiteral("operator: Iniciar Pesagem")); }
    std::string log() const {
        return (m_terminal + QStringLiteral(":\n") + m_output).toStdString();
    }

  private:
    QString m_terminal;
    QProcess m_process;
    QString m_output;
};

// The plant database of one test on the private server, with the test's own session.
struct Plant {
    QString conninfo;
    std::unique_ptr<db::Database> db;

    // A plant file, as `pesagem db init` makes it.
    explicit Plant(const QString& file) {
        db = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        db->setParams({QStringLiteral("DATABASE NAME=") + file});
        db->openCreating();
        plantdb::createSchema(*db);
        plantdb::setRolePassword(*db, kRolePassword);
    }
    explicit Plant(PgServer& server) {
        const QString name = server.createDatabase();
        conninfo = server.conninfo(name);
        db = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        db->setParams(server.params(name));
        db->open();
        plantdb::createSchema(*db);
        plantdb::setRolePassword(*db, kRolePassword);
    }
    db::ResultSet rows(const QString& sql, const db::NamedValues& values = {}) {
        return db->execute(sql, values);
    }
    qint64 number(const QString& sql, const db::NamedValues& values = {}) {
        const db::ResultSet r = rows(sql, values);
        return r.rows.isEmpty() ? -1 : db::valueToInt(r.rows.first().value(0));
    }
    // Halves stamped as weighed on the slaughter records of one company.
    qint64 weighedHalves(int company) {
        return number(QStringLiteral("SELECT COUNT(DATA_PESAGEM_BANDA_A) + "
                                     "COUNT(DATA_PESAGEM_BANDA_B) FROM KORVA_PEC.REGISTRO_ABATE "
                                     "WHERE CODIGO_EMPRESA = :E"),
                      {{QStringLiteral("E"), qint64(company)}});
    }
    ScaleFrameLayout layout(int company, const QString& terminal) {
        TParametrizacaoPeriferico p;
        CarregarParametrizacaoPeriferico(*db, company, terminal, p);
        return ScaleFrameLayout::fromParametros(p);
    }
    void pointScaleAt(int company, const QString& terminal, quint16 port) {
        db->execute(QStringLiteral(
                        "UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = :P WHERE "
                        "ID_PARAMETRO_BALANCA IN (SELECT ID_PARAMETRO_BALANCA FROM "
                        "KORVA_PCP.PARAMETRO_BALANCA WHERE CODIGO_EMPRESA = :E AND ESTACAO = :T)"),
                    {{QStringLiteral("P"), qint64(port)},
                     {QStringLiteral("E"), qint64(company)},
                     {QStringLiteral("T"), terminal}});
    }
};

// Half-written weighings: a carcass row with no record stamped for it, or a stamp whose row
// holds no weight for that half.
inline qint64 halfWritten(Plant& plant) {
    return plant.number(QStringLiteral(
               "SELECT COUNT(*) FROM KORVA_PEC.CARCACA_PESAGEM C WHERE NOT EXISTS (SELECT 1 FROM "
               "KORVA_PEC.REGISTRO_ABATE R WHERE R.ID_CARCACA_PESAGEM = C.ID_CARCACA_PESAGEM)")) +
           plant.number(QStringLiteral(
               "SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE R LEFT JOIN "
               "KORVA_PEC.CARCACA_PESAGEM C ON C.ID_CARCACA_PESAGEM = R.ID_CARCACA_PESAGEM WHERE "
               "(R.DATA_PESAGEM_BANDA_A IS NOT NULL AND NVL(C.PESO1, 0) = 0) OR "
               "(R.DATA_PESAGEM_BANDA_B IS NOT NULL AND NVL(C.PESO2, 0) = 0)"));
}

// The database named in a libpq connection string.
inline QString databaseOf(const QString& conninfo) {
    return conninfo.section(QStringLiteral("dbname="), 1).section(u' ', 0, 0);
}

// Sessions of the database now in pg_sleep: a recording held in its commit by a test's trigger.
inline const QString kSleeping = QStringLiteral("wait_event = 'PgSleep'");
// Sessions of the database whose row of pg_stat_activity meets the condition.
inline int sessions(PgServer& server, const QString& database, const QString& condition) {
    return server
        .query(QStringLiteral("postgres"),
               QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND ")
                       .arg(database) +
                   condition)
        .toInt();
}

}  // namespace stations
