#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "plantdb/fixture.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/devices/serial_port.h"
#include "platform/ui/dialogs.h"
#include "scale/parametrizacao_periferico.h"
#include "support/backend_db.h"
#include "support/wait.h"
#include "tools/sim/scale_frame_layout.h"
#include "weighing/window_access.h"

inline const QString kEstacao = QStringLiteral("BALANCA01");

// A plant database under "Data_Base", a SQLite file or a database on the private PostgreSQL
// server by the test's parameter, with this machine registered as station kEstacao, and the
// dialogs answered by a recorder. Windows are shown on the offscreen platform.
class WeighingTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "weighing_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        qputenv("ClientName", kEstacao.toUtf8());
        ASSERT_TRUE(dir.isValid());
        BACKEND_DB_OR_SKIP(backendDb, GetParam());
        database = std::move(backendDb.db);
        plantdb::createSchema(*database);
        fixture = std::make_unique<plantdb::Fixture>(*database);
        database->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(1); END;"));
        dialogs = std::make_unique<ui::DialogRecorder>();
    }
    void TearDown() override {
        janela.reset();
        dialogs.reset();
        fixture.reset();
        database.reset();
    }

    // The frames of the station's scale as its stored parameters describe them, before the
    // window is opened.
    ScaleFrameLayout layoutDaEstacao() {
        TParametrizacaoPeriferico p;
        CarregarParametrizacaoPeriferico(*database, 1, kEstacao, p);
        return ScaleFrameLayout::fromParametros(p);
    }

    // Opens the window (created, shown) and, unless told otherwise, starts weighing.
    TF_PesagemAbateNovo& abrir(bool iniciar = true) {
        janela = std::make_unique<TF_PesagemAbateNovo>();
        janela->show();
        QCoreApplication::processEvents();
        if (iniciar) ver(*janela).btnIniciarPesagemClick();
        layout = ScaleFrameLayout::fromParametros(ver(*janela).parametroPeriferico);
        return *janela;
    }
    // One frame as the scale handlers hand it on: without the start character.
    QString quadro(double kg, bool estavel) const {
        return QString::fromLatin1(layout.frame(kg, estavel).mid(1));
    }
    void enviar(double kg, bool estavel, int vezes = 1) {
        for (int i = 0; i < vezes; ++i) ver(*janela).ReceberLeitura(quadro(kg, estavel));
    }
    // The hook empties, a half is hung on it, swings and settles.
    void pesar(double kg) {
        enviar(0, true, 2);
        enviar(kg, false, 2);
        enviar(kg, true, 6);
    }

    db::Value scalar(const QString& sql, const db::NamedValues& v = {}) {
        const db::ResultSet r = database->execute(sql, v);
        return r.rows.isEmpty() ? db::Value() : r.rows.first().value(0);
    }
    qint64 contar(const QString& sql) { return db::valueToInt(scalar(sql)); }
    QStringList textos() const {
        QStringList t;
        for (const auto& e : dialogs->entries()) t << e.text;
        return t;
    }
    // Runs the event loop until the condition holds or the time is up.
    static bool aguardar(const std::function<bool()>& cond, int ms = 20000) {
        return runEventsUntil(cond, ms);
    }

    QTemporaryDir dir;
    BackendDb backendDb;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<plantdb::Fixture> fixture;
    std::unique_ptr<ui::DialogRecorder> dialogs;
    std::unique_ptr<TF_PesagemAbateNovo> janela;
    ScaleFrameLayout layout;
};
