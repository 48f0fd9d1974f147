/*
 * Tests the TFMXEcoTrace client and its resource and credential helpers against EcoTraceSim, once
 * for each configured database backend. SetUp builds a plant database whose ECOTRACE API row
 * points at the simulator, sets the password and the company CNPJ, and gives the simulator
 * matching credentials. It then creates a client that has short time-outs and logs under kAlias.
 * Each test scripts replies per route, calls a client method, and then inspects two things: the
 * requests the simulator received and the rows written to KORVA_MAT.INTEGRACAO_LOG. BarcodeTest
 * adds a dataset of carcass rows and reads back what the client stored in
 * KORVA_PEC.CARCACA_PESAGEM_ECOTRACE.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include "app.h"
#include "plantdb/fixture.h"
#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "support/backend_db.h"
#include "tools/sim/ecotrace_sim.h"
#include "traceability/fmx_autenticacao.h"
#include "traceability/fmx_eco_trace.h"
#include "traceability/fmx_recursos_api.h"

namespace {

using db::FieldType;
using Kind = EcoTraceSim::Kind;

// The alias under which the plant database is opened; the client is told to write its log rows
// through the same alias.
const QString kAlias = QStringLiteral("DBEcotrace");
const QString kSenha = QStringLiteral("S3nha Secreta\"9");
const QString kUsuario = QStringLiteral("balanca@frigorifico.com");
// The exact body built from the single row of pesoDataSet. DATA_ABATE gives the date, SEQUENCIA
// gives 57 and CARCACA gives banda 2. PESO 245.5 is sent as the string "245.50".
const QString kPesoJson = QStringLiteral(
    R"({"in_dt_abate":"2024-03-14","in_nr_sequencial":57,"in_nr_banda":2,"in_peso":"245.50"})");

// One INTEGRACAO_LOG row, with its fields in the column order of the SELECT in logRows.
struct LogRow {
    qint64 recurso, chave;
    QString identificador, situacao, envio, retorno, mensagem;
};

// A plant database on each backend with the ECOTRACE API at the stand-in, a client bound to it,
// short time-outs.
class EcoTraceTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    // ensureApp must run first, because the simulator and the client are Qt objects. The backend
    // macro skips the test when the backend is not available.
    void SetUp() override {
        ensureApp();
        BACKEND_DB_OR_SKIP(plant, GetParam(), kAlias);
        ASSERT_NE(sim.start(), 0);
        plantdb::Fixture f(*plant.db);
        f.ecotrace(sim.baseUrl(), kUsuario);
        exec(QStringLiteral(
                 "UPDATE KORVA_MAT.INTEGRACAO_API SET SENHA = :S WHERE NOME = 'ECOTRACE'"),
             {{QStringLiteral("S"), kSenha}});
        // The CNPJ is stored with punctuation, while the simulator expects 12345678000190, so a
        // successful authentication shows that the client sends digits only.
        exec(
            QStringLiteral("UPDATE KORVA_FIS.EMPRESA SET CGC = '12.345.678/0001-90' "
                           "WHERE CODIGO_EMPRESA = 1"));
        sim.setCredentials(QStringLiteral("12345678000190"), kUsuario, kSenha);
        client = std::make_unique<TFMXEcoTrace>(QString(), 0);
        HttpClient::Options o;
        // The 300 ms read time-out is what the slow case in
        // ServiceErrorsFailEachAttemptAndAreLogged runs past.
        o.connectTimeoutMs = 500;
        o.readTimeoutMs = 300;
        client->setHttpOptions(o);
        client->setRestOptions(o);
        client->setDataBaseNameLog(kAlias);
        client->setCodigoEmpresaAutenticacao(1);
        client->setIdentificador(QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57"));
        // The fixture's default dataset holds one row, sequence 57.
        pesoDataSet(peso, {57});
    }

    void exec(const QString& sql, const db::NamedValues& v = {}) { plant.db->execute(sql, v); }

    // All fields must be added before createDataSet. Each sequence becomes one appended and posted
    // row with the same weight, banda, date and lot. first() leaves the cursor on the first row.
    static void pesoDataSet(db::MemDataSet& ds, const QList<int>& sequencias) {
        ds.addField(QStringLiteral("PESO"), FieldType::Float);
        ds.addField(QStringLiteral("CARCACA"), FieldType::Integer);
        ds.addField(QStringLiteral("DATA_ABATE"), FieldType::DateTime);
        ds.addField(QStringLiteral("SEQUENCIA"), FieldType::Integer);
        ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldType::String, 40);
        ds.createDataSet();
        for (int seq : sequencias) {
            ds.append();
            ds.fieldByName(QStringLiteral("PESO")).setAsFloat(245.5);
            ds.fieldByName(QStringLiteral("CARCACA")).setAsInteger(2);
            ds.fieldByName(QStringLiteral("DATA_ABATE"))
                .setAsDateTime(QDateTime(QDate(2024, 3, 14), QTime(0, 0)));
            ds.fieldByName(QStringLiteral("SEQUENCIA")).setAsInteger(seq);
            ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE"))
                .setAsString(QStringLiteral("4711-3"));
            ds.post();
        }
        ds.first();
    }

    // Rows are ordered by ID_INTEGRACAO_LOG, so index 0 is the lowest log id.
    QList<LogRow> logRows() {
        const db::ResultSet rs = plant.db->execute(QStringLiteral(
            "SELECT ID_INTEGRACAO_RECURSO, CHAVE, IDENTIFICADOR, SITUACAO, JSON_ENVIO, "
            "JSON_RETORNO, MENSAGEM_RETORNO FROM KORVA_MAT.INTEGRACAO_LOG ORDER BY "
            "ID_INTEGRACAO_LOG"));
        QList<LogRow> out;
        for (const auto& r : rs.rows)
            out << LogRow{db::valueToInt(r[0]),    db::valueToInt(r[1]),    db::valueToString(r[2]),
                          db::valueToString(r[3]), db::valueToString(r[4]), db::valueToString(r[5]),
                          db::valueToString(r[6])};
        return out;
    }

    qint64 recursoId(const QString& nome) {
        const db::ResultSet rs = plant.db->execute(
            QStringLiteral("SELECT ID_INTEGRACAO_RECURSO FROM KORVA_MAT.INTEGRACAO_RECURSO "
                           "WHERE NOME_RECURSO = :N"),
            {{QStringLiteral("N"), nome}});
        // -1 when no resource has that name, which never equals a logged id.
        return rs.rows.isEmpty() ? -1 : db::valueToInt(rs.rows[0][0]);
    }

    // All four text columns of every log row are searched. "S3nha" begins the password, and "tok-"
    // begins the tokens the simulator issues.
    void expectNoSecretInLog() {
        for (const LogRow& r : logRows())
            for (const QString& t : {r.envio, r.retorno, r.mensagem, r.identificador}) {
                EXPECT_FALSE(t.contains(QStringLiteral("S3nha"))) << t.toStdString();
                EXPECT_FALSE(t.contains(QStringLiteral("tok-"))) << t.toStdString();
            }
    }

    BackendDb plant;
    EcoTraceSim sim;
    std::unique_ptr<TFMXEcoTrace> client;
    db::MemDataSet peso;
};

// One call must produce two requests, an authentication and a POST. The authentication carries the
// exact credentials body, has no-cache set and carries no token. The POST carries the exact body
// and the token tok-1. One "Executada" row is logged for it.
TEST_P(EcoTraceTest, WeightUpdateSendsExactBodyWithFreshTokenAndLogsIt) {
    ASSERT_TRUE(client->AtualizaPesoEcotraceMETODO(&peso));

    const auto auth = sim.received(QStringLiteral("/Ecotrace/Autenticacao"));
    ASSERT_EQ(auth.size(), 1);
    EXPECT_EQ(
        auth[0].body,
        QStringLiteral(
            R"({"cnpj":"12345678000190","email":"balanca@frigorifico.com","password":"S3nha\u0020Secreta\"9"})")
            .toUtf8());
    EXPECT_EQ(auth[0].header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_TRUE(auth[0].header("x-access-token").isEmpty());

    const auto sent = sim.received(QStringLiteral("/Ecotrace/AtualizaPeso"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, QByteArray("POST"));
    EXPECT_EQ(sent[0].body, kPesoJson.toUtf8());
    EXPECT_EQ(sent[0].header("x-access-token"), QByteArray("tok-1"));
    EXPECT_EQ(sent[0].header("Content-type"), QByteArray("application/json"));

    const QList<LogRow> log = logRows();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].recurso, recursoId(QStringLiteral("AtualizaPeso")));
    // The logged key equals the resource id of AtualizaPeso.
    EXPECT_EQ(log[0].chave, log[0].recurso);
    EXPECT_EQ(log[0].situacao, QStringLiteral("Executada"));
    EXPECT_EQ(log[0].mensagem, QStringLiteral("ok"));
    EXPECT_EQ(log[0].envio, kPesoJson);
    EXPECT_EQ(log[0].identificador, QStringLiteral("Lote 4711-3 - Banda 2 - Sequência 57"));

    // A second operation asks for a new token.
    ASSERT_TRUE(client->AtualizaPesoEcotraceMETODO(&peso));
    // value(1) yields an empty request when no second POST arrived, so the check fails instead of
    // indexing out of range.
    EXPECT_EQ(
        sim.received(QStringLiteral("/Ecotrace/AtualizaPeso")).value(1).header("x-access-token"),
        QByteArray("tok-2"));
    expectNoSecretInLog();
}

// Each case clears the log, scripts three identical failing replies, and expects false plus three
// failure rows carrying the request body.
TEST_P(EcoTraceTest, ServiceErrorsFailEachAttemptAndAreLogged) {
    struct Case {
        const char* name;
        EcoTraceSim::Reply reply;
        const char* message;  // logged "msg"
    };
    // The slow case's 2000 outlasts the 300 ms read time-out, which yields "Read timed out.". For
    // the closed and huge cases only a nonempty message is required. The 409 case logs the code 17
    // taken from its JSON body.
    const Case cases[] = {
        {"400 error",
         {Kind::Error400, QStringLiteral("lote inexistente"), 0, {}, 0},
         "lote inexistente"},
        {"500 message",
         {Kind::Error500, QStringLiteral("falha \"interna\""), 0, {}, 0},
         "falha \"interna\""},
        {"plain text", {Kind::PlainText, QStringLiteral("Bad Gateway"), 502, {}, 0}, "Bad Gateway"},
        {"json code", {Kind::Custom, {}, 409, R"({"code":17})", 0}, "17"},
        {"slow", {Kind::Normal, {}, 0, {}, 2000}, "Read timed out."},
        {"closed", {Kind::Close, {}, 0, {}, 0}, nullptr},
        {"huge", {Kind::Huge, {}, 0, {}, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_LOG"));
        sim.clearScripts();
        // Three replies, one for each attempt the client makes before giving up.
        sim.script(QStringLiteral("/Ecotrace/AtualizaPeso"), {c.reply, c.reply, c.reply});
        EXPECT_FALSE(client->AtualizaPesoEcotraceMETODO(&peso));
        const QList<LogRow> log = logRows();
        ASSERT_EQ(log.size(), 3);
        for (const LogRow& r : log) {
            EXPECT_EQ(r.situacao, QStringLiteral("Falha na Execução"));
            EXPECT_EQ(r.envio, kPesoJson);
            EXPECT_FALSE(r.mensagem.isEmpty());
            if (c.message) {
                EXPECT_EQ(r.mensagem, QString::fromUtf8(c.message));
            }
        }
    }
}

// Only a JSON object whose "success" is true is the service taking a message. Anything else is
// a failed attempt with its log row, tried three times; the service's own refusals (its
// "success": false, a 400) are told apart from answers a later try may mend.
TEST_P(EcoTraceTest, OnlyAWellFormedSuccessAnswerCountsAsSent) {
    // falha is what UltimaFalha must report after the three attempts. A null message means the
    // logged text must start with "Resposta inválida do serviço".
    struct Case {
        const char* name;
        EcoTraceSim::Reply reply;
        TFalhaEnvio falha;
        const char* message;  // logged "msg"; null: an invalid-answer text
    };
    const Case cases[] = {
        {"html page", {Kind::Html, {}, 0, {}, 0}, TFalhaEnvio::Transitoria, nullptr},
        {"truncated json",
         {Kind::Custom, {}, 200, R"({"success": tru)", 0},
         TFalhaEnvio::Transitoria,
         nullptr},
        {"no success",
         {Kind::NoSuccess, QStringLiteral("ok"), 0, {}, 0},
         TFalhaEnvio::Transitoria,
         nullptr},
        {"empty answer", {Kind::Custom, {}, 200, {}, 0}, TFalhaEnvio::Transitoria, nullptr},
        {"500",
         {Kind::Error500, QStringLiteral("fora do ar"), 0, {}, 0},
         TFalhaEnvio::Transitoria,
         "fora do ar"},
        {"success false",
         {Kind::Custom, {}, 200, R"({"msg":"lote inexistente","success":false})", 0},
         TFalhaEnvio::Recusada,
         "lote inexistente"},
        {"400",
         {Kind::Error400, QStringLiteral("peso inválido"), 0, {}, 0},
         TFalhaEnvio::Recusada,
         "peso inválido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_LOG"));
        sim.clearScripts();
        // The received list is also cleared, so that the count of three requests belongs to this
        // case alone.
        sim.clearReceived();
        sim.script(QStringLiteral("/Ecotrace/AtualizaPeso"), {c.reply, c.reply, c.reply});
        EXPECT_FALSE(client->AtualizaPesoEcotraceMETODO(&peso));
        EXPECT_EQ(client->UltimaFalha(), c.falha);
        EXPECT_EQ(sim.received(QStringLiteral("/Ecotrace/AtualizaPeso")).size(), 3);
        const QList<LogRow> log = logRows();
        ASSERT_EQ(log.size(), 3);
        for (const LogRow& r : log) {
            EXPECT_EQ(r.situacao, QStringLiteral("Falha na Execução"));
            EXPECT_EQ(r.envio, kPesoJson);
            if (c.message)
                EXPECT_EQ(r.mensagem, QString::fromUtf8(c.message));
            else
                EXPECT_TRUE(r.mensagem.startsWith(QStringLiteral("Resposta inválida do serviço")))
                    << r.mensagem.toStdString();
        }
    }
    // A later healthy answer is a success again, logged once.
    exec(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_LOG"));
    // With no scripts left, the simulator answers normally, and the client must reset UltimaFalha
    // to Nenhuma.
    sim.clearScripts();
    EXPECT_TRUE(client->AtualizaPesoEcotraceMETODO(&peso));
    EXPECT_EQ(client->UltimaFalha(), TFalhaEnvio::Nenhuma);
    ASSERT_EQ(logRows().size(), 1);
    EXPECT_EQ(logRows()[0].situacao, QStringLiteral("Executada"));
}

// Stopping the simulator first makes even authentication meet a refused connection. Each of the
// three rows pairs the fixed failure text with the system's reason and is filed under
// AtualizaPeso.
TEST_P(EcoTraceTest, UnreachableServiceGivesThreeSocketErrorEntries) {
    sim.stop();
    EXPECT_FALSE(client->AtualizaPesoEcotraceMETODO(&peso));
    QList<LogRow> log = logRows();
    ASSERT_EQ(log.size(), 3);
    for (const LogRow& r : log) {
        // The texts of the traceability rules, then the system's reason.
        EXPECT_EQ(r.mensagem, QStringLiteral("Autenticação falhou: Socket Error - Servidor não "
                                             "Localizado (connection refused)"));
        EXPECT_EQ(r.recurso, recursoId(QStringLiteral("AtualizaPeso")));
    }

    // The quiet token request logs its own three entries, never the body it tried to send.
    exec(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_LOG"));
    // An empty string is the failure result. The rows log a fixed text in place of the credentials
    // body, and a synthetic failure JSON as the reply.
    EXPECT_TRUE(client->AutenticacaoEcoTraceMETODO().isEmpty());
    log = logRows();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].envio, QStringLiteral("Não foi possível autenticar o serviço. Verifique as "
                                           "credenciais cadastradas. "));
    EXPECT_EQ(log[0].retorno,
              QStringLiteral("{\"msg\": \"Socket Error - Servidor não Localizado (connection "
                             "refused)\", \"success\": false}"));
    expectNoSecretInLog();
}

// Authentication is refused with an error that echoes the user and the password. log[0] must keep
// the user and replace the password with eight asterisks. log[1] keeps the 400 text with its
// quotes, and its returned JSON escapes them.
TEST_P(EcoTraceTest, ErrorTextsStayJsonAndSecretsStayOut) {
    // A service that echoes the credentials in its error: the log masks the password.
    const QJsonObject eco{
        {QStringLiteral("error"), QStringLiteral("usuario \"%1\" senha %2").arg(kUsuario, kSenha)}};
    sim.script(QStringLiteral("/Ecotrace/Autenticacao"),
               {{Kind::Custom, {}, 401, QJsonDocument(eco).toJson(QJsonDocument::Compact), 0}});
    sim.script(QStringLiteral("/Ecotrace/AtualizaPeso"),
               {{Kind::Error400, QStringLiteral("lote \"4711-3\" inexistente"), 0, {}, 0}});
    sim.script(QStringLiteral("/Ecotrace/AtualizaPeso"),
               {{Kind::Error400, QStringLiteral("x"), 0, {}, 0}});
    EXPECT_FALSE(client->AtualizaPesoEcotraceMETODO(&peso));
    const QList<LogRow> log = logRows();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].mensagem,
              QStringLiteral("usuario \"balanca@frigorifico.com\" senha ********"));
    EXPECT_EQ(log[1].mensagem, QStringLiteral("lote \"4711-3\" inexistente"));
    EXPECT_EQ(log[1].retorno,
              QStringLiteral(R"({"msg":"lote \"4711-3\" inexistente","success":false})"));
    expectNoSecretInLog();
}

// Two rows, 56 and 57, are given, yet only the one holding sequence 57 is sent. The cancel body
// carries the lot where the update body carries the weight.
TEST_P(EcoTraceTest, CancellationSendsTheLastRow) {
    db::MemDataSet ds;
    pesoDataSet(ds, {56, 57});
    ASSERT_TRUE(client->CancelaPesoEcotraceMETODO(&ds));
    const auto sent = sim.received(QStringLiteral("/Ecotrace/CancelaPeso"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(
        sent[0].body,
        QByteArray(
            R"({"in_dt_abate":"2024-03-14","in_nr_sequencial":57,"in_nr_banda":2,"in_nr_lote_abate":"4711-3"})"));
    EXPECT_EQ(logRows().value(0).recurso, recursoId(QStringLiteral("CancelaPeso")));
}

// A STORED_PROCEDURE of three spaces counts as no resource. The Error names the resource, and no
// request at all reaches the simulator.
TEST_P(EcoTraceTest, MissingResourceReachesTheCaller) {
    exec(
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_RECURSO SET STORED_PROCEDURE = '   ' "
                       "WHERE NOME_RECURSO = 'AtualizaPeso'"));
    try {
        client->AtualizaPesoEcotraceMETODO(&peso);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("AtualizaPeso , Recurso não encontrado/não cadastrado"));
    }
    EXPECT_TRUE(sim.received().isEmpty());
}

// The carcass rows use the service's lower-case field names as column names, together with the
// plant's ID_CARCACA_PESAGEM.
class BarcodeTest : public EcoTraceTest {
  protected:
    void SetUp() override {
        EcoTraceTest::SetUp();
        rows.addField(QStringLiteral("ID_CARCACA_PESAGEM"), FieldType::Integer);
        rows.addField(QStringLiteral("dt_abate"), FieldType::DateTime);
        rows.addField(QStringLiteral("nr_sequencial"), FieldType::Integer);
        rows.addField(QStringLiteral("nr_lote_abate"), FieldType::String);
        rows.addField(QStringLiteral("nr_lado"), FieldType::Integer);
        rows.createDataSet();
    }
    void addRow(qint64 id, const QString& lote) {
        rows.append();
        rows.fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).setAsInteger(id);
        rows.fieldByName(QStringLiteral("dt_abate"))
            .setAsDateTime(QDateTime(QDate(2024, 3, 14), QTime(0, 0)));
        rows.fieldByName(QStringLiteral("nr_sequencial")).setAsInteger(57);
        rows.fieldByName(QStringLiteral("nr_lote_abate")).setAsString(lote);
        rows.fieldByName(QStringLiteral("nr_lado")).setAsInteger(2);
        rows.post();
    }
    QList<QList<db::Value>> stored() {
        QList<QList<db::Value>> out;
        for (const auto& row :
             plant.db
                 ->execute(QStringLiteral(
                     "SELECT ID_CARCACA_PESAGEM, CODIGO_BARRA, DATA_ABATE, TIPO_SELO, "
                     "PESO_CARCACA FROM KORVA_PEC.CARCACA_PESAGEM_ECOTRACE "
                     "ORDER BY ID_CARCACA_PESAGEM"))
                 .rows)
            out.append(row);
        return out;
    }
    // Wraps a barcode object as the string value of "msg" inside a success answer.
    static EcoTraceSim::Reply answer(const QString& barcodeJson) {
        const QString wrapped =
            QStringLiteral(R"({"msg":%1,"success":true})").arg(JsonString(barcodeJson));
        return {Kind::Custom, {}, 200, wrapped.toUtf8(), 0};
    }
    // Only double quotes are escaped, which is enough for the backslash-free answers used here.
    static QString JsonString(const QString& s) {
        QString e = s;
        e.replace(u'"', QStringLiteral("\\\""));
        return u'"' + e + u'"';
    }
    db::MemDataSet rows;
};

// Row 10 gets the simulator's default answer, from the empty Reply. Row 11 gets an answer without
// a carcass weight, which is stored as 0.0. Row 11's lot "A&B C" must arrive as A%26B%20C.
TEST_P(BarcodeTest, QueryIsPercentEncodedAndAnswersAreStored) {
    addRow(10, QStringLiteral("123-4"));
    addRow(11, QStringLiteral("A&B C"));
    const QString semPesoCarcaca = QStringLiteral(
        R"({"cod_barra":"B11","dt_abate":"2024-03-14T00:00:00.000Z","nr_sequencial":"57","nr_lote_abate":"x","tipo_selo":"S","pesoVivo":"480","pesoPagadoria":"240","nr_lado":"2"})");
    sim.script(QStringLiteral("/Ecotrace/SolicitaCodigoBarras"),
               {EcoTraceSim::Reply{}, answer(semPesoCarcaca)});
    ASSERT_TRUE(client->SolicitaCodigoBarrasEcotraceMETODO(&rows));

    const auto got = sim.received(QStringLiteral("/Ecotrace/SolicitaCodigoBarras"));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].method, QByteArray("GET"));
    EXPECT_EQ(
        got[0].query,
        QByteArray(
            "in_dt_abate=2024-03-14&in_nr_sequencial=57&in_nr_lote_abate=123-4&in_nr_lado=2"));
    EXPECT_EQ(
        got[1].query,
        QByteArray(
            "in_dt_abate=2024-03-14&in_nr_sequencial=57&in_nr_lote_abate=A%26B%20C&in_nr_lado=2"));

    const auto s = stored();
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(db::valueToInt(s[0][0]), 10);
    EXPECT_EQ(db::valueToString(s[0][1]), QStringLiteral("789572"));
    EXPECT_EQ(db::valueToDateTime(s[0][2]).date(), QDate(2024, 3, 14));
    EXPECT_DOUBLE_EQ(db::valueToDouble(s[0][4]), 245.5);
    EXPECT_EQ(db::valueToString(s[1][1]), QStringLiteral("B11"));
    EXPECT_DOUBLE_EQ(db::valueToDouble(s[1][4]), 0.0);

    const QList<LogRow> log = logRows();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].identificador, QStringLiteral("Sequência: 57 Banda: 2 Lote: 123-4"));
    EXPECT_EQ(log[0].mensagem, QStringLiteral("Código Solicitado com Sucesso"));
    // The logged "sent" text of a GET is its query string.
    EXPECT_EQ(log[1].envio, QString::fromLatin1(got[1].query));
}

// The single scripted reply lacks tipo_selo and fails the first attempt. The retry gets the
// default answer, which leaves two requests, one stored row, and a failed row followed by an
// executed one.
TEST_P(BarcodeTest, AnAnswerWithoutTipoSeloFailsTheAttemptAndIsAskedAgain) {
    addRow(10, QStringLiteral("123-4"));
    sim.script(
        QStringLiteral("/Ecotrace/SolicitaCodigoBarras"),
        {answer(QStringLiteral(
            R"({"cod_barra":"B","dt_abate":"2024-03-14","nr_sequencial":"57","nr_lote_abate":"x","pesoVivo":"1","pesoPagadoria":"1","nr_lado":"2"})"))});
    ASSERT_TRUE(client->SolicitaCodigoBarrasEcotraceMETODO(&rows));
    EXPECT_EQ(sim.received(QStringLiteral("/Ecotrace/SolicitaCodigoBarras")).size(), 2);
    EXPECT_EQ(stored().size(), 1);
    const QList<LogRow> log = logRows();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].situacao, QStringLiteral("Falha na Execução"));
    EXPECT_EQ(log[1].situacao, QStringLiteral("Executada"));
}

// The query parameters appear in alphabetical order, with the space in "57 A" encoded. The token
// request body carries the email and password but no CNPJ.
TEST_P(EcoTraceTest, SequentialQueryUsesBearerTokenAndEncodedQuery) {
    QString retorno;
    ASSERT_TRUE(client->ConsultaSequencialMETODO_IA(QDate(2024, 3, 14), QStringLiteral("57 A"), 2,
                                                    retorno));
    const auto got = sim.received(QStringLiteral("/ia/consulta-sequencial"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].query, QByteArray("sequenceNr=57%20A&sideNr=2&slaughterDt=2024-03-14"));
    EXPECT_TRUE(got[0].header("Authorization").startsWith("Bearer ia-"));
    EXPECT_TRUE(retorno.contains(QStringLiteral("\"success\":true")));
    ASSERT_EQ(sim.received(QStringLiteral("/auth/get-token")).size(), 1);
    EXPECT_EQ(
        sim.received(QStringLiteral("/auth/get-token"))[0].body,
        QByteArray(R"({"email":"balanca@frigorifico.com","password":"S3nha\u0020Secreta\"9"})"));
}

// ECOTRACE comes from the fixture, and rows 7 and 8 are added here. The INSERT values are
// positional: resource id, API id, resource name, address.
TEST_P(EcoTraceTest, ResourceFacadeLooksUpByApiNameOrId) {
    exec(QStringLiteral(
        "INSERT INTO KORVA_MAT.INTEGRACAO_API (ID_INTEGRACAO_API, NOME) VALUES (7, 'EcoTrace')"));
    exec(QStringLiteral(
        "INSERT INTO KORVA_MAT.INTEGRACAO_API (ID_INTEGRACAO_API, NOME) VALUES (8, 'O''Brien')"));
    exec(
        QStringLiteral("INSERT INTO KORVA_MAT.INTEGRACAO_RECURSO VALUES (900, 7, 'SoNaSete', "
                       "'http://127.0.0.1:1/sete')"));
    exec(QStringLiteral(
        "INSERT INTO KORVA_MAT.INTEGRACAO_RECURSO VALUES (901, 8, 'AtualizaPeso', '/obrien')"));

    // Looking up by name ignores case, so "ecotrace" finds resources under both ECOTRACE and
    // EcoTrace. SoNaSete exists only under 7, while AtualizaPeso comes from the fixture's API.
    TFMXRecursosAPI porNome(kAlias, QStringLiteral("ecotrace"), 0);  // both case variants qualify
    EXPECT_EQ(porNome.BuscarRecurso(QStringLiteral("SoNaSete")),
              QStringLiteral("http://127.0.0.1:1/sete"));
    EXPECT_EQ(porNome.ULTIMOIDINTEGRACAO(), 900);
    EXPECT_EQ(porNome.AtualizaPeso(), sim.baseUrl() + QStringLiteral("/Ecotrace/AtualizaPeso"));

    // The name with an apostrophe must still match API 8, whose AtualizaPeso is "/obrien".
    TFMXRecursosAPI aspas(kAlias, QStringLiteral("O'Brien"), 0);
    EXPECT_EQ(aspas.AtualizaPeso(), QStringLiteral("/obrien"));
    EXPECT_EQ(aspas.ULTIMOIDINTEGRACAO(), 901);

    // A nonzero id restricts lookups to API 7 whatever the name. AtualizaPeso is absent there, so
    // it throws, and the last id stays 0.
    TFMXRecursosAPI porId(kAlias, QStringLiteral("nada"), 7);
    EXPECT_EQ(porId.BuscarRecurso(QStringLiteral("SoNaSete")),
              QStringLiteral("http://127.0.0.1:1/sete"));
    EXPECT_THROW(porId.AtualizaPeso(), Error);
    EXPECT_EQ(porId.ULTIMOIDINTEGRACAO(), 0);
}

// HOST and PORTA are split out of the stored URL, with PORTA empty when the URL names no port.
// CNPJ comes back as digits only. An API name with no URL throws from the constructor.
TEST_P(EcoTraceTest, CredentialsHolderReadsAddressParts) {
    exec(
        QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET URL = 'https://eco.example:8443' WHERE "
                       "NOME = 'ECOTRACE'"));
    TFMXAutenticacao a(kAlias, 1, QStringLiteral("ECOTRACE"), 0);
    EXPECT_EQ(a.HOST(), QStringLiteral("eco.example"));
    EXPECT_EQ(a.PORTA(), QStringLiteral("8443"));
    EXPECT_EQ(a.CNPJ(), QStringLiteral("12345678000190"));
    EXPECT_EQ(a.EMAIL(), kUsuario);

    exec(QStringLiteral(
        "UPDATE KORVA_MAT.INTEGRACAO_API SET URL = 'http://eco.example' WHERE NOME = 'ECOTRACE'"));
    TFMXAutenticacao b(kAlias, 1, QStringLiteral("ECOTRACE"), 0);
    EXPECT_EQ(b.HOST(), QStringLiteral("eco.example"));
    EXPECT_TRUE(b.PORTA().isEmpty());

    try {
        TFMXAutenticacao c(kAlias, 1, QStringLiteral("OUTRA"), 0);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Atenção! URL não informada na API ECOTRACE"));
    }
}

// Both suites run once for each backend in TEST_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Backends, EcoTraceTest, TEST_BACKENDS);
INSTANTIATE_TEST_SUITE_P(Backends, BarcodeTest, TEST_BACKENDS);

}  // namespace
