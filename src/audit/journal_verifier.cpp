/*
 * Checks a day's weighing journal against itself, its signed seals and the day's carcass rows, and
 * collects faults and notices into a VerifyReport. verifyJournal runs a Verifier whose run() first
 * loads the day's entries grouped by stream, plus the whole parameter stream, each sorted by
 * number. It then checks, in order: each stream's hash chain and numbering, the seals over each
 * stream, the software that wrote the entries, carcass weights and tares against the journal, and
 * the parameter events. Every check reads what loadStreams() filled, so it must come first.
 * Findings only accumulate; no check stops the run.
 */
#include "audit/journal_verifier.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>

#include "audit/software_id.h"
#include "audit/station_key.h"
#include "audit/weighing_journal.h"
#include "platform/db/database.h"

namespace audit {

namespace {

using Row = QList<db::Value>;

// Half 2 is B; any other value, 1 included, shows as A.
QString halfName(int half) {
    return half == 2 ? QStringLiteral("B") : QStringLiteral("A");
}

// Names an entry by stream and position. Only non-parameter entries add lot, sequence and half.
QString describe(const JournalEntry& e) {
    QString s = QStringLiteral("%1 #%2").arg(e.stream).arg(e.number);
    if (e.kind != JournalEntry::Kind::Parameter)
        s += QStringLiteral(" (lot %1, sequence %2, half %3)")
                 .arg(e.lotNumber)
                 .arg(e.sequence)
                 .arg(halfName(e.half));
    return s;
}

QString kg(double v) {
    return QString::number(v, 'f', 3) + QStringLiteral(" kg");
}

// Weights agree within half a gram: 12.3451 and 12.3455 agree, while 12.345 and 12.346 differ.
bool differs(double a, double b) {
    return std::fabs(a - b) > 0.0005;
}

// Holds one run's options, report and loaded streams. m_streams maps a stream name to its entries
// sorted by number. Later checks keep pointers into those lists, so the lists must not change
// after loadStreams().
class Verifier {
  public:
    Verifier(db::Database& db, const VerifyOptions& o) : m_db(db), m_o(o) {}

    VerifyReport run() {
        loadStreams();
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it) checkChain(it.key());
        checkSeals();
        checkSoftware();
        checkCarcassRows();
        checkEvents();
        // Counted after an empty parameter stream has been dropped.
        m_report.streams = static_cast<int>(m_streams.size());
        return m_report;
    }

  private:
    // A fault makes the report unclean, while a notice is only information.
    void fault(const QString& text) { m_report.findings.append({true, text}); }
    void notice(const QString& text) { m_report.findings.append({false, text}); }

    db::ResultSet q(const QString& sql, const db::NamedValues& v = {}) {
        return m_db.execute(sql, v);
    }

    void loadStreams() {
        // DATA_ABATE is compared with the day at midnight.
        const QDateTime dia(m_o.day, QTime(0, 0));
        QString where = QStringLiteral("DATA_ABATE = :DIA");
        db::NamedValues v{{QStringLiteral("DIA"), dia}};
        // With a station given, only the day's entries of the stream named after it are read.
        if (!m_o.station.isEmpty()) {
            where += QStringLiteral(" AND FLUXO = :FLUXO");
            v.insert(QStringLiteral("FLUXO"), m_o.station);
        }
        for (const JournalEntry& e : WeighingJournal::entries(m_db, where, v))
            m_streams[e.stream].append(e);
        // The parameter changes' stream is read whole: it is small and has no day.
        m_streams[WeighingJournal::kParameters] =
            WeighingJournal::entries(m_db, QStringLiteral("FLUXO = :FLUXO"),
                                     {{QStringLiteral("FLUXO"), WeighingJournal::kParameters}});
        // An empty parameter stream is removed, so it is neither checked nor counted.
        if (m_streams.value(WeighingJournal::kParameters).isEmpty())
            m_streams.remove(WeighingJournal::kParameters);
        for (auto& list : m_streams) {
            // Sorting by number lets the chain and seal checks walk each stream in written order
            // and take its first and last positions.
            std::sort(list.begin(), list.end(), [](const JournalEntry& a, const JournalEntry& b) {
                return a.number < b.number;
            });
            m_report.entries += list.size();
        }
    }

    // The entry of a stream at a position outside the day, if it is there.
    std::optional<JournalEntry> entryAt(const QString& stream, qint64 number) {
        return WeighingJournal::read(m_db, stream, number);
    }

