#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <utility>

namespace db {
class Database;
}

namespace plantdb {

// Reference rows every plant database gets from the fixture (same ids everywhere).
namespace ref {
// Species (KORVA_PEC.ESPECIE_GADO); all but kBufalo are in species group 1.
constexpr int kBoi = 1, kVaca = 2, kNovilha = 3, kNovilho = 4, kBufalo = 5;
// Typifications (KORVA_PEC.TIPIFICACAO_GADO).
constexpr int kTipNormal = 1, kTipExportacao = 2, kTipGraxaria = 3, kTipDif = 4;
// Carcass typifications, qualities, destinations, slaughter nomenclatures.
constexpr int kCarcacaMachoInteiro = 1, kCarcacaMachoCastrado = 2, kCarcacaFemea = 3;
constexpr int kQualidadeUniforme = 1, kQualidadeEscassa = 2, kQualidadeExcessiva = 3;
constexpr int kDestinoMercadoInterno = 1, kDestinoUniaoEuropeia = 2, kDestinoChina = 3;
constexpr int kNomenclaturaBoiCastrado = 1, kNomenclaturaBoiInteiro = 2, kNomenclaturaVaca = 3,
              kNomenclaturaNovilha = 4;
// Scale models (KORVA_PCP.BALANCA).
constexpr int kBalancaGenerica = 1, kBalancaTruTest = 2;
// Label layouts (KORVA_VEN.LAYOUT_EXP) written by Fixture::labelLayouts().
constexpr int kLayoutAbateZpl = 1, kLayoutClassificacao = 2, kLayoutCampos = 3;
}  // namespace ref

// A station's scale (one header and its default item).
struct StationSpec {
    QString name;
    enum Kind { Tcp, Serial, TruTest } kind = Tcp;
    QString host = QStringLiteral("127.0.0.1");
    int port = 4001;  // TCP port of the scale
    QString serialPort = QStringLiteral("/dev/ttyUSB0");
    QString printer1;  // label printer ports (file or device names)
    QString printer2;
    bool dif = false;  // terminal used for DIF weighing
    bool withItem = true;

    static StationSpec tcp(const QString& name, int port = 4001) {
        StationSpec s;
        s.name = name;
        s.port = port;
        return s;
    }
    static StationSpec serial(const QString& name, const QString& device, Kind kind = Serial) {
        StationSpec s;
        s.name = name;
        s.kind = kind;
        s.serialPort = device;
        return s;
    }
    StationSpec& printers(const QString& first, const QString& second = QString()) {
        printer1 = first;
        printer2 = second;
        return *this;
    }
    StationSpec& difTerminal() {
        dif = true;
        return *this;
    }
    StationSpec& headerOnly() {
        withItem = false;
        return *this;
    }
};

struct LotSpec {
    QList<int> pens = {10};  // head count of each pen
    int owner = 0;           // KORVA_VEN.ENTIDADE id; 0: the fixture's first owner
    int assessor = 0;        // ID_ENTIDADE_ACESSOR of the purchase order; 0: none
    int line = 0;            // 0: the company's first production line
    int destination = ref::kDestinoMercadoInterno;
    bool closed = false;  // DATA_ENCERRAMENTO set

    LotSpec& withPens(const QList<int>& heads) {
        pens = heads;
        return *this;
    }
    LotSpec& ownedBy(int entity) {
        owner = entity;
        return *this;
    }
    LotSpec& assessedBy(int entity) {
        assessor = entity;
        return *this;
    }
    LotSpec& onLine(int productionLine) {
        line = productionLine;
        return *this;
    }
    LotSpec& closedLot() {
        closed = true;
        return *this;
    }
};

struct LotIds {
    qint64 lot = 0;
    qint64 order = 0;
    int sequence = 0;   // SEQUENCIA of the lot in its day
    qint64 number = 0;  // NUMERO_LOTE
};

// One animal. A half is weighed when its weight is given; the weighing row then holds it.
struct AnimalSpec {
    bool classified = true;
    bool halfBClassified = true;  // CLASSIFICADO_BANDA_B (per-half declassification)
    bool dif = false;             // CLASSIFICADO_DIF
    bool difB = false;            // CLASSIFICADO_DIF_BANDA_B
    int species = ref::kBoi;
    QString sex;  // empty: the species' sex
    int typification = ref::kTipNormal;
    int typificationB = 0;  // 0: as half A
    int quality = ref::kQualidadeUniforme;
    int qualityB = 0;     // 0: as half A
    int destination = 0;  // PROCEDENCIA_FINAL; 0: none (the lot's destination applies)
    int nomenclature = ref::kNomenclaturaBoiCastrado;  // 0: none
    std::optional<QDateTime> classifiedAt;  // default: the fixture's clock, advanced per animal
    std::optional<QDateTime> classifiedBAt;
    std::optional<double> weightA;
    std::optional<double> weightB;
    std::optional<QDateTime> weighedAAt;  // default: classification time + 10 minutes
    std::optional<QDateTime> weighedBAt;  // default: half A's time + 20 seconds
    QString badge;                        // CRACHA; default: sequence as four digits + "1"

