/*
 * Seeds a plant database for tests and demos. The constructor creates the schema when the file is
 * not yet a plant database, then adds reference rows once and a company, and starts the day.
 * lot(), animal(), station(), owner() and the parameter setters then add rows. Ids come from
 * nextId, which reads each table's MAX once and then counts on in memory in m_ids. Per-day
 * sequence numbers are resumed from the database by setDay. m_owners, m_lines and m_classes are
 * cached lists that lot(), animal() and weightClass read, so ensureReference and loadCompany must
 * run before them. animal() needs the LotIds of a lot made earlier.
 */
#include "plantdb/fixture.h"

#include <QRegularExpression>

#include "plantdb/label_layouts.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/errors.h"

namespace plantdb {

namespace {

using Values = QHash<QString, QVariant>;

// One row of KORVA_PEC.ESPECIE_GADO. speciesSex also uses sex as the default sex for an animal of
// that species.
struct Species {
    int id;
    const char* name;
    // Written to ID_GRUPO_ESPECIE.
    int group;
    const char* sex;
    // Written to PESO_MINIMO.
    double minimum;
};
// Besides the species rows, this drives the classification rows of each new company: 5 species × 4
// classes = 20 rows.
constexpr Species kSpecies[] = {
    {ref::kBoi, "BOI", 1, "M", 40},         {ref::kVaca, "VACA", 1, "F", 35},
    {ref::kNovilha, "NOVILHA", 1, "F", 30}, {ref::kNovilho, "NOVILHO", 1, "M", 35},
    {ref::kBufalo, "BÚFALO", 2, "M", 40},
};

// Weight classes by carcass total (kg), the same for every species.
struct ClassRange {
    const char* name;
    double from;
    double to;
};
constexpr ClassRange kClasses[] = {
    {"ATÉ 12@", 0, 180},
    {"DE 12@ A 16@", 180.001, 240},
    {"DE 16@ A 20@", 240.001, 300},
    {"ACIMA DE 20@", 300.001, 99999},
};

// Seeded as producers (kind "P") on first use. lot() falls back to the lowest id among them.
const char* const kOwners[] = {
    "AGROPECUÁRIA SANTA LUZIA LTDA", "JOÃO BATISTA FERREIRA",    "FAZENDA BOA ESPERANÇA",
    "MARIA APARECIDA DOS SANTOS",    "PECUÁRIA RIO VERDE S/A",   "JOSÉ CARLOS MENDONÇA",
    "FAZENDA TRÊS IRMÃOS",           "ANTÔNIO ROBERTO SILVEIRA", "AGROPASTORIL CERRADO LTDA",
    "SEBASTIÃO PEREIRA LIMA",
};

// An id not in kSpecies falls back to "M".
QString speciesSex(int species) {
    for (const Species& s : kSpecies)
        if (s.id == species) return QString::fromLatin1(s.sex);
    return QStringLiteral("M");
}

db::NamedValues named(const Values& values) {
    // Names are written in capitals here: the values are passed on as they are, not hashed again
    // (a seeded day runs two or three statements of about 25 values per animal).
    bool upper = true;
    // Stops at the first key that changes when uppercased. An empty hash stays upper and is
    // returned as it is.
    for (auto it = values.cbegin(); upper && it != values.cend(); ++it)
        upper = it.key() == it.key().toUpper();
    if (upper) return values;
    db::NamedValues out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) out.insert(it.key().toUpper(), *it);
    return out;
}

// Zero stands for "none" and binds as a null QVariant. For example, weightClass returning 0 gives
// a null CLASSE.
QVariant idOrNull(qint64 id) {
    return id ? QVariant(id) : QVariant();
}

}  // namespace

// The reference rows go in before the company, because the company's classification rows use the
// species ids. setDay comes last because it reads rows filtered by m_company.
Fixture::Fixture(db::Database& database, int company) : m_db(database), m_company(company) {
    // One transaction: a file commit per reference row would make every test slow.
    db::Database::Transaction tx(m_db);
    if (inspect(m_db) != FileState::Plant) createSchema(m_db);
    ensureReference();
    ensureCompany(company);
    setDay(QDate::currentDate());
    tx.commit();
}

// m_clock starts at 06:00 and advances by m_clockStep for each animal added without its own
// classification time. Both counters resume from the day's MAX, so a fixture on a day that already
// has rows continues the numbering. On an empty day NVL gives 0, and the first lot and the first
// animal each get 1.
void Fixture::setDay(const QDate& day) {
    m_day = day;
    m_dayStart = db::localDateTime(day, QTime(0, 0));
    m_clock = db::localDateTime(day, QTime(6, 0));
    // The day is matched against midnight, the same value lot() and animal() write through
    // m_dayStart.
    const db::ResultSet seq = m_db.execute(
        QStringLiteral("SELECT NVL(MAX(SEQUENCIA_ABATE), 0) FROM KORVA_PEC.REGISTRO_ABATE "
                       "WHERE DATA_ABATE = :D AND CODIGO_EMPRESA = :E"),
        named({{"D", db::localDateTime(day, QTime(0, 0))}, {"E", m_company}}));
    // With no row, value(0) gives an empty QVariant, which converts to 0.
    m_nextSequence = static_cast<int>(seq.rows.value(0).value(0).toLongLong());
    const db::ResultSet lots =
        m_db.execute(QStringLiteral("SELECT NVL(MAX(SEQUENCIA), 0) FROM KORVA_PEC.LOTE_ABATE "
                                    "WHERE DATA_ABATE = :D AND CODIGO_EMPRESA = :E"),
                     named({{"D", db::localDateTime(day, QTime(0, 0))}, {"E", m_company}}));
    m_nextLotSequence = static_cast<int>(lots.rows.value(0).value(0).toLongLong());
}

