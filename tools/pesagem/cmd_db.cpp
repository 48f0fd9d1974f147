#include <QElapsedTimer>
#include <QTextStream>

#include "command.h"
#include "db_sql.h"
#include "host/library_settings.h"
#include "plantdb/role.h"
#include "plantdb/schema.h"
#include "plantdb/seed.h"
#include "platform/db/database.h"
#include "platform/errors.h"

namespace {

int usage() {
    QTextStream(stderr) << "usage: pesagem db init FILE|--pg CONNINFO\n"
                           "       pesagem db seed FILE|--pg CONNINFO [--date YYYY-MM-DD] "
                           "[--animals N] [--company N] "
                           "[--station NAME]\n"
                           "       pesagem db sql FILE|--pg CONNINFO [--param NAME=VALUE ...] "
                           "STATEMENT [STATEMENT ...]\n"
                           "The role password of a new database comes from PESAGEM_ROLE_PASSWORD.\n"
                           "CONNINFO is a PostgreSQL connection string, e.g. "
                           "\"host=/run/postgresql dbname=plant\".\n";
    return 2;
}

// Refuses a file that holds something other than a plant database before anything opens it.
void checkFile(const QString& file, bool allowPlant) {
    QStringList foreign;
    switch (plantdb::inspectSqliteFile(file, &foreign)) {
        case plantdb::FileState::Foreign:
            throw Error(
                QStringLiteral("%1 is not a plant database (it holds %2); nothing was changed")
                    .arg(file, foreign.mid(0, 5).join(QStringLiteral(", "))));
        case plantdb::FileState::Plant:
            if (!allowPlant)
                throw Error(QStringLiteral("%1 already holds a plant database; nothing was changed")
                                .arg(file));
            break;
        case plantdb::FileState::Empty:
            break;
    }
}

void initialise(db::Database& database) {
    plantdb::createSchema(database);
    const QString password = LibrarySettings::rolePassword();
    if (password.isEmpty())
        throw Error(QStringLiteral(
            "No role password: set PESAGEM_ROLE_PASSWORD, or database/role_password in the "
            "settings file named by PESAGEM_SETTINGS (the demo's is config/demo.ini)"));
    plantdb::setRolePassword(database, password);
}

QStringList pgParams(const QString& conninfo) {
    return {QStringLiteral("DRIVER=POSTGRES"), QStringLiteral("CONNINFO=") + conninfo};
}

int runInit(QStringList args) {
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    if (args.size() != (conninfo.isEmpty() ? 1 : 0)) return usage();
    const QString file =
        conninfo.isEmpty() ? args.first() : QStringLiteral("the PostgreSQL database");
    if (conninfo.isEmpty()) checkFile(file, false);
    db::Database database(QStringLiteral("pesagem_db_init"));
    database.setParams(conninfo.isEmpty() ? QStringList{QStringLiteral("DATABASE NAME=") + file}
                                          : pgParams(conninfo));
    database.open();
    initialise(database);
    QTextStream(stdout) << "Plant database created in " << file << "\n";
    return 0;
}

int runSeed(QStringList args) {
    plantdb::SeedOptions options;
    const QString date = takeOption(args, QStringLiteral("--date"));
    const QString animals = takeOption(args, QStringLiteral("--animals"));
    const QString company = takeOption(args, QStringLiteral("--company"));
    options.station = takeOption(args, QStringLiteral("--station"));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    if (args.size() != (conninfo.isEmpty() ? 1 : 0)) return usage();
    const QString file =
        conninfo.isEmpty() ? args.first() : QStringLiteral("the PostgreSQL database");
    if (!date.isEmpty()) {
        options.date = QDate::fromString(date, Qt::ISODate);
        if (!options.date.isValid())
            throw Error(QStringLiteral("Bad date (YYYY-MM-DD): %1").arg(date));
    }
    bool ok = true;
    if (!animals.isEmpty()) options.animals = animals.toInt(&ok);
    if (!ok || options.animals < 0)
        throw Error(QStringLiteral("Bad number of animals: %1").arg(animals));
    if (!company.isEmpty()) options.company = company.toInt(&ok);
    if (!ok || options.company <= 0)
        throw Error(QStringLiteral("Bad company code: %1").arg(company));

    bool fresh = false;
    if (conninfo.isEmpty()) {
        fresh = plantdb::inspectSqliteFile(file) == plantdb::FileState::Empty;
        checkFile(file, true);
    }
    QElapsedTimer timer;
    timer.start();
    db::Database database(QStringLiteral("pesagem_db_seed"));
    database.setParams(conninfo.isEmpty() ? QStringList{QStringLiteral("DATABASE NAME=") + file}
                                          : pgParams(conninfo));
    database.open();
    if (!conninfo.isEmpty()) fresh = plantdb::inspect(database) == plantdb::FileState::Empty;
    if (fresh) initialise(database);
    const plantdb::SeedReport r = plantdb::seedDay(database, options);
    QTextStream out(stdout);
    out << "Slaughter day " << options.date.toString(Qt::ISODate) << " of company "
        << options.company << " seeded in " << file << " (" << timer.elapsed() << " ms)\n"
        << "  station            " << r.station << " (TCP scale on 127.0.0.1)\n"
        << "  lots               " << r.lots << "\n"
        << "  animals            " << r.animals << "\n"
        << "  both halves weighed " << r.bothWeighed << "\n"
        << "  half A weighed     " << r.onlyAWeighed << "\n"
        << "  classified, waiting " << r.waiting
        << " (half B not classified: " << r.halfBDeclassified << ")\n"
        << "  DIF                " << r.dif << "\n"
        << "  rendering          " << r.rendering << "\n"
        << "  not classified     " << r.notClassified << "\n"
        << "  queue              " << r.queueA << " halves A, " << r.queueB << " halves B\n";
    return 0;
}

int runDb(const QStringList& all) {
    QStringList args = all;
    if (args.isEmpty()) return usage();
    const QString sub = args.takeFirst();
    if (sub == u"init") return runInit(args);
    if (sub == u"seed") return runSeed(args);
    if (sub == u"sql") return runDbSql(args);
    return usage();
}

const Command kDb("db", "create, seed and query the plant database", &runDb);

}  // namespace
