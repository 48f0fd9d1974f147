#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <memory>
#include <vector>

#include "platform/db/query.h"
#include "weighing/change_log_reader.h"

// A list of the day that DayLists keeps up to date: rows taken out and put in place, by index
// among the rows read, without reading the statement again. The result kept for reuse is let
// go with the first change (the database changed since it was read), so that the rows taken out
// are given back.
class DayList : public db::Query {
  public:
    using db::Query::Query;
    void takeRowAt(int index) {
        dropKeptResult();
        takeStoredRow(index);
    }
    void putRowAt(int index, const QList<db::Value>& values) {
        dropKeptResult();
        putStoredRow(index, values);
    }
    using db::Query::setPositionField;
};

// The weighing window's lists of the day (the queue of halves to weigh, the weighed halves and
// the open lots) kept equal to what reading them again would show. The first reading is a full
// one; after it, when the plant database keeps its change log (KORVA_PEC.MUDANCA_DIA), only the
// slaughter records named there since the last reading are read again and their rows are put
// in place; a change to a table the lists join (a lot, a species, a description ...) or a
// large batch of changes reads the lists again. Without the log every update is a full read.
class DayLists {
  public:
    DayLists(DayList* fila, DayList* pesadas, db::Query* lotes);

    // Brings the queue and the open lots up to date for the day and company, and the weighed
    // list with them once it has been opened (openWeighed). Returns true when a list changed.
    bool update(const QDate& dia, qint64 empresa);
    // Opens the weighed list (fully read the first time) and brings every list up to date.
    bool openWeighed(const QDate& dia, qint64 empresa);

    // What the last updates cost, for tests and the benchmark.
    int fullReadings() const { return m_completas; }
    int recordsReread() const { return m_relidos; }

  private:
    // Sort key of a row: the list's time (classification or weighing) as the wall clock reads
    // it, in milliseconds from a fixed day (kSemHora when null), the half, the record.
    struct Chave {
        qint64 hora = 0;
        QString banda;
        qint64 registro = 0;
    };
    struct Lista {
        DayList* dados = nullptr;
        QString campoHora;
        bool decrescente = false;
        QList<QString> sql;         // the full statement's lines, for the filtered reading
        std::vector<Chave> chaves;  // in the rows' order
        QHash<qint64, QList<Chave>> porRegistro;
        int primeiroMudado = -1;
        bool preparada = false;  // the narrowed statement has run once on this list
    };

    bool menor(const Lista& l, const Chave& a, const Chave& b) const;
    static Chave keyOfRow(db::Query& q, const QString& campoHora, int row);
    static Chave chave(const db::Value& hora, const db::Value& banda, const db::Value& registro);
    void indexar(Lista& l);
    void retirar(Lista& l, qint64 registro);
    void reread(Lista& l, qint64 registro);
    void preparar(Lista& l);
    void number(Lista& l);
    void readAll(bool pesadas);
    void abrir(db::Query* q, bool porEmpresa);
    ChangeLogReader& log();

    Lista m_fila;
    Lista m_pesadas;
    db::Query* m_lotes = nullptr;
    QDate m_dia;
    qint64 m_empresa = 0;
    std::unique_ptr<ChangeLogReader> m_log;
    int m_completas = 0;
    int m_relidos = 0;
};
