/*
 * Fills ZPL label templates with database values and sends the result to a printer. A value is
 * first marked by shifting its ASCII punctuation and control characters into a private-use range.
 * escaparValores can then tell data from the template's own commands: inside a field it writes
 * them through ^FH hex escapes, and outside a field it drops or restores them. ImprimirEtiquetaZPL
 * reads the template for the station's resolution, binds the parameters and sends one filled
 * template per data row through EnviarTextoImpressora, which chooses the generic spooler, a device
 * port or the text spooler by port name.
 */
#include "labels/impressao_etiqueta_zpl.h"

#include "common/rotinas_banco.h"
#include "labels/parametros_etiqueta_list.h"
#include "platform/db/query.h"
#include "platform/devices/printer_device.h"
#include "platform/devices/printer_spooler.h"
#include "platform/errors.h"
#include "platform/log.h"

namespace {

// The resolution code of this workstation's label printer; "1" (203 dpi) when it has no row.
QString resolucaoEstacao(db::Database& base) {
    db::Query q(base, QStringLiteral("SELECT RESOLUCAO_IMPRESSORA_ZEBRA\n"
                                     "  FROM KORVA_PCP.PARAMETRO_BALANCA\n"
                                     " WHERE codigo_empresa = :empresa\n"
                                     "   AND estacao = :estacao"));
    // The station's row is looked up by the current company and this terminal's name.
    q.paramByName(QStringLiteral("empresa")).setValue(EmpresaAtual(base));
    q.paramByName(QStringLiteral("estacao")).setAsString(NomeTerminal());
    q.open();
    if (q.isEmpty()) return QStringLiteral("1");
    return q.fieldByName(QStringLiteral("RESOLUCAO_IMPRESSORA_ZEBRA")).asString();
}

// While the placeholders are filled, a value's ASCII signs and control characters (those ZPL may
// read as commands or as a field-hex indicator) stand as private-use characters, so that each
// field can then be escaped knowing which characters are data and which are the template's own.
constexpr char16_t kMarca = 0xF700;

bool comando(char16_t c) {
    // Caret and tilde start ZPL commands; control characters and DEL are treated as commands too.
    return c == u'^' || c == u'~' || c < 0x20 || c == 0x7F;
}

bool marcado(QChar c) {
    // Covers exactly the 128 ASCII codes that marcar shifts.
    return c.unicode() >= kMarca && c.unicode() < kMarca + 0x80;
}

char16_t original(QChar c) {
    return static_cast<char16_t>(c.unicode() - kMarca);
}

QString marcar(const QString& valor, bool espacos = true) {
    QString out = valor;
    for (QChar& c : out)
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && (espacos || c != u' '))
            c = QChar(static_cast<char16_t>(kMarca + c.unicode()));
    return out;
}

// The hexadecimal indicator of a ^FH command at `pos` ("^FH" then an optional character).
QChar indicadorFh(const QString& texto, qsizetype pos) {
    const qsizetype i = pos + 3;
    // With nothing after ^FH, or another caret there, ZPL's default indicator, the underscore,
    // applies.
    return i < texto.size() && texto.at(i) != u'^' ? texto.at(i) : QChar(u'_');
}

QString hex(QChar indicador, char16_t c) {
    // e.g. the indicator _ and a caret, 0x5E, give _5E.
    return indicador + QStringLiteral("%1").arg(static_cast<uint>(c), 2, 16, QChar(u'0')).toUpper();
}