void Fixture::exec(const QString& sql, const Values& values) {
    m_db.execute(sql, named(values));
}

// Qt's seeded hash of a name shorter than eight characters costs about half a microsecond, and
// an animal's two rows bind 40 such names: a later row with the same names, in the same order,
// is written over the values in place (the hash keeps its entries where they are while no entry
// is added or removed, also in a copy it makes before a write).
const QHash<QString, QVariant>& Fixture::RowValues::operator()(
    std::initializer_list<std::pair<QString, QVariant>> row) {
    // m_names keeps the names in the given order. m_slots[k] holds, for the k-th entry in the
    // hash's iteration order, the index in the list whose value belongs there.
    const std::pair<QString, QVariant>* given = row.begin();
    const auto count = static_cast<qsizetype>(row.size());
    // m_names counts repeated names and the hash does not, so a list with repeats of the same
    // length still reaches the key check below.
    bool same = m_names.size() == count && m_slots.size() == m_values.size();
    for (qsizetype i = 0; same && i < count; ++i) same = m_names[i] == given[i].first;
    // For example, a first call {"ID",1},{"LOTE",5} might iterate as LOTE, ID and give slots
    // [1,0]. A second call {"ID",2},{"LOTE",6} then writes LOTE=6 and ID=2 in place without
    // inserting anything.
    if (same) {
        qsizetype k = 0;
        for (auto it = m_values.begin(); same && it != m_values.end(); ++it, ++k) {
            same = it.key() == m_names[m_slots[k]];
            if (same) it.value() = given[m_slots[k]].second;
        }
        // If a key differs partway through, the values already written are discarded by the
        // rebuild below. The returned reference stays valid only until the next call on this
        // object.
        if (same) return m_values;
    }
    m_values.clear();
    m_names.clear();
    m_slots.clear();
    for (const auto& [name, value] : row) {
        m_values.insert(name, value);
        m_names.append(name);
    }
    // The last of a repeated name is the one the hash keeps.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        m_slots.append(m_names.lastIndexOf(it.key()));
    return m_values;
}

// The first call for a table.column pair reads MAX+1 from the database. Later calls only count on
// from the cached value. For example, with MAX 41 the calls return 42, then 43. NUMERO_LOTE has
// its own key, separate from ID_LOTE_ABATE.
qint64 Fixture::nextId(const QString& table, const QString& column) {
    const QString key = table + u'.' + column;
    auto it = m_ids.find(key);
    if (it == m_ids.end()) {
        const db::ResultSet rs =
            m_db.execute(QStringLiteral("SELECT NVL(MAX(%1), 0) FROM %2").arg(column, table));
        it = m_ids.insert(key, rs.rows.value(0).value(0).toLongLong() + 1);
    }
    return (*it)++;
}

