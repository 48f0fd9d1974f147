#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "platform/db/query.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "support/backend_db.h"

// A small customer table (on each backend) in a session that is not "Data_Base", so that a dialog
// finds it only when it is handed over (setSessao); dialogs recorded, errors of events recorded
// too.
class SearchFixture : public ::testing::TestWithParam<TestBackend> {
  protected:
    static void SetUpTestSuite() { ui::Application::ensure(); }

    void SetUp() override {
        BACKEND_DB_OR_SKIP(t, GetParam(), QStringLiteral("Sessao_Pesquisa"));
        t.db->execute(QStringLiteral(
            "CREATE TABLE CLIENTE (ID NUMBER(10), NOME VARCHAR2(40), CIDADE VARCHAR2(40), "
            "ATIVO NUMBER(1))"));
        const char* rows[][4] = {{"1", "Açougue Boi Gordo", "Lages", "1"},
                                 {"2", "Frigorífico D'Oeste", "Chapecó", "1"},
                                 {"3", "Casa de Carnes Sul", "Lages", "0"},
                                 {"4", "Boi Bom", "Xanxerê", "1"}};
        for (const auto& r : rows) {
            db::Query ins(
                t.db->databaseName(),
                QStringLiteral("insert into CLIENTE values (:id, :nome, :cidade, :ativo)"));
            ins.paramByName(QStringLiteral("id")).setAsInteger(QString::fromUtf8(r[0]).toInt());
            ins.paramByName(QStringLiteral("nome")).setAsString(QString::fromUtf8(r[1]));
            ins.paramByName(QStringLiteral("cidade")).setAsString(QString::fromUtf8(r[2]));
            ins.paramByName(QStringLiteral("ativo")).setAsInteger(QString::fromUtf8(r[3]).toInt());
            ins.execSQL();
        }
        ui::Application::setExceptionHandler([this](QObject*, const std::exception& e) {
            erros.append(QString::fromUtf8(e.what()));
        });
    }

    void TearDown() override { ui::Application::setExceptionHandler(nullptr); }

    // Runs the script once the dialog shows modally; when the script leaves it open, the dialog
    // is cancelled after a while so that no test hangs. `mostrado` tells whether it showed.
    void quandoAberto(QDialog* d, std::function<void()> script) {
        mostrado = false;
        auto* timer = new QTimer(d);
        auto* relogio = new QElapsedTimer;
        relogio->start();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, d, [=, this] {
            if (!d->isVisible()) {
                if (relogio->elapsed() > 5000) {
                    timer->stop();
                    timer->deleteLater();
                    delete relogio;
                }
                return;
            }
            timer->stop();
            timer->deleteLater();
            delete relogio;
            mostrado = true;
            script();
            if (d->isVisible()) {
                QTimer::singleShot(0, d, [d] {
                    if (d->isVisible()) d->reject();
                });
            }
        });
        timer->start();
    }

    // Values of one field over the rows of a dataset, in order.
    static QStringList coluna(db::DataSet* ds, const QString& field) {
        QStringList out;
        const int f = ds->fieldByName(field).index();
        for (int r = 0; r < ds->recordCount(); ++r)
            out.append(db::valueToString(ds->valueAt(r, f)));
        return out;
    }

    BackendDb t;
    ui::DialogRecorder dialogos;
    QStringList erros;
    bool mostrado = false;
};
