#include "labels/impressao_etiqueta_zpl.h"

#include "host/rotinas_banco.h"
#include "labels/parametros_etiqueta_list.h"
#include "platform/db/query.h"
#include "platform/devices/printer_device.h"
#include "platform/devices/printer_spooler.h"
#include "platform/errors.h"

namespace {

const QString kAlias = QStringLiteral("Data_Base");

// The resolution code of this workstation's label printer; "1" (203 dpi) when it has no row.
QString resolucaoEstacao() {
    db::Query q(kAlias, QStringLiteral("SELECT RESOLUCAO_IMPRESSORA_ZEBRA\n"
                                       "  FROM KORVA_PCP.PARAMETRO_BALANCA\n"
                                       " WHERE codigo_empresa = :empresa\n"
                                       "   AND estacao = :estacao"));
    q.paramByName(QStringLiteral("empresa")).setValue(EmpresaAtual());
    q.paramByName(QStringLiteral("estacao")).setAsString(NomeTerminal());
    q.open();
    if (q.isEmpty()) return QStringLiteral("1");
    return q.fieldByName(QStringLiteral("RESOLUCAO_IMPRESSORA_ZEBRA")).asString();
}

// Replaces the placeholders of one row: "<<N>>" and "<<UNICODE N>>" are looked for in the
// column's own letter case; once found, every occurrence is replaced whatever its case.
QString preencherZpl(QString texto, const db::DataSet& row) {
    for (int i = 0; i < row.fieldCount(); ++i) {
        const db::Field& f = row.fieldAt(i);
        const QString valor = f.asString();
        const QString simples = QStringLiteral("<<") + f.fieldName() + QStringLiteral(">>");
        if (texto.contains(simples, Qt::CaseSensitive))
            texto.replace(simples, valor, Qt::CaseInsensitive);
        const QString unicode = QStringLiteral("<<UNICODE ") + f.fieldName() + QStringLiteral(">>");
        if (texto.contains(unicode, Qt::CaseSensitive))
            texto.replace(unicode, HexParaTexto(valor.toLatin1()), Qt::CaseInsensitive);
    }
    return texto;
}

}  // namespace

QString IdLayoutTexto(double idLayout) {
    if (idLayout == static_cast<double>(static_cast<qint64>(idLayout)))
        return QString::number(static_cast<qint64>(idLayout));
    return QString::number(idLayout, 'g', 15);
}

bool ImprimirEtiquetaZPL(const TParametrosEtiquetaList& parametros, const QString& porta,
                         const QString& sql, const QString& resolucao, double idLayout) {
    const QString id = IdLayoutTexto(idLayout);
    const QString codigo = resolucao.isEmpty() ? resolucaoEstacao() : resolucao;

    db::Query layout(kAlias, QStringLiteral("SELECT SQL, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300dpi, "
                                            "LAYOUT_ETIQUETA_600dpi\n"
                                            "  FROM KORVA_VEN.LAYOUT_EXP\n"
                                            " WHERE ID_LAYOUT_EXP = :ID_LAYOUT_EXP\n"
                                            "   AND NOVO_LAYOUT = 1"));
    layout.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayout);
    layout.open();
    if (layout.isEmpty())
        throw Error(QStringLiteral("Layout Etiqueta (") + id +
                    QStringLiteral(") não localizado. Por favor verifique."));
    const QString sqlLayout = layout.fieldByName(QStringLiteral("SQL")).asString();
    if (sqlLayout.trimmed().isEmpty())
        throw Error(QStringLiteral("O campo Comando SQL do Layout Etiqueta (") + id +
                    QStringLiteral(") está vazio. Por favor verifique."));

    struct Resolucao {
        const char* codigo;
        const char* coluna;
        const char* nome;
    };
    static constexpr Resolucao kResolucoes[] = {{"1", "LAYOUT_ETIQUETA", "203 dpi"},
                                                {"2", "LAYOUT_ETIQUETA_300dpi", "300 dpi"},
                                                {"3", "LAYOUT_ETIQUETA_600dpi", "600 dpi"}};
    QString zpl;
    bool imprime = false;
    for (const Resolucao& r : kResolucoes) {
        if (codigo != QLatin1String(r.codigo)) continue;
        zpl = layout.fieldByName(QLatin1String(r.coluna)).asString();
        if (zpl.trimmed().isEmpty())
            throw Error(QStringLiteral("O campo Código ZPL ") + QLatin1String(r.nome) +
                        QStringLiteral(" do Layout Etiqueta (") + id +
                        QStringLiteral(") está vazio. Por favor verifique."));
        imprime = true;
    }
    layout.close();

    db::Query dados(kAlias, sql.isEmpty() ? sqlLayout : sql);
    for (int i = 0; i < dados.paramCount(); ++i) {
        const QString nome = dados.paramAt(i).name();
        if (!parametros.GetParam(nome))
            throw Error(QStringLiteral("Parâmetro (") + nome +
                        QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                        QStringLiteral(") não previsto na Rotina de Impressão"));
    }
    for (int i = 0; i < dados.paramCount(); ++i) {
        db::Param& p = dados.paramAt(i);
        const PParametrosEtiqueta e = parametros.GetParam(p.name());
        db::Value valor;
        if (!ConverterParaTipo(e->valor, e->tipoDados, &valor))
            throw Error(QStringLiteral("Atenção Problemas no parâmetro ") + p.name() +
                        QStringLiteral(" com valor ") + db::valueToString(e->valor) +
                        QStringLiteral(" e tipo de dados ") + QString::number(e->tipoDados));
        p.setValue(valor);
    }

    dados.open();
    for (dados.first(); !dados.eof(); dados.next()) {
        if (imprime) EnviarTextoImpressora(preencherZpl(zpl, dados), porta);
        RegistrarUsoLayout(kAlias, idLayout);
    }
    return true;
}

void EnviarTextoImpressora(const QString& texto, const QString& porta) {
    if (texto.trimmed().isEmpty()) return;
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        ImprimirRawSpooler(QStringLiteral("Generic"), texto);
        return;
    }
    const QString linha = texto + QStringLiteral("\r\n");
    const bool ok = porta == QLatin1String("TSPRN")
                        ? devices::PrinterSpooler::printText(linha, QStringLiteral("Etiqueta"))
                        : devices::PrinterDevice::write(porta, linha.toUtf8());
    if (!ok)
        throw Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                    QStringLiteral(" da impressora !"));
}

void ImprimirRawSpooler(const QString& nomeImpressora, const QString& texto) {
    const QString impressora = devices::PrinterSpooler::selectPrinter(nomeImpressora);
    devices::PrinterSpooler::printRaw(impressora, texto.toUtf8(),
                                      QStringLiteral("Spooler Document Name"));
}