// The species count alone decides whether the whole reference set is seeded, so a file with
// species but missing other reference rows gets nothing more.
void Fixture::ensureReference() {
    const db::ResultSet rs =
        m_db.execute(QStringLiteral("SELECT COUNT(*) FROM KORVA_PEC.ESPECIE_GADO"));
    if (rs.rows.value(0).value(0).toLongLong() == 0) {
        for (const Species& s : kSpecies)
            exec(QStringLiteral("INSERT INTO KORVA_PEC.ESPECIE_GADO (ID_ESPECIE_GADO, DESCRICAO, "
                                "ID_GRUPO_ESPECIE, SEXO, PESO_MINIMO, PESAGEM, ATIVO) "
                                "VALUES (:ID, :NOME, :GRUPO, :SEXO, :MINIMO, 'B', 1)"),
                 {{"ID", s.id},
                  {"NOME", QString::fromUtf8(s.name)},
                  {"GRUPO", s.group},
                  {"SEXO", QString::fromLatin1(s.sex)},
                  {"MINIMO", s.minimum}});
        const QString tip = QStringLiteral(
            "INSERT INTO KORVA_PEC.TIPIFICACAO_GADO (ID_TIPIFICACAO_GADO, DESCRICAO, SIGLA, "
            "GRAXARIA, PESAGEM_CARCACA_DIF, ATIVO) VALUES (:ID, :NOME, :SIGLA, :GRAXARIA, :DIF, "
            "1)");
        exec(tip, {{"ID", ref::kTipNormal},
                   {"NOME", "NORMAL"},
                   {"SIGLA", "N"},
                   {"GRAXARIA", 0},
                   {"DIF", 0}});
        exec(tip, {{"ID", ref::kTipExportacao},
                   {"NOME", QStringLiteral("EXPORTAÇÃO")},
                   {"SIGLA", "EXP"},
                   {"GRAXARIA", 0},
                   {"DIF", 0}});
        exec(tip, {{"ID", ref::kTipGraxaria},
                   {"NOME", "GRAXARIA"},
                   {"SIGLA", "GX"},
                   {"GRAXARIA", 1},
                   {"DIF", 0}});
        exec(tip, {{"ID", ref::kTipDif},
                   {"NOME", QStringLiteral("DIF - INSPEÇÃO FEDERAL")},
                   {"SIGLA", "DIF"},
                   {"GRAXARIA", 0},
                   {"DIF", 1}});
        // With sigla set, SIGLA is the first three characters of the name. For example, "FÊMEA"
        // gives "FÊM" and "GORDURA UNIFORME" gives "GOR". Without it, only the id and the
        // description are written.
        const auto simple = [this](const QString& table, const QString& key,
                                   const QList<std::pair<int, QString>>& rows, bool sigla) {
            for (const auto& [id, name] : rows)
                exec(QStringLiteral("INSERT INTO %1 (%2, DESCRICAO%3) VALUES (:ID, :NOME%4)")
                         .arg(table, key, sigla ? QStringLiteral(", SIGLA") : QString(),
                              sigla ? QStringLiteral(", :SIGLA") : QString()),
                     sigla ? Values{{"ID", id}, {"NOME", name}, {"SIGLA", name.left(3)}}
                           : Values{{"ID", id}, {"NOME", name}});
        };
        simple(QStringLiteral("KORVA_PEC.TIPIFICACAO_CARCACA"),
               QStringLiteral("ID_TIPIFICACAO_CARCACA"),
               {{ref::kCarcacaMachoInteiro, QStringLiteral("MACHO INTEIRO")},
                {ref::kCarcacaMachoCastrado, QStringLiteral("MACHO CASTRADO")},
                {ref::kCarcacaFemea, QStringLiteral("FÊMEA")}},
               true);
        simple(QStringLiteral("KORVA_PEC.QUALIDADE_CARCACA"),
               QStringLiteral("ID_QUALIDADE_CARCACA"),
               {{ref::kQualidadeUniforme, QStringLiteral("GORDURA UNIFORME")},
                {ref::kQualidadeEscassa, QStringLiteral("GORDURA ESCASSA")},
                {ref::kQualidadeExcessiva, QStringLiteral("GORDURA EXCESSIVA")}},
               true);
        exec(QStringLiteral(
            "INSERT INTO KORVA_PEC.DESTINO_ABATE (ID_DESTINO_ABATE, DESCRICAO, SIGLA) "
            "VALUES (1, 'MERCADO INTERNO', 'MI')"));
        exec(QStringLiteral(
            "INSERT INTO KORVA_PEC.DESTINO_ABATE (ID_DESTINO_ABATE, DESCRICAO, SIGLA) "
            "VALUES (2, 'UNIÃO EUROPEIA', 'UE')"));
        exec(QStringLiteral(
            "INSERT INTO KORVA_PEC.DESTINO_ABATE (ID_DESTINO_ABATE, DESCRICAO, SIGLA) "
            "VALUES (3, 'CHINA', 'CHN')"));
        simple(QStringLiteral("KORVA_PEC.NOMENCLATURA_ABATE"),
               QStringLiteral("ID_NOMENCLATURA_ABATE"),
               {{ref::kNomenclaturaBoiCastrado, QStringLiteral("BOI CASTRADO")},
                {ref::kNomenclaturaBoiInteiro, QStringLiteral("BOI INTEIRO")},
                {ref::kNomenclaturaVaca, QStringLiteral("VACA")},
                {ref::kNomenclaturaNovilha, QStringLiteral("NOVILHA")}},
               false);
        exec(QStringLiteral(
            "INSERT INTO KORVA_PCP.BALANCA (ID_BALANCA, NOME_MODELO_BALANCA, ROTINA, "
            "FORMA_ENVIO_PESO, POSICAO_INICIO_SEQ_PESAGEM, TAMANHO_SEQ_PESAGEM) "
            "VALUES (1, 'BALANÇA GENÉRICA', 'G', 0, 0, 0)"));
        exec(QStringLiteral(
            "INSERT INTO KORVA_PCP.BALANCA (ID_BALANCA, NOME_MODELO_BALANCA, ROTINA, "
            "FORMA_ENVIO_PESO, POSICAO_INICIO_SEQ_PESAGEM, TAMANHO_SEQ_PESAGEM) "
            "VALUES (2, 'TRU-TEST XR5000', 'G', 0, 0, 0)"));
        for (const char* name : kOwners) owner(QString::fromUtf8(name));
        // Kind "A", so this entity is not added to m_owners.
        owner(QStringLiteral("CARLOS EDUARDO NUNES - ASSESSOR"), QStringLiteral("A"));
        // Leaves one active weighing parameter row of type K with factor 0.
        weighingFactor(QStringLiteral("K"), 0);
    }
    // The list is cleared and reloaded from the database every time, so a fixture opened on an
    // existing file still finds its producers. It is ordered by id, so m_owners.value(0) is the
    // lowest one.
    const db::ResultSet owners = m_db.execute(QStringLiteral(
        "SELECT ID_ENTIDADE FROM KORVA_VEN.ENTIDADE WHERE TIPO = 'P' ORDER BY ID_ENTIDADE"));
    m_owners.clear();
    for (const auto& row : owners.rows) m_owners.append(row.value(0).toLongLong());
}

// DOC is zero-padded to 11 digits from 10000000000 + id × 7919. For example, id 3 gives
// "10000023757". Only kind "P" joins m_owners.
qint64 Fixture::owner(const QString& name, const QString& kind) {
    const qint64 id = nextId(QStringLiteral("KORVA_VEN.ENTIDADE"), QStringLiteral("ID_ENTIDADE"));
    exec(QStringLiteral(
             "INSERT INTO KORVA_VEN.ENTIDADE (ID_ENTIDADE, NOME, CPF_CNPJ, CIDADE, UF, TIPO) "
             "VALUES (:ID, :NOME, :DOC, 'CAMPO GRANDE', 'MS', :TIPO)"),
         {{"ID", id},
          {"NOME", name},
          {"DOC", QStringLiteral("%1").arg(10000000000LL + id * 7919, 11, 10, QLatin1Char('0'))},
          {"TIPO", kind}});
    if (kind == u"P") m_owners.append(id);
    return id;
}

