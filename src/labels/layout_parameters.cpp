/*
 * Lists the named values a layout query may bind, in a fixed order, built from one label request.
 * Values known at build time are copied into their closures. The station and company values
 * capture the session and the request by reference and query the database only when `value()` is
 * called. The field layout path drops the template-only names, treats the expiry date as a day and
 * falls back to the request's company.
 */
#include "labels/layout_parameters.h"

#include "common/rotinas_banco.h"
#include "labels/etiqueta.h"
#include "labels/parametros_etiqueta.h"

namespace {

// An invalid date-time becomes a null value, not an invalid date.
db::Value dateTime(const QDateTime& dt) {
    return dt.isValid() ? db::Value(dt) : db::Value();
}

// The workstation's scale parameter row, by station name in upper case.
db::Value maquina(db::Database& base) {
    return ConsultaValor(base, QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA"),
                         QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                         QString(), NomeTerminal().toUpper());
}

// The company of the request's production line, or the request's company when it names none.
// fallback: a line without a company also gives the request's company.
db::Value empresa(db::Database& base, const TEtiqueta& e, bool fallback) {
    // A zero production line skips the lookup and uses the request's company.
    if (e.idLinhaProducao == 0) return e.codigoEmpresa;
    const db::Value v = ConsultaValor(
        base, QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
        QStringLiteral("ID_LINHA_PRODUCAO"), QString(), db::Value(e.idLinhaProducao));
    // Only the field layout path falls back; on the template path an empty lookup result is
    // returned as it is.
    if (fallback && db::valueToString(v).isEmpty()) return e.codigoEmpresa;
    return v;
}

}  // namespace

QList<LayoutParameters::Offer> LayoutParameters::offers(db::Database& base, const TEtiqueta& e,
                                                        Path path) {
    const bool campos = path == Path::FieldLayout;
    QList<Offer> list;
    auto add = [&list](const char* name, quint8 type, std::function<db::Value()> value) {
        list.append({QString::fromLatin1(name), type, std::move(value)});
    };
    // Wraps a copy of the value, so later changes to the request do not reach these offers.
    auto fixed = [](const db::Value& v) { return [v] { return v; }; };

    add("ID_LOTE_ENTRADA", ftFloat, fixed(e.idLoteEntrada));
    add("NUMERO_CAIXA", ftString, fixed(e.numeroCaixa));
    add("ID_IDIOMA", ftFloat, fixed(e.idIdioma));
    // Queried when asked for, on each call of value().
    add("MAQUINA", ftString, [&base] { return maquina(base); });
    add("DATA_IMPRESSA", ftDateTime, fixed(dateTime(e.dataImpressa)));
    add("DATA_PRODUCAO", ftDateTime, fixed(dateTime(e.dataProducao)));
    // DATA carries the production date again, but only for template layouts.
    if (!campos) add("DATA", ftDateTime, fixed(dateTime(e.dataProducao)));
    add("PESO", ftFloat, fixed(e.pesoLiquido));
    add("NUMERO_LOTE", ftFloat, fixed(e.numeroLote));
    // A field layout compares the expiry date as a date.
    add("DATA_VALIDADE", ftDateTime,
        fixed(dateTime(campos && e.dataValidade.isValid()
                           ? QDateTime(e.dataValidade.date(), QTime(0, 0))
                           : e.dataValidade)));
    add("QUANTIDADE", ftFloat, fixed(e.qtdPC));
    add("CODIGO_PRODUTO", ftString, fixed(e.codigoProduto));
    add("TARA_CAIXA", ftFloat, fixed(e.taraCaixa));
    add("TARA_EMBALAGEM", ftFloat, fixed(e.taraEmbalagem));
    add("PESO_BRUTO", ftFloat, fixed(e.pesoBruto));
    add("PESO_LIQUIDO", ftFloat, fixed(e.pesoLiquido));
    add("SEQUENCIAL_PRODUTO", ftFloat, fixed(e.sequencialProduto));
    // Lazy, and evaluated again on each call.
    add("CODIGO_EMPRESA", ftFloat, [&base, &e, campos] { return empresa(base, e, campos); });
    // EMPRESA is added at most once: this condition and the internal-label branch below cannot
    // both hold.
    if (campos || !e.etiquetaInterna)
        add("EMPRESA", ftFloat, [&base, &e, campos] { return empresa(base, e, campos); });
    add("CLIENTE", ftFloat, fixed(e.codigoCliente));
    add("CODIGO_FABRICA", ftString, fixed(e.codigoFabricaCodBar));
    add("PRODUTO_SIMILAR", ftString, fixed(e.codigoProdutoSimilar));
    add("SEQUENCIAL_PRODUTO_SIMILAR", ftFloat, fixed(e.sequencialProdutoSimilar));
    add("ID_CARCACA_PESAGEM", ftFloat, fixed(e.idCarcacaPesagem));
    add("CRACHA", ftString, fixed(e.cracha));
    add("DATA_ABATE", ftDateTime, fixed(e.dataAbate));
    add("EMPRESA_CONECTADA", ftFloat, [&base] { return EmpresaAtual(base); });
    add("ID_PALLET", ftFloat, fixed(e.idPallet));
    add("ID_GANCHEIRA", ftFloat, fixed(e.idGancheira));
    add("BANDA", ftInteger, fixed(e.banda));
    // Tracing and PCP table names are offered only to template layouts.
    if (!campos) {
        add("RASTREABILIDADE", ftString, fixed(e.rastreabilidade));
        add("ID_TABELA_PCP", ftFloat, fixed(e.idTabelaPcp));
        add("ID_ITEM_TABELA_PCP", ftFloat, fixed(e.idItemTabelaPcp));
        if (e.etiquetaInterna) {
            add("EMPRESA", ftInteger, fixed(e.codigoProduto));
            add("CODIGO_BARRA", ftString, fixed(e.codigoBarrasEtiquetaInterna));
        }
    }
    return list;
}
