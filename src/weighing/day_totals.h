#pragma once

#include <QDate>
#include <QHash>

#include "platform/db/value.h"
#include "weighing/change_log_reader.h"

namespace db {
class Database;
class Query;
}  // namespace db

// The day panel's totals of a production line (head count, halves weighed, halves sent to
// rendering) kept lot by lot: the first reading takes every lot of the day, later readings only
// the lots whose carcass rows the change log names since, so a refresh costs what changed and
// not the size of the day. A change to a table the totals join, or a database without lots in
// its log, reads every lot again.
class DayTotals {
  public:
    struct Totais {
        double cabecas = 0, pesadas = 0, graxaria = 0;
        double restantes() const { return cabecas - pesadas - graxaria; }
    };

    explicit DayTotals(db::Database& database);

    Totais read(const QDate& dia, qint64 linha);
    // Opens the panel's one-row statement (pesagem_sql::totalDiaMostrado) with the sums.
    void show(db::Query& painel, const QDate& dia, qint64 linha);

    // What the readings cost, for tests and the benchmark.
    int fullReadings() const { return m_completas; }
    int lotsReread() const { return m_relidos; }

  private:
    void readAll();
    void readWeighed(const char* condicao, const db::Value& lote);

    struct Pesadas {
        double pesadas = 0, graxaria = 0;
    };
    db::Database& m_database;
    ChangeLogReader m_log;
    bool m_lido = false;
    QDate m_dia;
    qint64 m_linha = 0;
    QHash<qint64, double> m_cabecas;
    QHash<qint64, Pesadas> m_pesadas;
    int m_completas = 0;
    int m_relidos = 0;
};