    // Walks one stream in number order and reports content changes, gaps in the numbering and
    // links that point elsewhere. The entries just before and just after the day are read to check
    // the day's edges.
    void checkChain(const QString& stream) {
        QList<JournalEntry>& list = m_streams[stream];
        if (list.isEmpty()) return;
        QHash<QString, qint64> byHash;
        // Maps each of the day's hashes to its entry's number. This tells an entry moved within
        // the day apart from one inserted.
        for (const JournalEntry& e : std::as_const(list)) byHash.insert(e.hash, e.number);
        // What comes before the day's first entry.
        const qint64 first = list.first().number;
        QString previous = WeighingJournal::kGenesis;
        qint64 previousNumber = 0;
        // Entry #1 must follow the genesis value, and a later first entry must follow the stored
        // entry just before it.
        if (first > 1) {
            if (const auto p = entryAt(stream, first - 1)) {
                previous = p->hash;
                previousNumber = p->number;
            } else {
                fault(QStringLiteral("%1 #%2: entry removed (the day's first entry is #%3)")
                          .arg(stream)
                          .arg(first - 1)
                          .arg(first));
                // With the predecessor gone its hash is unknown, so clearing previous skips the
                // first entry's link check. previousNumber stays 0, so no gap is reported for it
                // again.
                previous.clear();
            }
        }
        for (const JournalEntry& e : std::as_const(list)) {
            // The hash is recomputed from the entry's own stored previous hash. A mismatch means
            // its content was edited, not that its link broke.
            if (e.computeHash(e.previousHash) != e.hash)
                fault(describe(e) +
                      QStringLiteral(": entry changed after it was written (its hash does not "
                                     "match its content)"));
            // A jump in numbers is a removal: after #4, entry #6 reports #5 removed and #9 reports
            // #5 to #8. The link check is skipped then, since the missing entry's hash is unknown.
            if (previousNumber && e.number > previousNumber + 1) {
                fault(e.number == previousNumber + 2
                          ? QStringLiteral("%1 #%2: entry removed").arg(stream).arg(e.number - 1)
                          : QStringLiteral("%1 #%2 to #%3: entries removed")
                                .arg(stream)
                                .arg(previousNumber + 1)
                                .arg(e.number - 1));
            } else if (!previous.isEmpty() && e.previousHash != previous) {
                // If the stored previous hash belongs to another of the day's entries, that
                // entry's number shows the order was changed. A hash found nowhere points to an
                // inserted entry or a rewritten predecessor.
                const qint64 follows = byHash.value(e.previousHash, 0);
                if (follows && follows != e.number - 1)
                    fault(describe(e) +
                          QStringLiteral(": out of order (it was written after #%1): entries "
                                         "swapped or moved")
                              .arg(follows));
                else
                    fault(describe(e) +
                          QStringLiteral(": does not follow #%1 (an entry inserted, or #%1 "
                                         "rewritten with its hash recomputed)")
                              .arg(e.number - 1));
            }
            // The next entry is checked against this entry's stored hash, even when this entry was
            // found changed.
            previous = e.hash;
            previousNumber = e.number;
        }
        // An entry after the day's last one must follow it.
        const db::ResultSet next =
            q(QStringLiteral("SELECT MIN(NUMERO) FROM KORVA_PEC.DIARIO_PESAGEM WHERE FLUXO = "
                             ":FLUXO AND NUMERO > :NUMERO"),
              {{QStringLiteral("FLUXO"), stream}, {QStringLiteral("NUMERO"), list.last().number}});
        // Only a next stored entry more than one number past the day's last counts as a removal at
        // the day's end. The parameter stream was read whole, so it is exempt.
        const qint64 after = db::valueToInt(next.rows.value(0).value(0));
        if (after > list.last().number + 1 && stream != WeighingJournal::kParameters)
            fault(QStringLiteral("%1 #%2 to #%3: entries removed")
                      .arg(stream)
                      .arg(list.last().number + 1)
                      .arg(after - 1));
    }