// Turns the marked characters back into text: inside the data of a field (after ^FD or ^FV, up
// to the template's next caret) through the field's hexadecimal escape when the value holds a
// command character, elsewhere dropped (command characters) or restored ('_').
QString escaparValores(const QString& texto) {
    QString out;
    out.reserve(texto.size() + 16);
    auto foraDeCampo = [&out](QStringView parte) {
        for (QChar c : parte) {
            if (!marcado(c))
                out += c;
            else if (!comando(original(c)))
                out += QChar(original(c));
        }
    };
    qsizetype i = 0;
    while (i < texto.size()) {
        qsizetype fd = texto.indexOf(QLatin1String("^FD"), i, Qt::CaseInsensitive);
        const qsizetype fv = texto.indexOf(QLatin1String("^FV"), i, Qt::CaseInsensitive);
        // The earlier of ^FD and ^FV opens the next field.
        if (fd < 0 || (fv >= 0 && fv < fd)) fd = fv;
        if (fd < 0) {
            foraDeCampo(QStringView(texto).mid(i));
            break;
        }
        foraDeCampo(QStringView(texto).mid(i, fd - i));
        const qsizetype inicio = fd + 3;
        // A field's data ends at the next caret; marked carets are private-use characters, so only
        // the template's own carets end it.
        qsizetype fim = texto.indexOf(u'^', inicio);
        if (fim < 0) fim = texto.size();
        const QStringView dados = QStringView(texto).mid(inicio, fim - inicio);
        bool precisa = false;
        // Escaping is needed only when the data holds a marked command character.
        for (QChar c : dados) precisa = precisa || (marcado(c) && comando(original(c)));
        // The field's own ^FH, if the template gives one between its last ^FS and this ^FD.
        const qsizetype fs = out.lastIndexOf(QLatin1String("^FS"), -1, Qt::CaseInsensitive);
        const qsizetype fh = out.lastIndexOf(QLatin1String("^FH"), -1, Qt::CaseInsensitive);
        // A ^FH after the last ^FS belongs to this field; searching out sees only text already
        // emitted, which is the template up to this ^FD.
        const bool temFh = fh >= 0 && fh > fs;
        QChar indicador = temFh ? indicadorFh(out, fh) : QChar(u'_');
        // Without the field's own ^FH one is inserted before ^FD, and the field then uses the
        // underscore as its indicator.
        if (precisa && !temFh) out += QLatin1String("^FH");
        out += texto.mid(fd, 3);
        const bool escapar = precisa || temFh;
        for (QChar c : dados) {
            if (!marcado(c)) {
                // The template's own indicator character becomes data once ^FH is ours.
                out += (precisa && !temFh && c == indicador) ? hex(indicador, c.unicode()) : c;
            } else if (escapar && (comando(original(c)) || QChar(original(c)) == indicador)) {
                // Under an active ^FH, command characters and the indicator itself are written as
                // hex so the printer reads them as data.
                out += hex(indicador, original(c));
            } else {
                // Other marked characters, such as punctuation, return as themselves.
                out += QChar(original(c));
            }
        }
        i = fim;
    }
    return out;
}

}  // namespace

// "<<N>>" and "<<UNICODE N>>" are looked for in the column's own letter case; once found, every
// occurrence is replaced whatever its case.
QString PreencherZpl(QString texto, const db::DataSet& row) {
    for (int i = 0; i < row.fieldCount(); ++i) {
        const db::Field& f = row.fieldAt(i);
        const QString valor = f.asString();
        const QString simples = QStringLiteral("<<") + f.fieldName() + QStringLiteral(">>");
        if (texto.contains(simples, Qt::CaseSensitive))
            texto.replace(simples, marcar(valor), Qt::CaseInsensitive);
        const QString unicode = QStringLiteral("<<UNICODE ") + f.fieldName() + QStringLiteral(">>");
        if (texto.contains(unicode, Qt::CaseSensitive))
            texto.replace(unicode, marcar(HexParaTexto(valor.toLatin1())), Qt::CaseInsensitive);
    }
    return escaparValores(texto);
}

QString MarcarValorZpl(const QString& valor) {
    // Spaces stay unmarked, so the trimming applied afterwards to field layout lines still removes
    // them.
    return marcar(valor, false);
}

QString EscaparValoresZpl(const QString& texto) {
    return escaparValores(texto);
}