    AnimalSpec& notClassified() {
        classified = false;
        return *this;
    }
    AnimalSpec& halfBNotClassified() {
        halfBClassified = false;
        return *this;
    }
    AnimalSpec& difInspection() {
        dif = difB = true;
        typification = ref::kTipDif;
        return *this;
    }
    AnimalSpec& ofSpecies(int id, const QString& sexCode = QString()) {
        species = id;
        sex = sexCode;
        return *this;
    }
    AnimalSpec& typified(int halfA, int halfB = 0) {
        typification = halfA;
        typificationB = halfB;
        return *this;
    }
    AnimalSpec& classifiedOn(const QDateTime& at, const std::optional<QDateTime>& halfBAt = {}) {
        classifiedAt = at;
        classifiedBAt = halfBAt;
        return *this;
    }
    AnimalSpec& weighA(double kg, const std::optional<QDateTime>& at = {}) {
        weightA = kg;
        weighedAAt = at;
        return *this;
    }
    AnimalSpec& weighB(double kg, const std::optional<QDateTime>& at = {}) {
        weightB = kg;
        weighedBAt = at;
        return *this;
    }
    AnimalSpec& badgeCode(const QString& code) {
        badge = code;
        return *this;
    }
};

struct AnimalIds {
    qint64 record = 0;   // ID_REGISTRO_ABATE
    qint64 carcass = 0;  // ID_CARCACA_PESAGEM, 0 when no half is weighed
    int sequence = 0;    // SEQUENCIA_ABATE
};

// Writes plant rows for tests and the demo generator in a few readable lines:
//   plantdb::Fixture f(db);                 // schema when missing, company 1, reference rows
//   f.station(StationSpec::tcp("PC01", 4123));
//   auto lot = f.lot(LotSpec().withPens({3, 2}));
//   f.animal(lot);                               // classified, nothing weighed
//   f.animal(lot, AnimalSpec().weighA(131.5));   // half A weighed, B in the queue
// The slaughter day is today unless set with setDay(). Identifiers follow the largest one
// already stored, so a fixture can add to a seeded file.
class Fixture {
  public:
    explicit Fixture(db::Database& db, int company = 1);

    db::Database& database() const { return m_db; }
    int company() const { return m_company; }
    QDate day() const { return m_day; }
    void setDay(const QDate& day);
    QDateTime clock() const { return m_clock; }
    void setClock(const QDateTime& t) { m_clock = t; }
    void setClockStep(int seconds) { m_clockStep = seconds; }

    // Company with its parameters, production lines, weight classes and tares (idempotent).
    void ensureCompany(int code, const QString& name = QString());
    // Sets one column of the company's KORVA_PEC.PARAMETROS row.
    void setParameter(const QString& column, const QVariant& value);

    qint64 owner(const QString& name, const QString& kind = QStringLiteral("P"));
    qint64 station(const StationSpec& want);
    LotIds lot(const LotSpec& want = LotSpec());
    AnimalIds animal(const LotIds& lot, const AnimalSpec& want = AnimalSpec());

    // Weight class of a carcass total for a species of this company (0 when none covers it).
    qint64 weightClass(int species, double total) const;
    QList<qint64> lineIds() const { return m_lines; }
    QList<qint64> ownerIds() const { return m_owners; }

    // Label layouts (ZPL slaughter label, classification pieces, field layout) and the
    // company's label parameters pointing at them; printer ports are file names.
    void labelLayouts(const QString& slaughterLabelPort);
    // The ECOTRACE integration row and its resources at baseUrl (a loopback address).
    void ecotrace(const QString& baseUrl, const QString& user);
    // A general weight-deduction row (KORVA_PEC.PARAMETRO_PESAGEM).
    void weighingFactor(const QString& type, int factor, double k = 1.0, double male = 0,
                        double female = 0);

  private:
    qint64 nextId(const QString& table, const QString& column);
    void exec(const QString& sql, const QHash<QString, QVariant>& values = {});
    void ensureReference();
    void loadCompany();

    // The named values of a statement written for every animal, kept from one animal to the
    // next: the names are hashed once and later rows only replace the values. Names are
    // written in capitals, as the statements' placeholders are bound.
    class RowValues {
      public:
        const QHash<QString, QVariant>& operator()(
            std::initializer_list<std::pair<QString, QVariant>> row);

      private:
        QHash<QString, QVariant> m_values;
        QStringList m_names;       // the names in the order the row gives them
        QList<qsizetype> m_slots;  // for each entry of m_values, in its order, the row's index
    };

    db::Database& m_db;
    int m_company;
    QDate m_day;
    QDateTime m_dayStart;  // the day's midnight, as DATA_ABATE holds it
    QDateTime m_clock;
    int m_clockStep = 30;
    int m_nextSequence = 0;  // last SEQUENCIA_ABATE of the day
    int m_nextLotSequence = 0;
    QHash<QString, qint64> m_ids;    // next free id per table and column
    QHash<qint64, int> m_lotHalves;  // halves weighed so far per lot
    QList<qint64> m_lines;
    QList<qint64> m_owners;
    struct Range {
        qint64 id;
        int species;
        double from;
        double to;
    };
    QList<Range> m_classes;
    RowValues m_carcassRow;
    RowValues m_recordRow;
};

}  // namespace plantdb
