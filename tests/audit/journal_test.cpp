// The weighing journal against the tampering an inspector must see: a day recorded through the
// journal on a real plant database, then changed by SQL as someone with write access would, and
// verified. Both engines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "audit/journal_verifier.h"
#include "audit/software_id.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "plantdb/fixture.h"
#include "platform/errors.h"
#include "support/backend_db.h"
#include "support/child_process.h"

namespace {

using audit::JournalEntry;
using audit::WeighingJournal;

// Serves as the journal's station and terminal name and as the stream that entries are read back
// from by number.
const QString kStation = QStringLiteral("FIXTURE");  // the fixture's terminal on carcass rows
// A version followed by 64 hex characters, differing from the running build's identity; the
// finding that names it shows the version and the first eight characters.
const QString kOtherBuild = QStringLiteral("0.1.0/") + QString(64, u'b');

// A settings file of the test's own for the station key.
class KeyFile {
  public:
    // For the object's lifetime the settings path points into a fresh temporary directory, so each
    // test starts without a station key; the destructor restores the variable's earlier value.
    KeyFile() {
        m_old = qgetenv("PESAGEM_SETTINGS");
        qputenv("PESAGEM_SETTINGS", m_dir.filePath(QStringLiteral("station.ini")).toUtf8());
    }
    ~KeyFile() { qputenv("PESAGEM_SETTINGS", m_old); }
    QString path() const { return m_dir.filePath(QStringLiteral("station.ini")); }

  private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

TEST(SoftwareIdentification, ChecksumOfTheFileReadAtRunTime) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("lib.so")));
    // The file's three known bytes must give the fixed checksum below. The shown form is the
    // version plus the first eight hex characters of that checksum.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    const audit::SoftwareId id = audit::SoftwareId::ofFile(f.fileName());
    EXPECT_EQ(id.hex(),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(id.shown(), id.version + QStringLiteral(" · ba7816bf"));
    EXPECT_FALSE(audit::SoftwareId::ofFile(dir.filePath(QStringLiteral("none"))).valid());
    // The running code's own file is found and read.
    EXPECT_TRUE(audit::SoftwareId::current().valid());
    EXPECT_TRUE(QFile::exists(audit::SoftwareId::current().file));
}

TEST(StationKey, KeptForTheOwnerAloneAndSigning) {
    KeyFile file;
    // The fresh settings file holds no key yet, so load stays invalid until loadOrCreate writes
    // one.
    EXPECT_FALSE(audit::StationKey::load().valid());
    const audit::StationKey key = audit::StationKey::loadOrCreate();
    ASSERT_TRUE(key.valid());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The reloaded key matches, so it was stored rather than made anew on each call.
    EXPECT_EQ(audit::StationKey::load().publicKey(), key.publicKey());

    const QByteArray sig = key.sign("seal");
    EXPECT_TRUE(audit::StationKey::verify(key.publicKey(), "seal", sig));
    // A changed message no longer verifies against the same signature.
    EXPECT_FALSE(audit::StationKey::verify(key.publicKey(), "seal!", sig));

    // A file others may read gets no private key.
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("shared.ini"));
    QFile shared(open);
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("[database]\nrole_password=x\n");
    shared.close();
    ::chmod(QFile::encodeName(open).constData(), 0644);
    qputenv("PESAGEM_SETTINGS", open.toUtf8());
    EXPECT_THROW(audit::StationKey::loadOrCreate(), Error);
    shared.open(QIODevice::ReadOnly);
    EXPECT_FALSE(shared.readAll().contains("private_key"));
}

// A slaughter day recorded at one station through the journal: five animals, both halves, the
// last half B reversed; a seal every four entries and at the end of the run.
struct Day {
    // False (with b.skipReason) when the engine cannot run here.
    bool open(TestBackend engine) {
        b.open(engine);
        // An engine that cannot run here leaves b.db empty and puts its reason in b.skipReason.
        if (!b.db) return false;
        f = std::make_unique<plantdb::Fixture>(*b.db);
        f->station(plantdb::StationSpec::tcp(kStation));
        // A plant database from before the journal: the station adds it when it starts.
        WeighingJournal::ensureTables(db());
        // A second call on tables that already exist must not throw.
        WeighingJournal::ensureTables(db());
        return true;
    }

    db::Database& db() { return *b.db; }
    qint64 carcass(int animal) const { return animals.at(animal).carcass; }