// Every existing row is set inactive first, so after the insert the new row is the only one with
// ATIVO = 1.
void Fixture::weighingFactor(const QString& type, int factor, double k, double male,
                             double female) {
    exec(QStringLiteral("UPDATE KORVA_PEC.PARAMETRO_PESAGEM SET ATIVO = 0"));
    exec(
        QStringLiteral("INSERT INTO KORVA_PEC.PARAMETRO_PESAGEM (ID_PARAMETRO_PESAGEM, TIPO_FATOR, "
                       "FATOR, K, FATOR_MACHO, FATOR_FEMEA, ATIVO, HABILITA_PROCESSO) "
                       "VALUES (:ID, :TIPO, :FATOR, :K, :MACHO, :FEMEA, 1, 1)"),
        {{"ID", nextId(QStringLiteral("KORVA_PEC.PARAMETRO_PESAGEM"),
                       QStringLiteral("ID_PARAMETRO_PESAGEM"))},
         {"TIPO", type},
         {"FATOR", factor},
         {"K", k},
         {"MACHO", male},
         {"FEMEA", female}});
}

// Only the EMPRESA row is checked: when it is missing, the parameters, two production lines, 20
// weight classes and one tare row are added together. CGC pads the code to four digits, so code 1
// gives "12.345.678/0001-90".
void Fixture::ensureCompany(int code, const QString& name) {
    const db::ResultSet rs = m_db.execute(
        QStringLiteral("SELECT COUNT(*) FROM KORVA_FIS.EMPRESA WHERE CODIGO_EMPRESA = :E"),
        named({{"E", code}}));
    if (rs.rows.value(0).value(0).toLongLong() == 0) {
        exec(QStringLiteral(
                 "INSERT INTO KORVA_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, NOME_FANTASIA, "
                 "CGC, CIDADE, UF) VALUES (:E, :NOME, :FANTASIA, :CGC, 'Campo Grande', 'MS')"),
             {{"E", code},
              {"NOME", name.isEmpty()
                           ? QStringLiteral("Frigorífico Modelo Unidade %1 Ltda").arg(code)
                           : name},
              {"FANTASIA", QStringLiteral("Frigorífico Modelo %1").arg(code)},
              {"CGC", QStringLiteral("12.345.678/%1-90").arg(code, 4, 10, QLatin1Char('0'))}});
        exec(QStringLiteral(
                 "INSERT INTO KORVA_PEC.PARAMETROS (CODIGO_EMPRESA, TARA_PESAGEM_CARCACA, "
                 "MODO_CLASSIFICACAO_FINAL, UTILIZA_DESCLASSIFICACAO_BANDA, "
                 "EXIBIR_RESUMO_ABATE_DESTINO, "
                 "EXIBIR_RESUMO_ABATE_PESO, EXIBIR_RESUMO_ABATE_ESPECIE, EXIBIR_RESUMO_ABATE_SEXO, "
                 "EXIBIR_RESUMO_ABATE_CLASSIF, PERC_DESCONTO_ACERTO_PRECO, "
                 "UTILIZA_DESCONTO_DEFAULT_PRECO, "
                 "ETQ_ABATE_SEM_RASTREABILIDADE, LOCAL_IMP_ETQ_RASTREABILIDADE, "
                 "UTILIZA_ETIQUETAS_SIMULTANEAS) VALUES (:E, 3, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, "
                 "0)"),
             {{"E", code}});
        for (int i = 1; i <= 2; ++i)
            exec(QStringLiteral(
                     "INSERT INTO KORVA_PCP.LINHA_PRODUCAO (ID_LINHA_PRODUCAO, CODIGO_EMPRESA, "
                     "DESCRICAO) VALUES (:ID, :E, :NOME)"),
                 {{"ID", nextId(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"),
                                QStringLiteral("ID_LINHA_PRODUCAO"))},
                  {"E", code},
                  {"NOME", QStringLiteral("ABATE BOVINOS - LINHA %1").arg(i)}});
        for (const Species& s : kSpecies)
            for (const ClassRange& c : kClasses)
                exec(QStringLiteral(
                         "INSERT INTO KORVA_PEC.CLASSIFICACAO_PESAGEM (ID_CLASSIFICACAO_PESAGEM, "
                         "CODIGO_EMPRESA, ID_ESPECIE_GADO, DESCRICAO, PESO_INICIAL, PESO_FINAL, "
                         "ATIVO) VALUES (:ID, :E, :ESP, :NOME, :DE, :ATE, 1)"),
                     {{"ID", nextId(QStringLiteral("KORVA_PEC.CLASSIFICACAO_PESAGEM"),
                                    QStringLiteral("ID_CLASSIFICACAO_PESAGEM"))},
                      {"E", code},
                      {"ESP", s.id},
                      {"NOME", QString::fromUtf8(c.name)},
                      {"DE", c.from},
                      {"ATE", c.to}});
        exec(QStringLiteral("INSERT INTO KORVA_PEC.TARA_GRUPO_ESPECIE (ID_TARA_GRUPO_ESPECIE, "
                            "ID_GRUPO_ESPECIE, CODIGO_EMPRESA, TARA) VALUES (:ID, 1, :E, 2.5)"),
             {{"ID", nextId(QStringLiteral("KORVA_PEC.TARA_GRUPO_ESPECIE"),
                            QStringLiteral("ID_TARA_GRUPO_ESPECIE"))},
              {"E", code}});
    }
    // Runs even when the company already existed, so m_lines and m_classes are filled for an
    // existing file too.
    if (code == m_company) loadCompany();
}

// Only active classes are loaded, in id order. weightClass returns the first match in that order.
void Fixture::loadCompany() {
    const db::NamedValues e = named({{"E", m_company}});
    m_lines.clear();
    for (const auto& row :
         m_db.execute(QStringLiteral("SELECT ID_LINHA_PRODUCAO FROM KORVA_PCP.LINHA_PRODUCAO "
                                     "WHERE CODIGO_EMPRESA = :E ORDER BY ID_LINHA_PRODUCAO"),
                      e)
             .rows)
        m_lines.append(row.value(0).toLongLong());
    m_classes.clear();
    for (const auto& row :
         m_db.execute(QStringLiteral(
                          "SELECT ID_CLASSIFICACAO_PESAGEM, ID_ESPECIE_GADO, PESO_INICIAL, "
                          "PESO_FINAL FROM KORVA_PEC.CLASSIFICACAO_PESAGEM WHERE "
                          "CODIGO_EMPRESA = :E AND ATIVO = 1 ORDER BY ID_CLASSIFICACAO_PESAGEM"),
                      e)
             .rows)
        m_classes.append({row.value(0).toLongLong(), static_cast<int>(row.value(1).toLongLong()),
                          row.value(2).toDouble(), row.value(3).toDouble()});
}

