#include "plantdb/seed.h"

#include <QDir>
#include <algorithm>

#include "plantdb/fixture.h"
#include "plantdb/terminal_name.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/errors.h"
#include "platform/safe_path.h"

namespace plantdb {

namespace {

// Small deterministic generator, so that a seed gives the same day on every machine.
class Random {
  public:
    explicit Random(quint64 seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
    quint64 next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int between(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<quint64>(hi - lo + 1));
    }
    // Roughly normal (sum of uniforms), rounded to one decimal.
    double weight(double mean, double spread) {
        double s = 0;
        for (int i = 0; i < 4; ++i) s += static_cast<double>(next() % 10001) / 10000.0;
        return std::round((mean + (s - 2.0) * spread) * 10.0) / 10.0;
    }

  private:
    quint64 m_state;
};

struct Breed {
    int species;
    double meanHalf;
    int nomenclature;
};

Breed breedFor(Random& r) {
    const int pick = r.between(1, 100);
    if (pick <= 50)
        return {ref::kBoi, 135,
                pick % 2 ? ref::kNomenclaturaBoiCastrado : ref::kNomenclaturaBoiInteiro};
    if (pick <= 75) return {ref::kVaca, 110, ref::kNomenclaturaVaca};
    if (pick <= 90) return {ref::kNovilha, 100, ref::kNomenclaturaNovilha};
    if (pick <= 98) return {ref::kNovilho, 120, ref::kNomenclaturaBoiInteiro};
    return {ref::kBufalo, 140, 0};
}

bool hasRow(db::Database& database, const QString& sql, const db::NamedValues& values) {
    return database.execute(sql, values).rows.value(0).value(0).toLongLong() > 0;
}

}  // namespace

SeedReport seedDay(db::Database& database, const SeedOptions& options) {
    if (options.animals < 0)
        throw Error(QStringLiteral("The number of animals cannot be negative"));
    if (options.company <= 0) throw Error(QStringLiteral("The company code must be positive"));
    if (!options.date.isValid()) throw Error(QStringLiteral("Invalid slaughter date"));

    // The day is written in one transaction, under savepoints (the layer's and each
    // statement's): SQLite copies every page a savepoint changes to a journal of its own, a file
    // on disk past 64 KiB, written a page at a time. It is kept in memory while the day is
    // written, unless the session holds temporary tables (changing the setting drops them).
    db::Backend& engine = database.backend();
    qint64 tempStore = -1;
    const auto pragma = [&](const QString& sql) {
        return engine.execNative(sql, {}).rows.value(0).value(0).toLongLong();
    };
    if (engine.dialect() == db::oracle::Dialect::Sqlite &&
        pragma(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master")) == 0) {
        tempStore = pragma(QStringLiteral("PRAGMA temp_store"));
        engine.execNative(QStringLiteral("PRAGMA temp_store = MEMORY"), {});
    }
    struct TempStoreBack {
        db::Database& database;
        qint64 value;
        ~TempStoreBack() {
            if (value < 0) return;
            try {
                database.backend().execNative(QStringLiteral("PRAGMA temp_store = %1").arg(value),
                                              {});
            } catch (const Error&) {  // a setting of this session only; the day is written
            }
        }
    } tempStoreBack{database, tempStore};

    db::Database::Transaction tx(database);
    Fixture f(database, options.company);
    f.setDay(options.date);
    if (hasRow(database,
               QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.REGISTRO_ABATE WHERE DATA_ABATE = :D "
                              "AND CODIGO_EMPRESA = :E"),
               {{"D", db::localDateTime(options.date, QTime(0, 0))}, {"E", options.company}}))
        throw Error(
            QStringLiteral("Company %1 already has a slaughter day on %2; nothing was changed")
                .arg(options.company)
                .arg(options.date.toString(Qt::ISODate)));

    SeedReport report;
    report.station = (options.station.isEmpty() ? terminalName() : options.station).toUpper();
    // By default the label "printers" are files in the user's own state folder, never in a
    // shared temporary folder where another account could plant a link under their names.
    const QDir labels(
        options.labelFolder.isEmpty()
            ? safepath::privateFolder(safepath::stateFolder() + QStringLiteral("/labels"))
            : options.labelFolder);
    const auto port = [&](const QString& file, const QString& folder) {
        if (!options.labelPortFolders) return labels.filePath(file);
        labels.mkpath(folder);
        return labels.filePath(folder);
    };

    // Company parameters, labels, traceability.
    f.setParameter(QStringLiteral("UTILIZA_DESCLASSIFICACAO_BANDA"),
                   options.perHalfDeclassification ? 1 : 0);
    f.labelLayouts(port(QStringLiteral("etiqueta_abate.zpl"), QStringLiteral("abate")));
    f.ecotrace(options.ecotraceUrl, QStringLiteral("integracao@frigorifico-modelo.example"));

    // Stations: this machine's TCP scale, and serial, Tru-Test and DIF stations.
    const auto station = [&](StationSpec want) {
        if (!hasRow(
                database,
                QStringLiteral(
                    "SELECT COUNT(*) FROM KORVA_PCP.PARAMETRO_BALANCA WHERE CODIGO_EMPRESA = :E "
                    "AND ESTACAO = :S"),
                {{"E", options.company}, {"S", want.name.toUpper()}}))
            f.station(want);
    };
    const QString printer1 =
        port(QStringLiteral("etiqueta_impressora1.zpl"), QStringLiteral("impressora1"));
    const QString printer2 =
        port(QStringLiteral("etiqueta_impressora2.zpl"), QStringLiteral("impressora2"));
    const auto makeSpec = [&](const QString& name, StationSpec::Kind kind, bool secondPrinter) {
        StationSpec st;
        st.name = name;
        st.kind = kind;
        st.printer1 = printer1;
        if (secondPrinter) st.printer2 = printer2;
        return st;
    };
    station(makeSpec(report.station, StationSpec::Tcp, true));
    station(makeSpec(QStringLiteral("BALANCA-SERIAL"), StationSpec::Serial, true));
    station(makeSpec(QStringLiteral("BALANCA-TRUTEST"), StationSpec::TruTest, false));
    StationSpec dif = makeSpec(QStringLiteral("BALANCA-DIF"), StationSpec::Tcp, false);
    dif.dif = true;
    station(dif);

    // The animals: slaughter order is classification order. The first part of the day is
    // weighed, the animal on the scale has half A weighed, then the classified animals wait,
    // and the last ones are not classified yet.
    const int n = options.animals;
    const int nBoth = n * 40 / 100;
    const int nOnlyA = n >= 5 ? std::max(1, n * 2 / 100) : 0;
    const int nWaiting = n * 38 / 100;
    int step = std::clamp(14 * 3600 / std::max(n, 1), 5, 60);
    // On today's date the weighed part of the day lies in the past, so that the halves a
    // station records now are the newest weighings of the day.
    if (options.date == QDate::currentDate()) {
        const qint64 margin = 1200;  // weighings come up to 10 minutes after classification
        const qint64 weighed = nBoth + nOnlyA + 1;
        const qint64 available = QTime(0, 0).secsTo(QTime::currentTime()) - margin;
        if (available < weighed * step)
            step = static_cast<int>(std::max<qint64>(1, available / weighed));
        const qint64 start = std::max<qint64>(0, available - weighed * step);
        f.setClock(db::localDateTime(options.date, QTime(0, 0)).addSecs(start));
    }
    f.setClockStep(step);

    const db::ResultSet assessors = database.execute(
        QStringLiteral("SELECT MIN(ID_ENTIDADE) FROM KORVA_VEN.ENTIDADE WHERE TIPO = 'A'"));
    const qint64 assessor = assessors.rows.value(0).value(0).toLongLong();
    Random r(static_cast<quint64>(options.date.toJulianDay()) * 7919 +
             static_cast<quint64>(options.company));
    const QList<qint64> owners = f.ownerIds();
    const QList<qint64> lines = f.lineIds();

    int made = 0;
    while (made < n) {
        const int size = std::min(n - made, r.between(20, 80));
        LotSpec lotSpec;
        lotSpec.pens.clear();
        for (int left = size; left > 0;) {
            const int pen = left <= 30 ? left : r.between(15, std::min(30, left));
            lotSpec.pens.append(pen);
            left -= pen;
        }
        lotSpec.owner =
            static_cast<int>(owners.value(r.between(0, static_cast<int>(owners.size()) - 1)));
        lotSpec.assessor = report.lots % 5 == 2 ? static_cast<int>(assessor) : 0;
        lotSpec.line =
            static_cast<int>(lines.value(report.lots % std::max<qsizetype>(lines.size(), 1)));
        const int destPick = r.between(1, 12);
        lotSpec.destination = destPick <= 8    ? ref::kDestinoMercadoInterno
                              : destPick <= 10 ? ref::kDestinoUniaoEuropeia
                                               : ref::kDestinoChina;
        const LotIds lot = f.lot(lotSpec);
        ++report.lots;

        for (int k = 0; k < size; ++k, ++made) {
            const Breed breed = breedFor(r);
            AnimalSpec a;
            a.species = breed.species;
            a.nomenclature = made % 25 == 24 ? 0 : breed.nomenclature;
            a.typification = lotSpec.destination == ref::kDestinoMercadoInterno
                                 ? ref::kTipNormal
                                 : ref::kTipExportacao;
            a.quality = r.between(ref::kQualidadeUniforme, ref::kQualidadeExcessiva);
            a.qualityB = r.between(1, 4) == 1
                             ? r.between(ref::kQualidadeUniforme, ref::kQualidadeExcessiva)
                             : 0;
            a.destination = made % 15 == 7 ? ref::kDestinoMercadoInterno : 0;

            const bool both = made < nBoth;
            const bool onlyA = !both && made < nBoth + nOnlyA;
            const bool waiting = !both && !onlyA && made < nBoth + nOnlyA + nWaiting;
            const int j = both ? made : onlyA ? made - nBoth : made - nBoth - nOnlyA;
            const bool dif = (both && j % 50 == 10) || (waiting && j % 20 == 3);
            const bool rendering = !dif && ((both && j % 30 == 2) || (waiting && j % 30 == 5));
            if (rendering) {
                a.typification = ref::kTipGraxaria;
                ++report.rendering;
            }
            if (dif) {
                a.typification = ref::kTipDif;
                a.dif = a.difB = true;
                ++report.dif;
            } else if (both || onlyA) {
                a.weightA = r.weight(breed.meanHalf, 15);
                if (both)
                    a.weightB = std::round((*a.weightA + r.between(-40, 40) / 10.0) * 10.0) / 10.0;
            }
            if (both) {
                if (!dif) {
                    ++report.bothWeighed;
                    report.weighedHalves += 2;
                }
            } else if (onlyA) {
                ++report.onlyAWeighed;
                ++report.weighedHalves;
                ++report.queueB;
            } else if (waiting) {
                if (!dif) {
                    ++report.waiting;
                    ++report.queueA;
                    a.halfBClassified = j % 10 != 1;
                    if (!a.halfBClassified) ++report.halfBDeclassified;
                    if (a.halfBClassified || !options.perHalfDeclassification) ++report.queueB;
                }
            } else {
                a.classified = false;
                ++report.notClassified;
            }
            f.animal(lot, a);
            ++report.animals;
        }
    }
    tx.commit();
    // A day loaded at once has no planner statistics on PostgreSQL until autovacuum comes
    // round (a real day grows over hours and is analyzed as it grows): without them the lot
    // summaries were planned as scans of the whole day.
    if (database.backend().dialect() == db::oracle::Dialect::Postgres)
        database.backend().execNative(QStringLiteral("ANALYZE"), {});
    return report;
}

}  // namespace plantdb