    // The day; the halves of animals from otherBuildFrom on written by `software`.
    void record(const QString& software = QString(), int otherBuildFrom = 99) {
        // The last argument sets a seal every four entries, which gives seals at #4 and #8 before
        // the closing one.
        audit::StationJournal journal(kStation, kStation, 4);
        ASSERT_TRUE(journal.sealing());
        lot = f->lot();
        const QDateTime start(f->day(), QTime(8, 0));
        for (int i = 0; i < 5; ++i) {
            // Animal i is weighed at 08:00 plus i minutes, with half B 20 s after half A. Half A
            // weighs 120.5 + i kg, so animal 1's half A is the 121.5 kg that the weight finding
            // quotes.
            const QDateTime a = start.addSecs(60 * i), b = a.addSecs(20);
            const double kgA = 120.5 + i, kgB = 118 + i;
            const plantdb::AnimalIds ids =
                f->animal(lot, plantdb::AnimalSpec().weighA(kgA, a).weighB(kgB, b));
            animals.append(ids);
            // Animal k's halves become entries #2k+1 and #2k+2; animal 1's half B is therefore #4,
            // as the hash-edit finding expects.
            for (int half = 1; half <= 2; ++half) {
                JournalEntry e = entry(ids, half, half == 1 ? kgA : kgB, half == 1 ? a : b);
                // The default of 99 lets no entry take the other software. With 4, only animal 4's
                // two halves do, which makes the "2 entries" of the build finding.
                if (i >= otherBuildFrom) e.software = software;
                db::Database::Transaction tx(db());
                journal.record(db(), e);
                tx.commit();
            }
        }
        // The last half B taken back.
        const plantdb::AnimalIds last = animals.last();
        db::Database::Transaction tx(db());
        sql(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO2 = 0 WHERE "
                           "ID_CARCACA_PESAGEM = :ID"),
            {{QStringLiteral("ID"), last.carcass}});
        sql(QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_B = NULL WHERE "
                           "ID_REGISTRO_ABATE = :ID"),
            {{QStringLiteral("ID"), last.record}});
        // The reversal, 122 kg being animal 4's half B (118 + 4), is written in the same
        // transaction that zeroes the carcass row's weight and clears the record's date, and
        // becomes entry #11.
        JournalEntry r = entry(last, 2, 122, start.addSecs(600));
        r.kind = JournalEntry::Kind::Reversal;
        journal.record(db(), r);
        tx.commit();
        // Ending the run adds the third seal, at #11.
        journal.endRun(db());
    }

    JournalEntry entry(const plantdb::AnimalIds& ids, int half, double kg, const QDateTime& at) {
        JournalEntry e;
        e.time = at;
        e.slaughterDay = f->day();
        e.lotId = lot.lot;
        e.lotNumber = lot.number;
        e.sequence = ids.sequence;
        e.half = half;
        e.carcassId = ids.carcass;
        e.gross = kg + 2.5;
        e.tare = 2.5;
        e.net = kg;
        // The frame is built from the gross weight, net plus the 2.5 kg tare: 120.5 kg gives
        // "ST,GS,+123.0kg".
        e.frames = QStringList{QStringLiteral("ST,GS,+%1kg").arg(kg + 2.5, 0, 'f', 1)};
        return e;
    }

    audit::VerifyReport verify() {
        audit::VerifyOptions o;
        o.day = f->day();
        // Only the key in the test's own settings is trusted and only the running build is
        // approved, so entries written under kOtherBuild are reported.
        o.trustedKeys = {audit::StationKey::load().publicKey()};
        o.approvedSoftware = {audit::SoftwareId::current().stored()};
        return audit::verifyJournal(db(), o);
    }

    void sql(const QString& statement, const db::NamedValues& values = {}) {
        db().execute(statement, values);
    }

    // Entry e written back as it stands, its hash recomputed after `previous`.
    void rewrite(JournalEntry e, const QString& previous) {
        // Only the net weight and the two hashes are written back; every other column keeps its
        // stored value.
        e.previousHash = previous;
        e.hash = e.computeHash(previous);
        sql(QStringLiteral("UPDATE KORVA_PEC.DIARIO_PESAGEM SET PESO_LIQUIDO = :L, HASH_ANTERIOR "
                           "= :A, HASH = :H WHERE FLUXO = :F AND NUMERO = :N"),
            {{QStringLiteral("L"), e.net},
             {QStringLiteral("A"), e.previousHash},
             {QStringLiteral("H"), e.hash},
             {QStringLiteral("F"), e.stream},
             {QStringLiteral("N"), e.number}});
    }

    BackendDb b;
    std::unique_ptr<plantdb::Fixture> f;
    plantdb::LotIds lot;
    QList<plantdb::AnimalIds> animals;
};

