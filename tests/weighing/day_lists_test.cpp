// The window's lists of the day, kept up to date in place, against a full reading of the same
// statements: after this station's recordings and reversals, and after other sessions'
// recordings and classifications, in a random mix, on both engines.
#include "weighing/day_lists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>

#include "plantdb/role.h"
#include "plantdb/seed.h"
#include "platform/db/oracle/program.h"
#include "weighing/day_totals.h"
#include "weighing/estorno_pesagem.h"
#include "weighing/pesagem_sql.h"
#include "weighing/window_access.h"
#include "weighing_fixture.h"

using plantdb::StationSpec;

namespace {

// A dataset's rows as text, each value with its type, so that a value read differently (a
// number for a text, a float for an integer) shows as well as a different value.
QStringList conteudo(db::DataSet& ds) {
    QStringList out;
    if (!ds.active()) return {QStringLiteral("(closed)")};
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.fieldCount(); ++c) {
            const db::Value v = ds.valueAt(r, c);
            cells << QString::fromLatin1(v.typeName()) + u':' + v.toString();
        }
        out << cells.join(u'|');
    }
    return out;
}

// The same statement with the same values, read in full now.
QStringList lidoAgora(db::Query& q) {
    if (!q.active()) return {QStringLiteral("(closed)")};
    db::Query fresca(q.database(), QString());
    fresca.setSql(q.sql());
    for (int i = 0; i < q.paramCount(); ++i)
        fresca.paramByName(q.paramAt(i).name()).setValue(q.paramAt(i).value());
    fresca.open();
    return conteudo(fresca);
}