// The column is spliced into the SQL text, so it must be a plain identifier. Something like
// "PORTA; X" throws Error before any statement runs.
void Fixture::setParameter(const QString& column, const QVariant& value) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(column).hasMatch())
        throw Error(QStringLiteral("Not a column name: %1").arg(column));
    exec(QStringLiteral("UPDATE KORVA_PEC.PARAMETROS SET %1 = :V WHERE CODIGO_EMPRESA = :E")
             .arg(column),
         {{"V", value}, {"E", m_company}});
}

// Returns 0 when no cached class of the species contains the total. idOrNull then binds that as
// null.
qint64 Fixture::weightClass(int species, double total) const {
    for (const Range& r : m_classes)
        if (r.species == species && total >= r.from && total <= r.to) return r.id;
    return 0;
}

// Always writes the header row, and adds one item row when withItem is set. A Tcp station gets a
// null serial port, communication 'I', and the host and port. Other kinds get the serial port and
// 'S'. The truTest flag changes the model, the SLEEP value and the capture protocol. Empty printer
// names bind as null.
qint64 Fixture::station(const StationSpec& want) {
    const qint64 id = nextId(QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA"),
                             QStringLiteral("ID_PARAMETRO_BALANCA"));
    const bool truTest = want.kind == StationSpec::TruTest;
    const int model = truTest ? ref::kBalancaTruTest : ref::kBalancaGenerica;
    // Positional frames of the generic scale: STX, stability character ('E' when stable),
    // seven weight digits with one implied decimal, "kg", CR (12 characters).
    exec(
        QStringLiteral(
            "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, "
            "ESTACAO, "
            "ID_BALANCA, BALANCA, ARMAZENA_BUFFER, PORTA, SLEEP, CARACTER_ESTAB, CARACTER_ZERADA, "
            "UTILIZA_ESTABILIZACAO_BALANCA, UTILIZA_ESTABILIZACAO_BALANCAO, TAMANHO_STRING, "
            "NUMERO_DECIMAIS, INICIO_STRING, FIM_STRING, POSICOES_PESO, POSICOES_ESTAB, "
            "QUANTIDADE_VERIFICACAO_PESO, VARIACAO_VERIFICACAO_PESO, BITS_SEGUNDOS, BITS_DADOS, "
            "BITS_PARADA, PARIDADE, CONTROLE_FLUXO, INTERVALO_PESO, CASAS_DECIMAIS_ARREDONDA_PESO, "
            "USA_SPOOL_IMPRESSAO_ETIQUETA, TERMINAL_SEM_PORTA_SERIAL, UTILIZA_RFID, "
            "EQUIP_CLAS_UTILIZA, "
            "PORTA_IMPRESSORA_1, PORTA_IMPRESSORA_2, TERMINAL_DIF, RESOLUCAO_IMPRESSORA_ZEBRA) "
            "VALUES (:ID, :E, :ESTACAO, :MODELO, :NOME_MODELO, 0, :PORTA, :SLEEP, 'E', 'Z', 1, 1, "
            "7, 1, "
            "2, 13, 3, 2, 3, 0, 9600, 8, 1, 'NENHUM', 'NENHUM', 1, 1, 0, 0, 0, 0, :P1, :P2, :DIF, "
            "'1')"),
        {{"ID", id},
         {"E", m_company},
         {"ESTACAO", want.name.toUpper()},
         {"MODELO", model},
         {"NOME_MODELO",
          truTest ? QStringLiteral("TRU-TEST XR5000") : QStringLiteral("BALANÇA GENÉRICA")},
         {"PORTA", want.kind == StationSpec::Tcp ? QVariant() : QVariant(want.serialPort)},
         {"SLEEP", truTest ? 500 : 0},
         {"P1", want.printer1.isEmpty() ? QVariant() : QVariant(want.printer1)},
         {"P2", want.printer2.isEmpty() ? QVariant() : QVariant(want.printer2)},
         {"DIF", want.dif ? 1 : 0}});
    if (!want.withItem) return id;
    exec(QStringLiteral(
             "INSERT INTO KORVA_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, "
             "ID_PARAMETRO_BALANCA, "
             "ID_BALANCA, PADRAO, PORTA, SLEEP, CARACTER_ESTAB, UTILIZA_ESTABILIZACAO_BALANCA, "
             "TAMANHO_BUFFER, TAMANHO_STRING, NUMERO_DECIMAIS, INICIO_STRING, FIM_STRING, "
             "POSICOES_PESO, "
             "POSICOES_ESTAB, QUANTIDADE_VERIFICACAO_PESO, BITS_SEGUNDOS, BITS_DADOS, BITS_PARADA, "
             "PARIDADE, CONTROLE_FLUXO, INTERVALO_PESO, FORMA_ENVIO_PESO, PROTOCOLO_CAPTURA_PESO, "
             "COMUNICACAO, IP, IP_PORTA, DETECTAR_PORTA_SERIAL) "
             "VALUES (:ID, :HEADER, :MODELO, 1, :PORTA, :SLEEP, 'E', 1, 12, 7, 1, 2, 13, 3, 2, 3, "
             "9600, 8, 1, "
             "'NENHUM', 'NENHUM', 1, 0, :PROTOCOLO, :COM, :IP, :IP_PORTA, 0)"),
         {{"ID", nextId(QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA_ITEM"),
                        QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"))},
          {"HEADER", id},
          {"MODELO", model},
          {"PORTA", want.kind == StationSpec::Tcp ? QVariant() : QVariant(want.serialPort)},
          {"SLEEP", truTest ? 500 : 0},
          {"PROTOCOLO", truTest ? 2 : 0},
          {"COM", want.kind == StationSpec::Tcp ? QStringLiteral("I") : QStringLiteral("S")},
          {"IP", want.kind == StationSpec::Tcp ? QVariant(want.host) : QVariant()},
          {"IP_PORTA", want.kind == StationSpec::Tcp ? QVariant(want.port) : QVariant()}});
    return id;
}

LotIds Fixture::lot(const LotSpec& want) {
    LotIds ids;
    ids.order = nextId(QStringLiteral("KORVA_PEC.ORDEM_COMPRA_GADO"),
                       QStringLiteral("ID_ORDEM_COMPRA_GADO"));
    ids.lot = nextId(QStringLiteral("KORVA_PEC.LOTE_ABATE"), QStringLiteral("ID_LOTE_ABATE"));
    // Pre-incremented, so the first lot of a fresh day gets sequence 1.
    ids.sequence = ++m_nextLotSequence;
    // Drawn from a counter over all days, unlike sequence, which restarts each day.
    ids.number = nextId(QStringLiteral("KORVA_PEC.LOTE_ABATE"), QStringLiteral("NUMERO_LOTE"));
    int heads = 0;
    // The purchase quantity is the sum of the pen counts. For example, pens {10,5} give 15.
    for (int q : want.pens) heads += q;
    // With no owner given this is the lowest producer id, or 0 when m_owners is empty.
    const qint64 owner = want.owner ? want.owner : m_owners.value(0);
    exec(QStringLiteral(
             "INSERT INTO KORVA_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, CODIGO_EMPRESA, "
             "ID_ENTIDADE, ID_ENTIDADE_ACESSOR, ID_LINHA_PRODUCAO, DATA_COMPRA, QUANTIDADE, "
             "PROPRIEDADE_RURAL) VALUES (:ID, :E, :DONO, :ASSESSOR, :LINHA, :COMPRA, :QTD, "
             ":FAZENDA)"),
         {{"ID", ids.order},
          {"E", m_company},
          {"DONO", owner},
          {"ASSESSOR", idOrNull(want.assessor)},
          {"LINHA", want.line ? qint64(want.line) : m_lines.value(0)},
          {"COMPRA", db::localDateTime(m_day.addDays(-3), QTime(0, 0))},
          {"QTD", heads},
          {"FAZENDA", QStringLiteral("FAZENDA %1").arg(owner)}});
    // The lot is dated at the day's midnight. A closed lot gets 23:00 of that day as its closing
    // time.
    exec(QStringLiteral(
             "INSERT INTO KORVA_PEC.LOTE_ABATE (ID_LOTE_ABATE, CODIGO_EMPRESA, NUMERO_LOTE, "
             "DATA_ABATE, SEQUENCIA, ID_ORDEM_COMPRA_GADO, ID_DESTINO_ABATE, DATA_ENCERRAMENTO, "
             "QTDE_GRAXA_BOI, QTDE_GRAXA_VACA) "
             "VALUES (:ID, :E, :NUMERO, :DIA, :SEQ, :ORDEM, :DESTINO, :FIM, 0, 0)"),
         {{"ID", ids.lot},
          {"E", m_company},
          {"NUMERO", ids.number},
          {"DIA", m_dayStart},
          {"SEQ", ids.sequence},
          {"ORDEM", ids.order},
          {"DESTINO", want.destination},
          {"FIM", want.closed ? QVariant(db::localDateTime(m_day, QTime(23, 0))) : QVariant()}});
    // Pen names are "C" plus two digits of (pen index + sequence × 3). For example, lot sequence 2
    // with three pens gives C07, C08 and C09.
    int pen = 0;
    for (int q : want.pens)
        exec(QStringLiteral(
                 "INSERT INTO KORVA_PEC.LOTE_ABATE_CURRAL (ID_LOTE_ABATE_CURRAL, ID_LOTE_ABATE, "
                 "NUMERO_CURRAL, QUANTIDADE) VALUES (:ID, :LOTE, :CURRAL, :QTD)"),
             {{"ID", nextId(QStringLiteral("KORVA_PEC.LOTE_ABATE_CURRAL"),
                            QStringLiteral("ID_LOTE_ABATE_CURRAL"))},
              {"LOTE", ids.lot},
              {"CURRAL",
               QStringLiteral("C%1").arg(++pen + ids.sequence * 3, 2, 10, QLatin1Char('0'))},
              {"QTD", q}});
    return ids;
}

AnimalIds Fixture::animal(const LotIds& lot, const AnimalSpec& want) {
    AnimalIds ids;
    ids.record =
        nextId(QStringLiteral("KORVA_PEC.REGISTRO_ABATE"), QStringLiteral("ID_REGISTRO_ABATE"));
    ids.sequence = ++m_nextSequence;
    // Without an explicit time the animal takes the running clock, and only then is the clock
    // moved on. Explicit times leave the clock where it is.
    QDateTime classAt = want.classifiedAt.value_or(m_clock);
    if (!want.classifiedAt) m_clock = m_clock.addSecs(m_clockStep);
    const QDateTime classBAt = want.classifiedBAt.value_or(classAt);
    const QString sex = want.sex.isEmpty() ? speciesSex(want.species) : want.sex;
    const int carcassType = sex == u"F" ? ref::kCarcacaFemea : ref::kCarcacaMachoCastrado;
    const int typB = want.typificationB ? want.typificationB : want.typification;
    const int qualityB = want.qualityB ? want.qualityB : want.quality;
    const bool weighA = want.weightA.has_value();
    const bool weighB = want.weightB.has_value();
    // Half A defaults to 600 s after classification, and half B to 20 s after half A, or after
    // classification + 600 s when A is not weighed. For example, classification at 06:00 gives
    // 06:10:00 and 06:10:20.
    const QDateTime weighedA = want.weighedAAt.value_or(classAt.addSecs(600));
    const QDateTime weighedB =
        want.weighedBAt.value_or((weighA ? weighedA : classAt.addSecs(600)).addSecs(20));

    // A carcass row exists only when at least one half is weighed. It is written before the
    // record, so the record's ID_CARCACA_PESAGEM points at an existing row.
    if (weighA || weighB) {
        const db::ResultSet rs =
            m_db.execute(QStringLiteral("SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL FROM DUAL"));
        ids.carcass = rs.rows.value(0).value(0).toLongLong();
        // Per-lot count of weighed halves, seeded on first use from the half weighing dates
        // already in the database. Each weighed half takes the next number. For example, a lot
        // with 3 halves gets NA 4 and NB 5 for an animal with both halves, or NB 4 and NA 0 when
        // only B is weighed.
        auto halves = m_lotHalves.find(lot.lot);
        if (halves == m_lotHalves.end()) {
            const db::ResultSet n = m_db.execute(
                QStringLiteral("SELECT COUNT(DATA_PESAGEM_BANDA_A) + COUNT(DATA_PESAGEM_BANDA_B) "
                               "FROM KORVA_PEC.REGISTRO_ABATE WHERE ID_LOTE_ABATE = :L"),
                named({{"L", lot.lot}}));
            halves = m_lotHalves.insert(lot.lot,
                                        static_cast<int>(n.rows.value(0).value(0).toLongLong()));
        }
        const int numberA = weighA ? ++(*halves) : 0;
        const int numberB = weighB ? ++(*halves) : 0;
        // Unweighed halves count as 0. For example, 120 + 118 = 238 falls in the 180.001–240 class
        // of the species.
        const double total = want.weightA.value_or(0) + want.weightB.value_or(0);
        // m_carcassRow reuses its hash across animals. DATA_PESAGEM is the time of half B when B
        // is weighed, and of half A otherwise.
        m_db.execute(
            QStringLiteral("INSERT INTO KORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, "
                           "ID_LOTE_ABATE, ID_ESPECIE_GADO, "
                           "ID_CLASSIFICACAO_PESAGEM, ID_QUALIDADE_CARCACA, "
                           "ID_QUALIDADE_CARCACA_B, ID_TIPIFICACAO_GADO, "
                           "ID_TIPIFICACAO_GADO_B, ID_TIPIFICACAO_CARCACA, CARCACA1, PESO1, "
                           "CARCACA2, PESO2, SEQUENCIA1, "
                           "SEQUENCIA2, PESAGEM_UNICA, IMPRESSO, TARA, NOME_TERMINAL, "
                           "PERCENTUAL_DESCONTO_PESO, ID_IDADE, "
                           "ID_DESTINO_ABATE, LOCAL_PESAGEM_DIF, DATA_PESAGEM) "
                           "VALUES (:ID, :LOTE, :ESP, :CLASSE, :QA, :QB, :TA, :TB, :TC, :NA, :PA, "
                           ":NB, :PB, 0, 0, 0, 0, 2.5, "
                           "'FIXTURE', 0, 2, :DESTINO, 'B', :QUANDO)"),
            m_carcassRow({{"ID", ids.carcass},
                          {"LOTE", lot.lot},
                          {"ESP", want.species},
                          {"CLASSE", idOrNull(weightClass(want.species, total))},
                          {"QA", weighA ? QVariant(want.quality) : QVariant()},
                          {"QB", weighB ? QVariant(qualityB) : QVariant()},
                          {"TA", weighA ? QVariant(want.typification) : QVariant()},
                          {"TB", weighB ? QVariant(typB) : QVariant()},
                          {"TC", carcassType},
                          {"NA", numberA},
                          {"PA", want.weightA.value_or(0)},
                          {"NB", numberB},
                          {"PB", want.weightB.value_or(0)},
                          {"DESTINO", idOrNull(want.destination)},
                          {"QUANDO", weighB ? weighedB : weighedA}}));
    }
    // Classification fields are filled only when classified, and the B fields need halfBClassified
    // as well. The default badge is the sequence mod 10000 in four digits followed by "1", so
    // sequence 42 gives "00421". CARCACA binds null when ids.carcass is zero.
    m_db.execute(
        QStringLiteral(
            "INSERT INTO KORVA_PEC.REGISTRO_ABATE (ID_REGISTRO_ABATE, CODIGO_EMPRESA, "
            "ID_LOTE_ABATE, DATA_ABATE, "
            "SEQUENCIA_ABATE, ID_ESPECIE_GADO, ID_TIPIFICACAO_CARCACA, ID_IDADE, SEXO, CRACHA, "
            "ID_NOMENCLATURA_ABATE, CLASSIFICADO, CLASSIFICADO_BANDA_B, CLASSIFICADO_DIF, "
            "CLASSIFICADO_DIF_BANDA_B, DATA_CLASSIFICACAO, DATA_CLASS_BANDA_B, ID_TIPIFICACAO, "
            "ID_TIPIFICACAO_B, ID_QUALIDADE, ID_QUALIDADE_B, PROCEDENCIA_FINAL, "
            "PROCEDENCIA_FINAL_B, "
            "DATA_PESAGEM_BANDA_A, DATA_PESAGEM_BANDA_B, ID_CARCACA_PESAGEM, IMPRIMIU, "
            "SEGUNDA_VIA) "
            "VALUES (:ID, :E, :LOTE, :DIA, :SEQ, :ESP, :TC, 2, :SEXO, :CRACHA, :NOMENCLATURA, "
            ":CL, :CLB, "
            ":DIF, :DIFB, :DCL, :DCLB, :TA, :TB, :QA, :QB, :PF, :PFB, :PESA, :PESB, :CARCACA, 0, "
            "0)"),
        m_recordRow(
            {{"ID", ids.record},
             {"E", m_company},
             {"LOTE", lot.lot},
             {"DIA", m_dayStart},
             {"SEQ", ids.sequence},
             {"ESP", want.species},
             {"TC", carcassType},
             {"SEXO", sex},
             {"CRACHA",
              want.badge.isEmpty()
                  ? QStringLiteral("%1%2").arg(ids.sequence % 10000, 4, 10, QLatin1Char('0')).arg(1)
                  : want.badge},
             {"NOMENCLATURA", idOrNull(want.nomenclature)},
             {"CL", want.classified ? 1 : 0},
             {"CLB", want.classified && want.halfBClassified ? 1 : 0},
             {"DIF", want.dif ? 1 : 0},
             {"DIFB", want.difB ? 1 : 0},
             {"DCL", want.classified ? QVariant(classAt) : QVariant()},
             {"DCLB", want.classified && want.halfBClassified ? QVariant(classBAt) : QVariant()},
             {"TA", want.classified ? QVariant(want.typification) : QVariant()},
             {"TB", want.classified && want.halfBClassified ? QVariant(typB) : QVariant()},
             {"QA", want.classified ? QVariant(want.quality) : QVariant()},
             {"QB", want.classified && want.halfBClassified ? QVariant(qualityB) : QVariant()},
             {"PF", idOrNull(want.destination)},
             {"PFB", idOrNull(want.destination)},
             {"PESA", weighA ? QVariant(weighedA) : QVariant()},
             {"PESB", weighB ? QVariant(weighedB) : QVariant()},
             {"CARCACA", idOrNull(ids.carcass)}}));
    return ids;
}

// Writes the layouts first, then points the company parameters at them. Each setParameter call
// runs the column-name check.
void Fixture::labelLayouts(const QString& slaughterLabelPort) {
    writeLabelLayouts(m_db);
    setParameter(QStringLiteral("ID_LAYOUT_ETQ_ABATE"), ref::kLayoutAbateZpl);
    setParameter(QStringLiteral("PORTA_IMPRESSAO_ETQ_ABATE"), slaughterLabelPort);
    setParameter(QStringLiteral("LAYOUT_ETIQUETA_CLASSIFICACAO"), ref::kLayoutClassificacao);
    setParameter(QStringLiteral("ETQ_ABATE_SEM_RASTREABILIDADE"), 1);
    setParameter(QStringLiteral("IMPRIMIR_P1_TRASEIRO"), 1);
    setParameter(QStringLiteral("IMPRIMIR_P1_PONTA_AGULHA"), 1);
    setParameter(QStringLiteral("IMPRIMIR_P2_DIANTEIRO"), 1);
}

// Resources are deleted before the API row they belong to, found through the subquery by name, so
// running this again replaces the previous ECOTRACE setup. The eight operations get full addresses
// such as baseUrl + "/Ecotrace/CancelaPeso". ConsultaSequencial gets only a path.
void Fixture::ecotrace(const QString& baseUrl, const QString& user) {
    exec(QStringLiteral(
        "DELETE FROM KORVA_MAT.INTEGRACAO_RECURSO WHERE ID_INTEGRACAO_API IN "
        "(SELECT ID_INTEGRACAO_API FROM KORVA_MAT.INTEGRACAO_API WHERE NOME = 'ECOTRACE')"));
    exec(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_API WHERE NOME = 'ECOTRACE'"));
    const qint64 api =
        nextId(QStringLiteral("KORVA_MAT.INTEGRACAO_API"), QStringLiteral("ID_INTEGRACAO_API"));
    // The service password is a deployment setting of the traceability client, not stored here.
    exec(QStringLiteral(
             "INSERT INTO KORVA_MAT.INTEGRACAO_API (ID_INTEGRACAO_API, NOME, USUARIO, SENHA, URL) "
             "VALUES (:ID, 'ECOTRACE', :USUARIO, NULL, :URL)"),
         {{"ID", api}, {"USUARIO", user}, {"URL", baseUrl}});
    const char* const operations[] = {
        "AtualizaPeso",     "AtualizaPesoResgate",     "CancelaPeso",
        "CancelaPesoMorto", "EnviaClassificacaoAbate", "EnviaCorrelacionamentoAbate",
        "EscalaAbate",      "SolicitaCodigoBarras",
    };
    const auto resource = [&](const QString& name, const QString& address) {
        exec(QStringLiteral("INSERT INTO KORVA_MAT.INTEGRACAO_RECURSO (ID_INTEGRACAO_RECURSO, "
                            "ID_INTEGRACAO_API, NOME_RECURSO, STORED_PROCEDURE) VALUES (:ID, :API, "
                            ":NOME, :END)"),
             {{"ID", nextId(QStringLiteral("KORVA_MAT.INTEGRACAO_RECURSO"),
                            QStringLiteral("ID_INTEGRACAO_RECURSO"))},
              {"API", api},
              {"NOME", name},
              {"END", address}});
    };
    // Plain-client operations hold their complete address; the REST client's resource is a path
    // under the API's base address.
    for (const char* op : operations)
        resource(QString::fromLatin1(op),
                 baseUrl + QStringLiteral("/Ecotrace/") + QString::fromLatin1(op));
    resource(QStringLiteral("ConsultaSequencial"), QStringLiteral("/ia/consulta-sequencial"));
}

}  // namespace plantdb