QString text(const audit::VerifyReport& r) {
    QString s;
    for (const audit::Finding& f : r.findings)
        s += (f.fault ? QStringLiteral("FAULT ") : QStringLiteral("notice ")) + f.text + u'\n';
    return s;
}

class JournalDay : public ::testing::TestWithParam<TestBackend> {
  protected:
    void SetUp() override {
        // key is declared before d, so the settings path is redirected before the day is opened
        // and restored only after d is destroyed.
        if (!d.open(GetParam())) GTEST_SKIP() << d.b.skipReason.toStdString();
    }
    KeyFile key;
    Day d;
};

TEST_P(JournalDay, UntouchedDayVerifiesClean) {
    d.record();
    const audit::VerifyReport r = d.verify();
    EXPECT_TRUE(r.clean()) << text(r).toStdString();
    EXPECT_EQ(r.findings.size(), 0) << text(r).toStdString();
    // Ten halves plus the reversal.
    EXPECT_EQ(r.entries, 11);
    EXPECT_EQ(r.seals, 3);  // #4, #8 and the end of the run at #11
    // Without the station's key nothing can vouch for the seals.
    audit::VerifyOptions o;
    o.day = d.f->day();
    // A key of the right length that is not the station's cannot vouch for any seal, so the report
    // is not clean.
    o.trustedKeys = {QByteArray(32, 'k')};
    EXPECT_FALSE(audit::verifyJournal(d.db(), o).clean());
}

struct Tamper {
    const char* name;
    std::function<void(Day&)> change;
    QString named;  // words of the finding that names it
    // False marks a notice: the finding must appear, yet the report stays clean.
    bool fault = true;
    int otherBuildFrom = 99;
};