QString IdLayoutTexto(double idLayout) {
    // Whole ids print without decimals: 42.0 gives "42"; other values keep up to 15 significant
    // digits.
    if (idLayout == static_cast<double>(static_cast<qint64>(idLayout)))
        return QString::number(static_cast<qint64>(idLayout));
    return QString::number(idLayout, 'g', 15);
}

bool ImprimirEtiquetaZPL(db::Database& base, const TParametrosEtiquetaList& parametros,
                         const QString& porta, const QString& sql, const QString& resolucao,
                         double idLayout) {
    const QString id = IdLayoutTexto(idLayout);
    // An empty resolution argument falls back to the station's configured code.
    const QString codigo = resolucao.isEmpty() ? resolucaoEstacao(base) : resolucao;

    db::Query layout(base, QStringLiteral("SELECT SQL, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300dpi, "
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
        // A code other than 1, 2 or 3 selects no column; nothing is then sent, but the data query
        // still runs and use is still recorded per row.
        if (codigo != QLatin1String(r.codigo)) continue;
        zpl = layout.fieldByName(QLatin1String(r.coluna)).asString();
        if (zpl.trimmed().isEmpty())
            throw Error(QStringLiteral("O campo Código ZPL ") + QLatin1String(r.nome) +
                        QStringLiteral(" do Layout Etiqueta (") + id +
                        QStringLiteral(") está vazio. Por favor verifique."));
        imprime = true;
    }
    layout.close();

    // A non-empty sql argument replaces the layout's own query.
    db::Query dados(base, sql.isEmpty() ? sqlLayout : sql);
    for (int i = 0; i < dados.paramCount(); ++i) {
        const QString nome = dados.paramAt(i).name();
        // Every parameter is checked before any value is bound, so a missing one fails before the
        // query runs.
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
        // Use is recorded once per data row, whether or not anything was sent.
        if (imprime) EnviarTextoImpressora(PreencherZpl(zpl, dados), porta);
        RegistrarUsoLayout(base, idLayout);
    }
    return true;
}

void EnviarTextoImpressora(const QString& texto, const QString& porta) {
    // Blank text sends nothing and is not an error.
    if (texto.trimmed().isEmpty()) return;
    // GENERIC in any letter case goes to the spooler printer named Generic; the other port names
    // are compared exactly.
    if (porta.toUpper() == QLatin1String("GENERIC")) {
        ImprimirRawSpooler(QStringLiteral("Generic"), texto);
        return;
    }
    const QString linha = texto + QStringLiteral("\r\n");
    // Any port other than TSPRN is written to as a device, with CRLF appended and the text in
    // UTF-8.
    if (porta != QLatin1String("TSPRN")) {
        GravarPortaDispositivo(porta, linha.toUtf8());
        return;
    }
    if (!devices::PrinterSpooler::printText(linha, QStringLiteral("Etiqueta")))
        throw Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                    QStringLiteral(" da impressora !"));
}

void GravarPortaDispositivo(const QString& porta, const QByteArray& bytes) {
    safepath::Refusal recusa;
    if (devices::PrinterDevice::write(porta, bytes, &recusa)) return;
    QString mensagem = QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                       QStringLiteral(" da impressora !");
    // A path refusal adds its Portuguese reason to the operator's message, and its English reason
    // goes to the log.
    if (recusa.refused()) {
        qCWarning(lcLabels).noquote() << "label port refused:" << recusa.english;
        mensagem += u'\r' + recusa.portuguese;
    }
    throw Error(mensagem);
}

void ImprimirRawSpooler(const QString& nomeImpressora, const QString& texto) {
    const QString impressora = devices::PrinterSpooler::selectPrinter(nomeImpressora);
    devices::PrinterSpooler::printRaw(impressora, texto.toUtf8(),
                                      QStringLiteral("Spooler Document Name"));
}