class DayListsTest : public WeighingTest {
  protected:
    void SetUp() override {
        WeighingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_senha = qgetenv("PESAGEM_ROLE_PASSWORD");
        qputenv("PESAGEM_ROLE_PASSWORD", "DAYLISTSROLE42");
        plantdb::setRolePassword(*database, QStringLiteral("DAYLISTSROLE42"));
        plantdb::SeedOptions o;
        o.animals = 60;
        o.station = QStringLiteral("OUTRA_BALANCA");
        o.labelFolder = dir.path();
        plantdb::seedDay(*database, o);
        // No EcoTrace here: the lists are what is looked at.
        database->execute(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_RECURSO"));
        database->execute(QStringLiteral("DELETE FROM KORVA_MAT.INTEGRACAO_API"));
        fixture->station(StationSpec::tcp(kEstacao, 1));
        outra = backendDb.session(QStringLiteral("OUTRA_ESTACAO"));
        const db::ResultSet r = database->execute(QStringLiteral(
            "SELECT ID_TIPIFICACAO, ID_QUALIDADE FROM KORVA_PEC.REGISTRO_ABATE "
            "WHERE CLASSIFICADO = 1 AND ID_TIPIFICACAO IS NOT NULL ORDER BY ID_REGISTRO_ABATE"));
        tipificacao = r.rows.value(0).value(0);
        qualidade = r.rows.value(0).value(1);
    }

    void TearDown() override {
        WeighingTest::TearDown();
        qputenv("PESAGEM_ROLE_PASSWORD", m_senha);
    }

    // Every list, counter and summary of the window equals a full reading made now.
    void conferir(const QString& passo) {
        SCOPED_TRACE(passo.toStdString());
        for (db::Query* q :
             {ver(*janela).Q_ProxRegistroAbate, ver(*janela).Q_GridPrincipal,
              ver(*janela).Q_LoteAbate, ver(*janela).Q_Cabecalho, ver(*janela).Q_TotalLote,
              ver(*janela).Q_Tipificacao, ver(*janela).Q_Classificacao, ver(*janela).Q_Media,
              ver(*janela).Q_MediaSexo, ver(*janela).Q_Nomenclatura}) {
            const QStringList tem = conteudo(*q), devia = lidoAgora(*q);
            EXPECT_EQ(tem.size(), devia.size()) << q->objectName().toStdString();
            for (qsizetype i = 0; i < std::min(tem.size(), devia.size()); ++i)
                if (tem[i] != devia[i]) {
                    ADD_FAILURE() << q->objectName().toStdString() << " row " << i + 1 << "\n  "
                                  << tem[i].toStdString() << "\n  " << devia[i].toStdString();
                    break;
                }
        }
        // The day panel, kept lot by lot, against the day's statement read whole.
        db::Query dia(*database, QString());
        dia.setSql(pesagem_sql::totalDia());
        dia.paramByName(QStringLiteral("DATA_ABATE"))
            .setAsDateTime(QDateTime(ver(*janela).vDataAbate, QTime(0, 0)));
        dia.paramByName(QStringLiteral("ID_LINHA_PRODUCAO"))
            .setValue(ver(*janela).Q_TotalLote->isEmpty()
                          ? db::Value(qint64(0))
                          : ver(*janela)
                                .Q_TotalLote->fieldByName(QStringLiteral("ID_LINHA_PRODUCAO"))
                                .value());
        dia.open();
        ASSERT_EQ(ver(*janela).Q_TotalDia->recordCount(), 1);
        for (const char* campo : {"CABECAS", "PESADAS", "GRAXARIA", "RESTANTES"})
            EXPECT_EQ(ver(*janela).Q_TotalDia->fieldByName(QLatin1String(campo)).asFloat(),
                      dia.fieldByName(QLatin1String(campo)).asFloat())
                << "Q_TotalDia " << campo;
        // The lot in view is the next half's.
        if (!ver(*janela).Q_ProxRegistroAbate->isEmpty()) {
            EXPECT_EQ(
                db::valueToInt(
                    ver(*janela).Q_TotalLote->paramByName(QStringLiteral("ID_LOTE_ABATE")).value()),
                db::valueToInt(
                    ver(*janela)
                        .Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE"))
                        .value()));
        }
    }

    db::Value umDe(const QString& sql, std::mt19937& sorte) {
        const db::ResultSet r = outra->execute(sql);
        if (r.rows.isEmpty()) return {};
        return r.rows[static_cast<qsizetype>(sorte() % r.rows.size())].value(0);
    }

    // Another station records a waiting half: the carcass row made or completed and the
    // slaughter record stamped, in one block.
    bool outraPesa(std::mt19937& sorte) {
        const db::Value registro = umDe(
            QStringLiteral("SELECT ID_REGISTRO_ABATE FROM KORVA_PEC.REGISTRO_ABATE "
                           "WHERE CLASSIFICADO = 1 AND NVL(CLASSIFICADO_DIF, 0) = 0 "
                           "AND (DATA_PESAGEM_BANDA_A IS NULL OR (DATA_PESAGEM_BANDA_B IS NULL "
                           "AND ID_CARCACA_PESAGEM IS NOT NULL))"),
            sorte);
        if (registro.isNull()) return false;
        const db::NamedValues r{{QStringLiteral("R"), registro}};
        const db::ResultSet s =
            outra->execute(QStringLiteral("SELECT DATA_PESAGEM_BANDA_A, ID_CARCACA_PESAGEM FROM "
                                          "KORVA_PEC.REGISTRO_ABATE WHERE ID_REGISTRO_ABATE = :R"),
                           r);
        if (s.rows[0][0].isNull()) {
            const db::Value id = outra
                                     ->execute(QStringLiteral(
                                         "SELECT KORVA_PEC.SQ_CARCACA_PESAGEM.NEXTVAL FROM DUAL"))
                                     .rows[0][0];
            outra->execute(
                QStringLiteral(
                    "BEGIN INSERT INTO KORVA_PEC.CARCACA_PESAGEM (ID_CARCACA_PESAGEM, "
                    "ID_LOTE_ABATE, ID_ESPECIE_GADO, ID_CLASSIFICACAO_PESAGEM, "
                    "ID_QUALIDADE_CARCACA, ID_TIPIFICACAO_GADO, PESO1, CARCACA1, NOME_TERMINAL) "
                    "SELECT :C, R.ID_LOTE_ABATE, R.ID_ESPECIE_GADO, (SELECT "
                    "MIN(CP.ID_CLASSIFICACAO_PESAGEM) FROM KORVA_PEC.CLASSIFICACAO_PESAGEM CP "
                    "WHERE CP.ID_ESPECIE_GADO = R.ID_ESPECIE_GADO), R.ID_QUALIDADE, "
                    "R.ID_TIPIFICACAO, 120.5, 1, 'OUTRA' FROM KORVA_PEC.REGISTRO_ABATE R "
                    "WHERE R.ID_REGISTRO_ABATE = :R; UPDATE KORVA_PEC.REGISTRO_ABATE SET "
                    "DATA_PESAGEM_BANDA_A = SYSDATE, ID_CARCACA_PESAGEM = :C "
                    "WHERE ID_REGISTRO_ABATE = :R; COMMIT; END;"),
                {{QStringLiteral("R"), registro}, {QStringLiteral("C"), id}});
        } else {
            outra->execute(
                QStringLiteral("BEGIN UPDATE KORVA_PEC.CARCACA_PESAGEM SET PESO2 = 118.5, "
                               "CARCACA2 = 2 WHERE ID_CARCACA_PESAGEM = :C; UPDATE "
                               "KORVA_PEC.REGISTRO_ABATE SET DATA_PESAGEM_BANDA_B = SYSDATE "
                               "WHERE ID_REGISTRO_ABATE = :R; COMMIT; END;"),
                {{QStringLiteral("R"), registro}, {QStringLiteral("C"), s.rows[0][1]}});
        }
        return true;
    }

    // The classification: an animal classified (at the time of a half already waiting, so
    // that times tie, or now), or a waiting one classified again at another time.
    bool classifica(std::mt19937& sorte) {
        const bool novo = sorte() % 2 == 0;
        const db::Value registro =
            umDe(novo ? QStringLiteral("SELECT ID_REGISTRO_ABATE FROM KORVA_PEC.REGISTRO_ABATE "
                                       "WHERE CLASSIFICADO = 0")
                      : QStringLiteral("SELECT ID_REGISTRO_ABATE FROM KORVA_PEC.REGISTRO_ABATE "
                                       "WHERE CLASSIFICADO = 1 AND DATA_PESAGEM_BANDA_A IS NULL"),
                 sorte);
        if (registro.isNull()) return false;
        const db::Value hora =
            sorte() % 2 == 0
                ? umDe(QStringLiteral("SELECT DATA_CLASSIFICACAO FROM KORVA_PEC.REGISTRO_ABATE "
                                      "WHERE CLASSIFICADO = 1 AND DATA_PESAGEM_BANDA_A IS NULL"),
                       sorte)
                : outra->execute(QStringLiteral("SELECT SYSDATE FROM DUAL")).rows[0][0];
        outra->execute(
            QStringLiteral("UPDATE KORVA_PEC.REGISTRO_ABATE SET CLASSIFICADO = 1, "
                           "CLASSIFICADO_BANDA_B = 1, DATA_CLASSIFICACAO = :H, "
                           "ID_TIPIFICACAO = NVL(ID_TIPIFICACAO, :T), "
                           "ID_QUALIDADE = NVL(ID_QUALIDADE, :Q) WHERE ID_REGISTRO_ABATE = :R"),
            {{QStringLiteral("R"), registro},
             {QStringLiteral("H"), hora},
             {QStringLiteral("T"), tipificacao},
             {QStringLiteral("Q"), qualidade}});
        return true;
    }

    std::unique_ptr<db::Database> outra;
    db::Value tipificacao, qualidade;
    QByteArray m_senha;
};

INSTANTIATE_TEST_SUITE_P(Backends, DayListsTest, TEST_BACKENDS);

TEST_P(DayListsTest, ListsEqualAFullReadingAfterAMixOfChanges) {
    abrir();
    conferir(QStringLiteral("opened"));
    const int completasAoAbrir = ver(*janela).estacao->listas()->fullReadings();
    const int totaisAoAbrir = ver(*janela).totaisDia->fullReadings();
    std::mt19937 sorte(20);
    int proprias = 0, outras = 0, classificacoes = 0, estornos = 0;
    for (int passo = 0; passo < 36; ++passo) {
        QString feito;
        switch (sorte() % 6) {
            case 0:
            case 1:
                if (ver(*janela).Q_ProxRegistroAbate->isEmpty()) continue;
                if (!ver(*janela).pesando()) ver(*janela).btnIniciarPesagemClick();
                pesar(131.5);
                feito = QStringLiteral("own recording");
                ++proprias;
                break;
            case 2:
                if (!outraPesa(sorte)) continue;
                ver(*janela).AtualizarProximaCarcaca();
                feito = QStringLiteral("another station's recording");
                ++outras;
                break;
            case 3:
            case 4:
                if (!classifica(sorte)) continue;
                ver(*janela).AtualizarProximaCarcaca();
                feito = QStringLiteral("classification");
                ++classificacoes;
                break;
            default:
                dialogs->answer(ui::Dialogs::Yes);
                ver(*janela).btnEstornar->click();
                ASSERT_EQ(dialogs->entries().size(), 1) << textos().join(u'|').toStdString();
                dialogs->clear();
                feito = QStringLiteral("reversal");
                ++estornos;
                break;
        }
        ASSERT_TRUE(dialogs->entries().isEmpty()) << textos().join(u'|').toStdString();
        conferir(QStringLiteral("step %1: %2").arg(passo).arg(feito));
        if (HasFailure()) return;
    }
    EXPECT_GT(proprias, 3);
    EXPECT_GT(outras, 2);
    EXPECT_GT(classificacoes, 3);
    EXPECT_GT(estornos, 2);
    // Brought up to date by the records that changed, never by reading the day again.
    EXPECT_EQ(ver(*janela).estacao->listas()->fullReadings(), completasAoAbrir);
    EXPECT_GE(ver(*janela).estacao->listas()->recordsReread(),
              proprias + outras + classificacoes + estornos);
    // The day's totals likewise, by the lots whose carcass rows changed.
    EXPECT_EQ(ver(*janela).totaisDia->fullReadings(), totaisAoAbrir);
    EXPECT_GE(ver(*janela).totaisDia->lotsReread(), proprias + outras + estornos);
    // On PostgreSQL the lists' narrowed statements ran on one plan each from the first record:
    // none was planned for a record's values.
    if (backendDb.isPostgres()) {
        const db::ResultSet planos = database->backend().execNative(
            QStringLiteral("SELECT generic_plans, custom_plans FROM pg_prepared_statements "
                           "WHERE statement ILIKE '%union all%' AND statement ILIKE "
                           "'%r.id_registro_abate = $%'"),
            {});
        EXPECT_GE(planos.rows.size(), 2);
        for (const auto& p : planos.rows) {
            EXPECT_GT(p.value(0).toLongLong(), 0);
            EXPECT_EQ(p.value(1).toLongLong(), 0);
        }
    }
}

TEST_P(DayListsTest, ChangeToAJoinedTableReadsTheListsAgain) {
    abrir();
    const int antes = ver(*janela).estacao->listas()->fullReadings();
    outra->execute(QStringLiteral(
        "UPDATE KORVA_PEC.ESPECIE_GADO SET DESCRICAO = DESCRICAO || ' (corrigida)'"));
    ver(*janela).AtualizarProximaCarcaca();
    EXPECT_EQ(ver(*janela).estacao->listas()->fullReadings(), antes + 1);
    EXPECT_TRUE(ver(*janela)
                    .Q_GridPrincipal->fieldByName(QStringLiteral("Espécie"))
                    .asString()
                    .endsWith(u" (corrigida)"));
    conferir(QStringLiteral("species renamed"));
}

// The day's head count comes from the lots' pens, which no slaughter record names.
TEST_P(DayListsTest, ChangeToAPenReadsTheDayTotalsAgain) {
    abrir();
    const int antes = ver(*janela).totaisDia->fullReadings();
    const double cabecas =
        ver(*janela).Q_TotalDia->fieldByName(QStringLiteral("CABECAS")).asFloat();
    outra->execute(
        QStringLiteral("UPDATE KORVA_PEC.LOTE_ABATE_CURRAL SET QUANTIDADE = QUANTIDADE + 3 "
                       "WHERE ID_LOTE_ABATE = :L"),
        {{QStringLiteral("L"),
          ver(*janela).Q_ProxRegistroAbate->fieldByName(QStringLiteral("ID_LOTE_ABATE")).value()}});
    ver(*janela).AtualizarProximaCarcaca();
    EXPECT_EQ(ver(*janela).totaisDia->fullReadings(), antes + 1);
    EXPECT_GE(ver(*janela).Q_TotalDia->fieldByName(QStringLiteral("CABECAS")).asFloat(),
              cabecas + 3);
    conferir(QStringLiteral("pen count changed"));
}

// PostgreSQL plans the day's weighed list for the rows it holds: the plant database's
// statistics tell how many records pass the NVL(...) conditions and how the half B's quality and
// typification (the _B column, else half A's) spread. Estimated at one row in two hundred, a
// 50,000-animal day was read through nested loops: 0.4 s of the window's start-up.
class DayListsPlanTest : public WeighingTest {};

INSTANTIATE_TEST_SUITE_P(Postgres, DayListsPlanTest, ::testing::Values(TestBackend::Postgres),
                         &backendName);

TEST_P(DayListsPlanTest, WeighedListIsPlannedForTheDaysSize) {
    plantdb::SeedOptions o;
    o.animals = 400;
    o.station = QStringLiteral("OUTRA_BALANCA");
    o.labelFolder = dir.path();
    plantdb::seedDay(*database, o);  // analyzes the day, as autovacuum does on a plant's server
    const QString lista = pesagem_sql::gridPrincipal().join(u'\n');
    const db::NamedValues dia{{QStringLiteral("DATA_ABATE"), QDateTime(o.date, QTime(0, 0))}};
    const qsizetype linhas = database->execute(lista, dia).rows.size();
    ASSERT_GT(linhas, 200);

    db::Backend& b = database->backend();
    const db::oracle::Statement st = b.program(lista)->statement;
    ASSERT_EQ(st.params, QStringList{QStringLiteral("DATA_ABATE")});
    const db::ResultSet plano = b.execNative(QStringLiteral("EXPLAIN (FORMAT JSON) ") + st.sql,
                                             {db::Value(QDateTime(o.date, QTime(0, 0)))});
    const QJsonDocument json =
        QJsonDocument::fromJson(db::valueToString(plano.rows.value(0).value(0)).toUtf8());
    const double estimadas =
        json.array().at(0).toObject()[u"Plan"].toObject()[u"Plan Rows"].toDouble();
    EXPECT_GT(estimadas, linhas / 3.0);
    EXPECT_LT(estimadas, linhas * 3.0);
}

}  // namespace
