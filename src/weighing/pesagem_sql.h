#pragma once

#include <QStringList>

// Statements of the weighing window, in the plant database's Oracle dialect.
namespace pesagem_sql {

// The queue of classified halves not yet weighed and the day's weighed halves, newest first;
// a condition on R (the slaughter record) narrows both to some records in the same order.
// Equal times are ordered by the record, so two readings always agree.
QStringList proxRegistroAbate(const char* condicao = "");
QStringList gridPrincipal(const char* condicao = "");
QStringList loteAbate();     // the day's open lots
QStringList gravaPesagem();  // the carcass weighing row being written
QStringList totalCarcaca();  // halves already weighed in a lot
QStringList classifPeso();   // weight class of a total
QStringList taraGrupoEspecie();
QStringList fatorPesagem(bool somenteAtivos);  // assessor rows first, then the general ones
QStringList arredondarIntervalo(bool intervaloCinco);
QStringList logBalanca(bool confirmar = true);
QStringList carimbarRegistroAbate(bool bandaB);  // stamps the slaughter record of a half
QStringList vinculoRegistroAbate();              // the link check after a recording
QStringList excluirCarcacaPesagem();             // inside the caller's transaction
// The carcass weighing row written: insert, or update while both weights are as read.
QStringList updPrincipalInsert();
QStringList updPrincipalModify();

// Summaries.
QStringList cabecalho();
QStringList totalLote();
QStringList totalDia();
// The day's totals by lot, for keeping them lot by lot (DayTotals): head counts, and halves
// weighed and sent to rendering (condicao narrows it, e.g. to one lot); the panel's row made of
// the sums.
QStringList cabecasPorLote();
QStringList pesadasPorLote(const char* condicao = "");
QStringList totalDiaMostrado();
QStringList tipificacao();
QStringList classificacao();
QStringList media();
QStringList mediaSexo();
QStringList nomenclatura();

}  // namespace pesagem_sql