TEST_P(JournalDay, EachTamperingIsNamed) {
    const QList<Tamper> table = {
        {"weight changed by SQL",
         [](Day& d) {
             // Animal 1's half A goes from 121.5 to 140 kg in the carcass row while the journal
             // still holds 121.5.
             d.sql(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO1 = 140 WHERE "
                                  "ID_CARCACA_PESAGEM = :ID"),
                   {{QStringLiteral("ID"), d.carcass(1)}});
         },
         QStringLiteral("half A changed after recording: journal 121.500 kg, carcass row 140.000 "
                        "kg")},
        {"journal entry deleted",
         [](Day& d) {
             d.sql(QStringLiteral("DELETE FROM KORVA_PEC.DIARIO_PESAGEM WHERE NUMERO = 3"));
         },
         QStringLiteral("FIXTURE #3: entry removed")},
        {"two entries swapped",
         [](Day& d) {
             // The swap goes through -1 so that the two rows never share a number.
             for (const char* s : {"UPDATE KORVA_PEC.DIARIO_PESAGEM SET NUMERO = -1 WHERE NUMERO "
                                   "= 5",
                                   "UPDATE KORVA_PEC.DIARIO_PESAGEM SET NUMERO = 5 WHERE NUMERO = "
                                   "6",
                                   "UPDATE KORVA_PEC.DIARIO_PESAGEM SET NUMERO = 6 WHERE NUMERO = "
                                   "-1"})
                 d.sql(QLatin1String(s));
         },
         QStringLiteral("out of order (it was written after #6)")},
        {"entry edited and its hash recomputed",
         [](Day& d) {
             // Entry #3 is edited and its own hash recomputed, and the carcass row is matched to
             // it, so the only trace left is that #4's stored previous hash no longer matches #3.
             JournalEntry e = *WeighingJournal::read(d.db(), kStation, 3);
             e.net = 150;
             d.rewrite(e, e.previousHash);
             d.sql(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO1 = 150 WHERE "
                                  "ID_CARCACA_PESAGEM = :ID"),
                   {{QStringLiteral("ID"), d.carcass(1)}});
         },
         QStringLiteral("FIXTURE #4 (lot %1, sequence %2, half B): does not follow #3")},
        {"the chain rewritten after an edited entry",
         [](Day& d) {
             JournalEntry e = *WeighingJournal::read(d.db(), kStation, 3);
             e.net = 150;
             QString previous = e.previousHash;
             // Entries #3 to #11 are rewritten so that each follows the edited one; the chain
             // holds again, and only the signed seal at #4 shows the change.
             for (qint64 n = 3; n <= 11; ++n) {
                 JournalEntry x = n == 3 ? e : *WeighingJournal::read(d.db(), kStation, n);
                 d.rewrite(x, previous);
                 // The new hash of the entry just written becomes the previous hash of the next.
                 previous = x.computeHash(previous);
             }
         },
         QStringLiteral("Seal of FIXTURE at #4: the journal no longer matches it")},
        {"tare changed by SQL",
         [](Day& d) {
             d.sql(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET TARA = 4 WHERE "
                                  "ID_CARCACA_PESAGEM = :ID"),
                   {{QStringLiteral("ID"), d.carcass(0)}});
         },
         QStringLiteral("changed after recording: journal 2.500 kg, carcass row 4.000 kg")},
        {"another build of the library", [](Day&) {},
         QStringLiteral("2 entries written by software 0.1.0 · bbbbbbbb, not an approved build"),
         true, 4},
        {"seal changed",
         [](Day& d) {
             // Seal #8's hash is replaced by 64 'f' characters, so its signature no longer matches
             // it.
             d.sql(QStringLiteral("UPDATE KORVA_PEC.DIARIO_PESAGEM_SELO SET HASH = :H WHERE "
                                  "NUMERO = 8"),
                   {{QStringLiteral("H"), QString(64, u'f')}});
         },
         QStringLiteral("Seal of FIXTURE at #8: the signature does not verify")},
        {"seals removed",
         [](Day& d) {
             // Keeping only the seal at #4 leaves entries #5 to #11 with no seal.
             d.sql(QStringLiteral("DELETE FROM KORVA_PEC.DIARIO_PESAGEM_SELO WHERE NUMERO > 4"));
         },
         QStringLiteral("FIXTURE #5 to #11: not sealed")},
        {"half recorded without the journal",
         [](Day& d) {
             // A half weighed through the fixture alone has a carcass row but no journal entry.
             d.f->animal(d.lot,
                         plantdb::AnimalSpec().weighA(99, QDateTime(d.f->day(), QTime(9, 0))));
         },
         QStringLiteral("Recorded half with no journal entry")},
        {"species group tare changed",
         [](Day& d) { d.sql(QStringLiteral("UPDATE KORVA_PEC.TARA_GRUPO_ESPECIE SET TARA = 7")); },
         QStringLiteral("KORVA_PEC.TARA_GRUPO_ESPECIE 1 TARA"), false},
        {"logged parameter event changed afterwards",
         [](Day& d) {
             // The change is logged as an event and chained with the station key; editing the
             // event afterwards must then be detected.
             d.sql(QStringLiteral("UPDATE KORVA_PEC.ESPECIE_GADO SET PESO_MINIMO = 30"));
             WeighingJournal::chainParameterEvents(d.db(), audit::StationKey::load());
             d.sql(QStringLiteral("UPDATE KORVA_PEC.EVENTO_PARAMETRO SET VALOR_NOVO = '3'"));
         },
         QStringLiteral("Parameter event 1 changed after it was logged")},
    };
    for (const Tamper& t : table) {
        SCOPED_TRACE(t.name);
        // Each row gets its own database and day, so no two tamperings are seen together.
        Day day;
        ASSERT_TRUE(day.open(GetParam()));
        day.record(kOtherBuild, t.otherBuildFrom);
        t.change(day);
        const audit::VerifyReport r = day.verify();
        const QString out = text(r);
        QString named = t.named;
        if (named.contains(QLatin1String("%1")))
            named = named.arg(day.lot.number).arg(day.animals.at(1).sequence);
        EXPECT_TRUE(out.contains(named)) << out.toStdString();
        // A fault row must leave the report unclean; a notice row must leave it clean.
        EXPECT_EQ(r.clean(), !t.fault) << out.toStdString();
    }
}

