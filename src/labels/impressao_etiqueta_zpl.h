#pragma once

#include <QString>

class TParametrosEtiquetaList;
namespace db {
class DataSet;
class Database;
}  // namespace db

// Prints the labels of a template layout (KORVA_VEN.LAYOUT_EXP with NOVO_LAYOUT = 1), read on the
// session `base`: binds the parameters to the layout's query (or to `sql` when given), and for
// each row sends the ZPL text of the resolution with its placeholders replaced. An empty
// `resolucao` reads the workstation's setting. True when every row was printed; every failure
// raises an Error.
bool ImprimirEtiquetaZPL(db::Database& base, const TParametrosEtiquetaList& parametros,
                         const QString& porta, const QString& sql, const QString& resolucao,
                         double idLayout);

// Sends one label text to a printer port: "GENERIC" (any case) as a raw spooler job, "TSPRN"
// to the default printer as text, anything else as a device or file name (UTF-8, content
// replaced). A blank text sends nothing. Raises "Problemas ao abrir conexão com a porta ..."
// when the port cannot be opened, written or closed.
void EnviarTextoImpressora(const QString& texto, const QString& porta);

// Writes the bytes to a device or file port. Raises "Problemas ao abrir conexão com a porta ..."
// when it cannot be written; a port refused as unsafe (a link, a folder other users can
// change) adds the reason and is logged.
void GravarPortaDispositivo(const QString& porta, const QByteArray& bytes);

// One raw job of the text's UTF-8 bytes on the first printer whose name contains
// nomeImpressora (the default printer when none does). Failures are silent.
void ImprimirRawSpooler(const QString& nomeImpressora, const QString& texto);

// A layout identifier as messages show it: without decimals when whole.
QString IdLayoutTexto(double idLayout);

// The ZPL text of one label: the template with its placeholders ("<<COLUMN>>", "<<UNICODE
// COLUMN>>") replaced by the row's values. Values are data, never commands: a caret, a tilde or
// a control character in a value is printed through the field's hexadecimal escape (^FH is put
// before the field's ^FD when the template has none there), or dropped where a value stands
// outside field data. Values without them go in unchanged.
QString PreencherZpl(QString texto, const db::DataSet& row);

// The same rule for label text put together elsewhere (the field layouts): each value is marked
// as data with MarcarValorZpl (its blanks stay blanks), and the finished text goes through
// EscaparValoresZpl once.
QString MarcarValorZpl(const QString& valor);
QString EscaparValoresZpl(const QString& texto);
