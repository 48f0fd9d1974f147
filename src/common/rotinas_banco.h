#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/db/value.h"

class QWidget;
namespace db {
class Database;
}

// Shared routines of the library's windows and label code. Each database routine runs one
// statement on a temporary query over the session it is given.

QDateTime DataHoraServidor(db::Database& base);
double ProximoSequencial(db::Database& base, const QString& sequencia);
db::Value EmpresaAtual(db::Database& base);
QString NomeEmpresa(db::Database& base, double codigoEmpresa);
db::Value ValorConfiguracao(db::Database& base, const QString& coluna);
// tabela, campo, campoChave and condicao are program constants; valorChave is always bound.
db::Value ConsultaValor(db::Database& base, const QString& tabela, const QString& campo,
                        const QString& campoChave, const QString& condicao,
                        const db::Value& valorChave);
QString NomeTerminal();
// The terminal name the weighing station runs as, logged with the reason for the choice. A
// ClientName the station cannot use (too short, "?" or "ÿ" in it) is refused with an error that
// states the rule, instead of silently becoming the host name.
QString NomeTerminalDaEstacao();
QString HexParaTexto(const QByteArray& hex);
void RegistrarUsoLayout(db::Database& base, double idLayoutExp);
// Places the toolbar's controls left to right in the order of their tags (see
// TF_Global_Form5::tag); hidden controls take no space.
void OrganizarBarraFerramentas(QWidget* barra);

// The statement ConsultaValor runs (exposed for tests).
QStringList ConsultaValorSql(const QString& tabela, const QString& campo, const QString& campoChave,
                             const QString& condicao);