TEST_P(JournalDay, ParameterChangesLoggedByTriggersAndLinked) {
    d.sql(QStringLiteral("UPDATE KORVA_PEC.TARA_GRUPO_ESPECIE SET TARA = 7"));
    d.sql(
        QStringLiteral("UPDATE KORVA_PEC.ESPECIE_GADO SET PESO_MINIMO = 45 WHERE "
                       "ID_ESPECIE_GADO = 1"));
    d.sql(QStringLiteral("UPDATE KORVA_PCP.PARAMETRO_BALANCA_ITEM SET INTERVALO_PESO = 5"));
    // The fixture's factor call must produce the K event of 1.5 checked below.
    d.f->weighingFactor(QStringLiteral("G"), 2, 1.5);
    // Untouched columns and unwatched tables leave nothing.
    d.sql(QStringLiteral("UPDATE KORVA_PEC.ESPECIE_GADO SET DESCRICAO = 'X'"));
    d.sql(QStringLiteral("UPDATE KORVA_PEC.TARA_GRUPO_ESPECIE SET TARA = 7"));

    const QList<audit::ParameterEvent> events = WeighingJournal::events(d.db());
    QStringList seen;
    for (const audit::ParameterEvent& e : events) {
        EXPECT_FALSE(e.sealed);
        EXPECT_TRUE(e.time.isValid());
        // The user who made the change is checked only on PostgreSQL.
        if (d.b.isPostgres()) {
            EXPECT_FALSE(e.user.isEmpty());
        }
        // The new value is printed as a number, so a stored "7" and 7.0 both appear as 7.
        seen << e.table + u' ' + e.column + u' ' + QString::number(e.newValue.toDouble());
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("KORVA_PEC.TARA_GRUPO_ESPECIE TARA 7")))
        << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("KORVA_PEC.ESPECIE_GADO PESO_MINIMO 45")))
        << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA_ITEM INTERVALO_PESO 5")))
        << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("KORVA_PEC.PARAMETRO_PESAGEM K 1.5")))
        << seen.join(u'|').toStdString();
    EXPECT_FALSE(seen.join(u'|').contains(QLatin1String("DESCRICAO")));
    EXPECT_EQ(WeighingJournal::eventCount(d.db()), events.size());

    const audit::StationKey key = audit::StationKey::loadOrCreate();
    // The first chaining seals every logged event; the second finds none left to seal and returns
    // 0.
    EXPECT_EQ(WeighingJournal::chainParameterEvents(d.db(), key), events.size());
    EXPECT_EQ(WeighingJournal::chainParameterEvents(d.db(), key), 0);
    for (const audit::ParameterEvent& e : WeighingJournal::events(d.db())) EXPECT_TRUE(e.sealed);
}

#ifdef PESAGEM_EXECUTABLE
// What an inspector runs: `pesagem audit verify` on the plant file, clean and then tampered.
TEST(InspectorsCommand, VerifiesTheDayAndListsTheEvents) {
    KeyFile key;
    Day d;
    ASSERT_TRUE(d.open(TestBackend::Sqlite));
    d.record();
    // The tare change shows only as a notice, so the first run must still exit with 0.
    d.sql(QStringLiteral("UPDATE KORVA_PEC.TARA_GRUPO_ESPECIE SET TARA = 7"));
    const QStringList verify{
        QStringLiteral("audit"),        QStringLiteral("verify"),
        QStringLiteral("--db"),         d.b.dir.filePath(QStringLiteral("plant.db")),
        QStringLiteral("--date"),       d.f->day().toString(Qt::ISODate),
        QStringLiteral("--software"),   audit::SoftwareId::current().hex(),
        QStringLiteral("--public-key"), audit::StationKey::load().publicKeyHex()};
    const QString program = QStringLiteral(PESAGEM_EXECUTABLE);
    // Each run of the executable may take up to 60000 ms.
    ChildRun run = runChild(program, verify, {}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(
        run.output.contains(QLatin1String("11 entries in 1 chains, 3 seals: everything "
                                          "holds")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("notice  Parameter event 1:")));

    // Every half A of the five animals changes, so the second run expects exit code 1 and 5
    // faults.
    d.sql(QStringLiteral("UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO1 = PESO1 + 1"));
    run = runChild(program, verify, {}, 60000);
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("FAULT   Weight of lot")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String(": 5 faults"))) << run.output.toStdString();

    run = runChild(program,
                   {QStringLiteral("audit"), QStringLiteral("events"), QStringLiteral("--db"),
                    d.b.dir.filePath(QStringLiteral("plant.db"))},
                   {}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("KORVA_PEC.TARA_GRUPO_ESPECIE")));
    EXPECT_TRUE(run.output.contains(QLatin1String("event counter: ")));
}
#endif

// Every JournalDay test runs once for each engine listed in TEST_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, JournalDay, TEST_BACKENDS);

}  // namespace