    // Verifies the seals over each stream's loaded entries, plus the first seal at or after its
    // last entry. It tracks the highest validly sealed number and reports everything above it as
    // unsealed.
    void checkSeals() {
        QList<QByteArray> trusted = m_o.trustedKeys;
        // Without keys in the options, only the station's own key is trusted. With no key at all,
        // signatures are still verified but no signer is refused.
        if (trusted.isEmpty()) {
            const StationKey own = StationKey::load();
            if (own.valid()) trusted.append(own.publicKey());
        }
        if (trusted.isEmpty())
            fault(QStringLiteral("No public key to check the seals against (--public-key)"));
        for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it) {
            const QList<JournalEntry>& list = it.value();
            if (list.isEmpty()) continue;
            QHash<qint64, const JournalEntry*> at;
            // Pointers into m_streams, which stays unchanged during this check.
            for (const JournalEntry& e : list) at.insert(e.number, &e);
            const qint64 from = list.first().number, to = list.last().number;
            // The seals over the day and the first one after it, which covers the day's tail.
            const db::ResultSet rs = q(
                QStringLiteral("SELECT FLUXO, NUMERO, HASH, DATA_SELO, CHAVE_PUBLICA, ASSINATURA, "
                               "SOFTWARE FROM KORVA_PEC.DIARIO_PESAGEM_SELO WHERE FLUXO = :FLUXO "
                               "AND NUMERO >= :DE AND NUMERO <= (SELECT COALESCE(MIN(NUMERO), "
                               ":ATE) FROM KORVA_PEC.DIARIO_PESAGEM_SELO WHERE FLUXO = :FLUXO AND "
                               "NUMERO >= :ATE) ORDER BY NUMERO"),
                {{QStringLiteral("FLUXO"), it.key()},
                 {QStringLiteral("DE"), from},
                 {QStringLiteral("ATE"), to}});
            // Starts below the day, so with no valid seal the whole day is reported unsealed.
            qint64 sealedTo = from - 1;
            for (const Row& r : rs.rows) {
                JournalSeal s;
                s.stream = db::valueToString(r.value(0));
                s.number = db::valueToInt(r.value(1));
                s.hash = db::valueToString(r.value(2));
                s.time = db::valueToDateTime(r.value(3));
                // Public keys and signatures are stored as hex text.
                s.publicKey = QByteArray::fromHex(db::valueToString(r.value(4)).toLatin1());
                s.signature = QByteArray::fromHex(db::valueToString(r.value(5)).toLatin1());
                s.software = db::valueToString(r.value(6));
                ++m_report.seals;
                const QString name =
                    QStringLiteral("Seal of %1 at #%2").arg(s.stream).arg(s.number);
                // The signature is verified against the key the seal itself carries; only after
                // that is the key checked against the trusted ones.
                if (!StationKey::verify(s.publicKey, s.message(), s.signature)) {
                    fault(name + QStringLiteral(": the signature does not verify (the seal was "
                                                "changed)"));
                    continue;
                }
                if (!trusted.isEmpty() && !trusted.contains(s.publicKey)) {
                    fault(name + QStringLiteral(": signed by a key that is not trusted (%1)")
                                     .arg(QString::fromLatin1(s.publicKey.toHex().left(16))));
                    continue;
                }
                std::optional<JournalEntry> other;
                const JournalEntry* sealed = at.value(s.number, nullptr);
                // A seal past the day's last entry covers an entry outside the loaded list, so
                // that entry is read from the journal.
                if (!sealed && (other = entryAt(s.stream, s.number))) sealed = &*other;
                if (!sealed) {
                    fault(name + QStringLiteral(": the sealed entry is gone"));
                    continue;
                }
                // A matching hash vouches for the chain up to the sealed entry, since each hash is
                // computed over its predecessor's hash.
                if (sealed->hash != s.hash) {
                    fault(name + QStringLiteral(": the journal no longer matches it (the chain "
                                                "up to #%1 was rewritten)")
                                     .arg(s.number));
                    continue;
                }
                sealedTo = std::max(sealedTo, s.number);
            }
            // Every run ends with a seal: a tail without one is a run still going on, one that
            // ended without its seal, or seals taken away; nothing vouches for it.
            if (sealedTo < to)
                fault(QStringLiteral("%1 #%2 to #%3: not sealed (a run not ended, or its seals "
                                     "removed)")
                          .arg(it.key())
                          .arg(std::max(sealedTo + 1, from))
                          .arg(to));
        }
    }

    // For each non-approved software string, reports how many entries it wrote and the first of
    // them. Does nothing when no approved builds are given.
    void checkSoftware() {
        if (m_o.approvedSoftware.isEmpty()) return;
        struct Use {
            qint64 count = 0;
            QString first;
        };
        // A build is its checksum; the version is only shown.
        auto checksum = [](const QString& id) { return id.section(u'/', -1).trimmed().toLower(); };
        QSet<QString> approved;
        // Only the text after the last slash counts, trimmed and lower-cased, so "2.1/ABCD" and
        // "3.0/abcd " are the same build.
        for (const QString& a : m_o.approvedSoftware) approved.insert(checksum(a));
        // Keyed by the raw stored string, so the faults come out sorted by it.
        QMap<QString, Use> others;
        for (const auto& list : std::as_const(m_streams))
            for (const JournalEntry& e : list)
                if (!approved.contains(checksum(e.software))) {
                    Use& u = others[e.software];
                    // The post-increment records the first entry of a build while its count goes
                    // from 0 to 1.
                    if (u.count++ == 0) u.first = describe(e);
                }
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            fault(QStringLiteral("%1 entr%2 written by software %3, not an approved build (%4); "
                                 "first: %5")
                      .arg(it->count)
                      .arg(it->count == 1 ? QStringLiteral("y") : QStringLiteral("ies"),
                           SoftwareId::shownFromStored(it.key()),
                           SoftwareId::shownFromStored(m_o.approvedSoftware.first()), it->first));
    }

    // Compares each carcass row of the day with the journal. The tare is checked against the entry
    // that first recorded the carcass, and each half's weight against that half's newest entry.
    // Then, the other way round, halves the journal says were recorded are checked for a row.
    void checkCarcassRows() {
        // The newest entry of each half, and the one that created its carcass row.
        struct Half {
            const JournalEntry* last = nullptr;
            const JournalEntry* firstRecording = nullptr;
        };
        // Half 1 of carcass 7 keys 29 and half 2 keys 30; the factor 4 keeps the keys of different
        // carcasses apart.
        QHash<qint64, Half> halves;  // carcass id * 4 + half
        QList<const JournalEntry*> ordered;
        for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it)
            if (it.key() != WeighingJournal::kParameters)
                for (const JournalEntry& e : it.value()) ordered.append(&e);
        // The stable sort keeps entries with equal times in stream-name then number order, so
        // "newest" means the one met last.
        std::stable_sort(
            ordered.begin(), ordered.end(),
            [](const JournalEntry* a, const JournalEntry* b) { return a->time < b->time; });
        QHash<qint64, const JournalEntry*> created;
        for (const JournalEntry* e : std::as_const(ordered)) {
            halves[e->carcassId * 4 + e->half].last = e;
            // Holds the earliest recording of each carcass, whichever half it was; the row's tare
            // must still equal its tare.
            if (e->kind == JournalEntry::Kind::Recording && !created.contains(e->carcassId))
                created.insert(e->carcassId, e);
        }
        // The time of the earliest journal entry other than type 'M'. Halves stamped before it are
        // not expected to have entries.
        const db::ResultSet start = q(QStringLiteral(
            "SELECT MIN(DATA_REGISTRO) FROM KORVA_PEC.DIARIO_PESAGEM WHERE TIPO <> 'M'"));
        const QDateTime since = db::valueToDateTime(start.rows.value(0).value(0));
        const db::ResultSet rows = q(
            QStringLiteral("SELECT c.ID_CARCACA_PESAGEM, c.PESO1, c.PESO2, c.TARA, "
                           "r.DATA_PESAGEM_BANDA_A, r.DATA_PESAGEM_BANDA_B, l.NUMERO_LOTE, "
                           "r.SEQUENCIA_ABATE, c.NOME_TERMINAL FROM KORVA_PEC.REGISTRO_ABATE r "
                           "JOIN KORVA_PEC.CARCACA_PESAGEM c ON c.ID_CARCACA_PESAGEM = "
                           "r.ID_CARCACA_PESAGEM JOIN KORVA_PEC.LOTE_ABATE l ON l.ID_LOTE_ABATE = "
                           "r.ID_LOTE_ABATE WHERE r.DATA_ABATE = :DIA"),
            {{QStringLiteral("DIA"), QDateTime(m_o.day, QTime(0, 0))}});
        QSet<qint64> seen;
        for (const Row& r : rows.rows) {
            const qint64 id = db::valueToInt(r.value(0));
            seen.insert(id);
            const QString who =
                QStringLiteral("lot %1, sequence %2")
                    .arg(db::valueToString(r.value(6)), db::valueToString(r.value(7)));
            // A null TARA is not compared.
            if (const JournalEntry* c = created.value(id, nullptr);
                c && !r.value(3).isNull() && differs(db::valueToDouble(r.value(3)), c->tare))
                fault(QStringLiteral("Tare of %1 changed after recording: journal %2, carcass "
                                     "row %3 (%4)")
                          .arg(who, kg(c->tare), kg(db::valueToDouble(r.value(3))), describe(*c)));
            for (int half = 1; half <= 2; ++half) {
                // PESO1 and PESO2 are columns 1 and 2 and their weighing dates columns 4 and 5,
                // hence half and 3 + half.
                const double peso = db::valueToDouble(r.value(half));
                const bool stamped = !r.value(3 + half).isNull();
                const JournalEntry* e = halves.value(id * 4 + half).last;
                const QString name = who + QStringLiteral(", half ") + halfName(half);
                if (!e) {
                    // A half with no entry is a fault only when it holds a positive weight stamped
                    // at or after the journal's start. With a station given, its row must also
                    // name that terminal.
                    if (stamped && peso > 0 && since.isValid() &&
                        db::valueToDateTime(r.value(3 + half)) >= since &&
                        (m_o.station.isEmpty() || db::valueToString(r.value(8)) == m_o.station))
                        fault(QStringLiteral("Recorded half with no journal entry: %1, %2")
                                  .arg(name, kg(peso)));
                    continue;
                }
                // A recorded half must still hold its journal net weight, and a reversed half must
                // hold no positive weight.
                if (e->kind == JournalEntry::Kind::Recording && differs(peso, e->net))
                    fault(QStringLiteral("Weight of %1 changed after recording: journal %2, "
                                         "carcass row %3 (%4)")
                              .arg(name, kg(e->net), kg(peso), describe(*e)));
                else if (e->kind == JournalEntry::Kind::Reversal && peso > 0)
                    fault(QStringLiteral("Weight of %1 present after its reversal: %2 (%3)")
                              .arg(name, kg(peso), describe(*e)));
            }
        }
        // A half whose newest entry is a recording must have its carcass among the day's rows.
        for (auto it = halves.cbegin(); it != halves.cend(); ++it) {
            const JournalEntry* e = it->last;
            if (e->kind == JournalEntry::Kind::Recording && !seen.contains(e->carcassId))
                fault(QStringLiteral("Weight of lot %1, sequence %2, half %3 gone from the "
                                     "carcass rows: journal %4 (%5)")
                          .arg(e->lotNumber)
                          .arg(e->sequence)
                          .arg(halfName(e->half), kg(e->net), describe(*e)));
        }
    }

    // Checks each logged parameter event against the event table, then lists events as notices.
    void checkEvents() {
        const auto it = m_streams.constFind(WeighingJournal::kParameters);
        qint64 chained = 0;
        if (it != m_streams.cend()) {
            QHash<qint64, QString> text;
            // Each event's journal text, keyed by id, is compared with the frames the entry
            // logged.
            for (const ParameterEvent& p : WeighingJournal::events(m_db))
                text.insert(p.id, p.journalText());
            for (const JournalEntry& e : it.value()) {
                // Ends as the highest event id the journal holds, which bounds the notices below.
                chained = std::max(chained, e.eventId);
                const auto t = text.constFind(e.eventId);
                if (t == text.cend())
                    fault(QStringLiteral("Parameter event %1 deleted after it was logged (%2)")
                              .arg(e.eventId)
                              .arg(describe(e)));
                else if (*t != e.frames.join(u'\n'))
                    fault(QStringLiteral("Parameter event %1 changed after it was logged (%2)")
                              .arg(e.eventId)
                              .arg(describe(e)));
            }
        }
        // Changes on the day, and those no station has linked into the journal yet.
        for (const ParameterEvent& p : WeighingJournal::events(m_db, m_o.day, chained))
            notice(QStringLiteral("Parameter event %1: %2").arg(p.id).arg(p.text()));
    }

    db::Database& m_db;
    // A reference, so the options must outlive the Verifier; verifyJournal uses it within one
    // call.
    const VerifyOptions& m_o;
    VerifyReport m_report;
    QMap<QString, QList<JournalEntry>> m_streams;
};

}  // namespace

// Clean means no finding is a fault; notices alone leave the report clean.
bool VerifyReport::clean() const {
    return faults() == 0;
}

qint64 VerifyReport::faults() const {
    return std::count_if(findings.cbegin(), findings.cend(),
                         [](const Finding& f) { return f.fault; });
}

// Runs every check once on a fresh Verifier and returns its report.
VerifyReport verifyJournal(db::Database& db, const VerifyOptions& options) {
    return Verifier(db, options).run();
}

}  // namespace audit
