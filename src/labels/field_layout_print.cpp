/*
 * Prints a field layout by building SQL from the layout's records and fields. run prepares the
 * private work folder and calls imprimir, then performs the end steps whatever happened: recording
 * the layout's use, marking the traceability print, sending the work file and deleting it.
 * imprimir binds the request's values to the data query's parameters, turns each field into a
 * select expression through expressao, and wraps the data query as a subquery. It writes the rows
 * either as grouped lines into the work file or, when a Unicode field sets Impressaodll on the
 * owner, as one text sent straight to the port. m_arquivo carries the chosen work file from
 * imprimir to run, which sends and removes it.
 */
#include "labels/field_layout_print.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <exception>
#include <memory>

#include "common/rotinas_banco.h"
#include "labels/etiqueta.h"
#include "labels/impressao_etiqueta_zpl.h"
#include "labels/imprime_etq_class.h"
#include "labels/layout_parameters.h"
#include "labels/parametros_etiqueta.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/operator_text.h"
#include "platform/safe_path.h"
#include "platform/ui/dialogs.h"

namespace {

const QString kCaption = QStringLiteral(".:: Advertência ::.");
// Number of timestamped names escolherArquivo tries after the plain name before it gives up with
// EAbort.
constexpr int kTentativasNome = 11;

// Makes an SQL string literal by doubling each single quote: O'Neil becomes 'O''Neil'.
QString literal(const QString& s) {
    QString t = s;
    return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Makes a quoted SQL identifier by doubling embedded double quotes, so a field's content can name
// a column but cannot add SQL text.
QString identificador(const QString& s) {
    QString t = s;
    return u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Width of RPAD: only a whole number ever reaches the statement.
QString largura(const FieldLayoutPrint::Campo& c) {
    // At most nine digits keep the width inside the int range and reject signs, decimals and inner
    // spaces.
    static const QRegularExpression whole(QStringLiteral("^\\d{1,9}$"));
    const db::Value v = db::normalise(c.tamanho);
    QString text;
    // A float column arrives as a double: 12.0 becomes "12", while 12.5 or -1 leave text empty and
    // fail the match below.
    if (db::typeOf(v) == db::FieldType::Float) {
        const double d = v.toDouble();
        if (d >= 0 && d < 1e9 && d == static_cast<double>(static_cast<qint64>(d)))
            text = QString::number(static_cast<qint64>(d));
    } else if (!v.isNull() && v.isValid()) {
        text = db::valueToString(v).trimmed();
    }
    // Empty text also fails here, so a null or missing width raises this error.
    if (!whole.match(text).hasMatch())
        throw Error(QStringLiteral("Tamanho (") + db::valueToString(c.tamanho) +
                    QStringLiteral(") do campo ") + c.conteudo + QStringLiteral(" do registro ") +
                    QString::number(c.registro) + QStringLiteral(" não é um número inteiro."));
    // Re-rendered from the parsed number so leading zeros go: "007" becomes "7".
    return QString::number(text.toLongLong());
}

// The work file's name must stay inside the work folder.
QString nomeSeguro(const QString& s) {
    QString t = s;
    // Slashes, backslashes and NUL become underscores, so a box number such as 1/2 gives the file
    // name etiqueta_1_2 rather than a subfolder.
    for (QChar& ch : t)
        if (ch == u'/' || ch == u'\\' || ch.unicode() == 0) ch = u'_';
    return t;
}

}  // namespace

FieldLayoutPrint::FieldLayoutPrint(TImprimeEtqClass& owner, const TEtiqueta& etiqueta,
                                   const LayoutRow& layout)
    : m_owner(owner), m_etiqueta(etiqueta), m_layout(layout) {}

QString FieldLayoutPrint::expressao(const Campo& c, Tipo tipo) {
    // Sets the decimal comma and group point for TO_CHAR of numbers, whatever the session's own
    // numeric settings are.
    static const QString numericos = literal(QStringLiteral("NLS_NUMERIC_CHARACTERS=',.'"));
    const QString formato = literal(db::valueToString(c.formato));
    const QString conteudo =
        tipo == Tipo::Constante ? literal(c.conteudo) : identificador(c.conteudo);
    QString valor;  // the field's text before padding or trimming
    switch (tipo) {
        case Tipo::Constante:
        case Tipo::Texto:
            valor = conteudo;
            break;
        case Tipo::Numerico:
            // e.g. content PESO with format 9990,00 gives TO_CHAR("PESO", '9990,00',
            // 'NLS_NUMERIC_CHARACTERS='',.''').
            valor = QStringLiteral("TO_CHAR(%1, %2, %3)").arg(conteudo, formato, numericos);
            break;
        case Tipo::DataHora:
            valor = QStringLiteral("TO_CHAR(%1, %2)").arg(conteudo, formato);
            break;
    }
    QString e;
    // Trimming wins over fixed width: a field with both flags is only trimmed, so its width is
    // never checked.
    if (c.eliminaEspaco) {
        e = QStringLiteral("TRIM(%1)").arg(valor);
    } else if (c.fixo) {
        // A number is trimmed before padding: its format model leaves a sign position.
        const QString base = tipo == Tipo::Numerico ? QStringLiteral("TRIM(%1)").arg(valor) : valor;
        // largura runs only on this branch, so an invalid width raises an Error only for fixed
        // fields that are not trimmed.
        e = QStringLiteral("RPAD(%1, %2)").arg(base, largura(c));
    } else {
        e = valor;
    }
    // Every field of one record gets the alias X<record order>, and linhas groups columns by the
    // name part before the first underscore; a U field also gets UNICODE appended, which imprimir
    // looks for in column names.
    return e + QStringLiteral(" AS X") + QString::number(c.registro) +
           (c.tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
}

QStringList FieldLayoutPrint::linhas(const QStringList& colunas, const QStringList& valores) {
    QStringList out;
    // No columns give no lines, not one empty line.
    if (colunas.isEmpty()) return out;
    auto grupo = [](const QString& nome) { return nome.section(u'_', 0, 0); };
    QString atual = grupo(colunas.first());
    QString linha;
    for (int i = 0; i < colunas.size(); ++i) {
        const QString g = grupo(colunas[i]);
        // A new group closes the current line: columns X1, X1_1 and X2 with values a, b and c give
        // the lines ab and c.
        if (g != atual) {
            out.append(linha.trimmed());
            // valores.value returns an empty string for an index past its end, so a short list
            // never reads out of range.
            linha = valores.value(i);
        } else {
            linha += valores.value(i);
        }
        atual = g;
    }
    out.append(linha.trimmed());
    return out;
}

QString FieldLayoutPrint::pastaTrabalho() {
    return QDir(safepath::runtimeFolder()).filePath(QStringLiteral("KORVA"));
}

QString FieldLayoutPrint::escolherArquivo(const QString& pasta) const {
    const QString base =
        QDir(pasta).filePath(QStringLiteral("etiqueta_") + nomeSeguro(m_etiqueta.numeroCaixa));
    QString nome = base;
    // The plain name is tried first. While a file exists under the name, the current time is
    // appended, and when the eleventh timestamped name also exists the print is aborted with
    // EAbort.
    for (int tentativa = 0; QFile::exists(nome); ++tentativa) {
        if (tentativa == kTentativasNome) throw EAbort();
        nome = base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_hh_mm_ss"));
    }
    return nome;
}

bool FieldLayoutPrint::run() {
    bool resultado = false;
    std::exception_ptr erro;  // first error that reaches the caller
    const QString pasta = pastaTrabalho();
    QString porque;
    try {
        // The folder is created or checked before anything else; a refusal is logged with its
        // reason, while the operator later sees only the folder path.
        safepath::privateFolder(pasta);
    } catch (const Error& e) {
        porque = e.message();
        qCWarning(lcLabels).noquote() << "label work folder refused:" << porque;
    }
    // A folder error skips printing but still lets the end steps run, and it is rethrown at the
    // end.
    if (!porque.isEmpty()) {
        erro = std::make_exception_ptr(
            Error(QStringLiteral("Não foi possível criar a pasta ") + pasta));
    } else {
        try {
            resultado = imprimir();
        } catch (const std::exception& e) {
            const QString shown =
                QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r") +
                IdLayoutTexto(m_layout.id) + QStringLiteral(" - ") + m_layout.descricao +
                QStringLiteral("!\r\r") + operatorText(e);
            logShownError(QStringLiteral("label layout %1").arg(IdLayoutTexto(m_layout.id)), shown,
                          e);
            ui::Dialogs::warning(kCaption, shown);
            resultado = false;
        }
    }

    // End steps: each runs whatever happened before; the first error is raised at the end.
    auto passo = [&erro](const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            // Only the first failure is kept; the remaining steps still run.
            if (!erro) erro = std::current_exception();
        }
    };
    // A layout id of 0 is never recorded.
    if (m_layout.id != 0) passo([this] { RegistrarUsoLayout(m_owner.sessao(), m_layout.id); });
    if (m_etiqueta.setaImpressaoClassificacaoFinalRastreabilidade &&
        !m_etiqueta.cracha.trimmed().isEmpty())
        passo([this] { m_owner.registrarImpressao(m_etiqueta); });
    // In Unicode mode imprimir already sent the text, so the work file is only deleted; the
    // existence check covers a run that stopped after choosing the name but before writing the
    // file.
    if (!m_owner.Impressaodll && !m_arquivo.isEmpty() && QFile::exists(m_arquivo))
        passo([this] { m_owner.enviarArquivoImpressora(m_arquivo, m_etiqueta.portaImpressora); });
    // Removal follows sending, and its result is not checked.
    if (!m_arquivo.isEmpty()) QFile::remove(m_arquivo);
    // Cleared here so that the owner's next print does not start in Unicode mode.
    m_owner.Impressaodll = false;
    if (erro) std::rethrow_exception(erro);
    return resultado;
}

bool FieldLayoutPrint::imprimir() {
    const QString id = IdLayoutTexto(m_layout.id);
    // A code page the system cannot convert to would leave the work file empty: no label.
    if (!m_owner.codePage().isValid())
        throw Error(QStringLiteral("Página de código desconhecida: ") + m_owner.codePage().name() +
                    QStringLiteral(" (PESAGEM_CODE_PAGE, labels/code_page)"));
    // Kept in m_arquivo, which run uses to send and delete the file even after a later error.
    m_arquivo = escolherArquivo(pastaTrabalho());

    // Zero or null means inactive, as LayoutRow states; the warning is shown and EAbort ends the
    // print.
    if (db::valueToInt(m_layout.ativo) == 0) {
        ui::Dialogs::warning(kCaption, QStringLiteral("O Layout Informado(") + id +
                                           QStringLiteral(") encontra-se inativo! Por favor, "
                                                          "verifique!"));
        throw EAbort();
    }

    // The data query and the request's values for the parameters it uses.
    const bool fixa = !m_etiqueta.sqlFixaImpressao.trimmed().isEmpty();
    // A non-blank fixed query replaces the layout's query, and the label query below also wraps
    // it.
    const QString sqlDados = fixa ? m_etiqueta.sqlFixaImpressao.trimmed() : m_layout.sql;
    db::Database& base = m_owner.sessao();
    auto dados = std::make_unique<db::Query>(base, sqlDados);
    const QList<LayoutParameters::Offer> ofertas =
        LayoutParameters::offers(base, m_etiqueta, LayoutParameters::Path::FieldLayout);
    QList<const LayoutParameters::Offer*> usadas;
    // Each parameter needs an offer of the same name, compared without case; the first match wins,
    // and a parameter with none aborts the print.
    for (int i = 0; i < dados->paramCount(); ++i) {
        const QString nome = dados->paramAt(i).name();
        const LayoutParameters::Offer* oferta = nullptr;
        for (const auto& o : ofertas)
            if (o.name.compare(nome, Qt::CaseInsensitive) == 0) {
                oferta = &o;
                break;
            }
        if (!oferta)
            throw Error(QStringLiteral("Parâmetro (") + nome +
                        QStringLiteral(") informado no SQL do Layout de Etiqueta (") + id +
                        QStringLiteral(") não previsto na Rotina de Impressão"));
        // usadas follows the parameter indexes, so the next two loops read usadas[i] for parameter
        // i.
        usadas.append(oferta);
    }
    for (int i = 0; i < dados->paramCount(); ++i) {
        db::Param& p = dados->paramAt(i);
        // Any offer type other than string, integer or date-time is bound as a float.
        p.setDataType(usadas[i]->type == ftString     ? db::FieldType::String
                      : usadas[i]->type == ftInteger  ? db::FieldType::Integer
                      : usadas[i]->type == ftDateTime ? db::FieldType::DateTime
                                                      : db::FieldType::Float);
    }
    for (int i = 0; i < dados->paramCount(); ++i) {
        db::Param& p = dados->paramAt(i);
        const db::Value bruto = usadas[i]->value();
        db::Value valor;
        // A value that cannot be converted to the offer's type aborts with its name, value and
        // numeric type code.
        if (!ConverterParaTipo(bruto, usadas[i]->type, &valor))
            throw Error(QStringLiteral("Atenção Problemas no parâmetro ") + p.name() +
                        QStringLiteral(" com valor ") + db::valueToString(bruto) +
                        QStringLiteral(" e tipo de dados ") + QString::number(usadas[i]->type));
        p.setValue(valor);
    }
    // Opened here so that its column types are known when each field chooses Numerico, DataHora or
    // Texto below.
    dados->open();

    // The layout's fields, in record order then field order.
    db::Query campos(
        base,
        QStringLiteral("SELECT R.ORDEM ORDEM_REGISTRO, R.FIXO, C.ORDEM, C.TIPO, C.FORMATO,\n"
                       "       C.TAMANHO, C.CONTEUDO, C.NOME, C.ELIMINA_ESPACO_VAZIO\n"
                       "  FROM KORVA_VEN.LAYOUT_EXP_CAMPO C, KORVA_VEN.LAYOUT_EXP_REGISTRO R\n"
                       " WHERE R.ID_LAYOUT_EXP_REGISTRO = C.ID_LAYOUT_EXP_REGISTRO\n"
                       "   AND R.ID_LAYOUT_EXP = :ID_LAYOUT_EXP\n"
                       " ORDER BY R.ORDEM, C.ORDEM"));
    campos.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(m_layout.id);
    campos.open();
    QString selecao;
    QList<bool> ehValor;  // per label column: the database's data, not the layout's own text
    // Fields arrive ordered by record, then by field, which is the order the select list and later
    // the label lines follow.
    for (campos.first(); !campos.eof(); campos.next()) {
        Campo c;
        c.registro =
            static_cast<int>(campos.fieldByName(QStringLiteral("ORDEM_REGISTRO")).asInteger());
        c.fixo = campos.fieldByName(QStringLiteral("FIXO")).asInteger() == 1;
        c.tipo = campos.fieldByName(QStringLiteral("TIPO")).asString();
        c.formato = campos.fieldByName(QStringLiteral("FORMATO")).value();
        c.tamanho = campos.fieldByName(QStringLiteral("TAMANHO")).value();
        c.conteudo = campos.fieldByName(QStringLiteral("CONTEUDO")).asString();
        c.eliminaEspaco =
            campos.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asInteger() == 1;
        Tipo tipo = Tipo::Constante;
        // Only V and U fields read a column, whose type chooses the TO_CHAR form; a field with any
        // other letter stays a constant.
        if (c.tipo == QLatin1String("V") || c.tipo == QLatin1String("U")) {
            switch (dados->fieldByName(c.conteudo).dataType()) {
                case db::FieldType::Integer:
                case db::FieldType::Float:
                    tipo = Tipo::Numerico;
                    break;
                case db::FieldType::DateTime:
                    tipo = Tipo::DataHora;
                    break;
                case db::FieldType::String:
                    tipo = Tipo::Texto;
                    break;
                case db::FieldType::Unknown:
                    // continue skips the field entirely: it gets no expression and no ehValor
                    // entry, and a U field then does not switch on Unicode mode.
                    continue;  // a column of another type gives no expression
            }
        }
        if (c.tipo == QLatin1String("U")) m_owner.Impressaodll = true;
        // ehValor gets one entry per select expression, so index i matches column i of the label
        // query.
        ehValor.append(tipo != Tipo::Constante);
        selecao += (selecao.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral(", \r\n")) +
                   expressao(c, tipo);
    }
    campos.close();

    // The label query over the data query, with the same parameter values.
    const QString sqlEtiqueta = selecao.isEmpty()
                                    ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlDados + u')'
                                    : selecao + QStringLiteral("\r\n   FROM (") + sqlDados + u')';
    db::Query etiqueta(base, sqlEtiqueta);
    // Values are copied by name onto the parameters the label query holds, keeping the data
    // query's bound types.
    for (int i = 0; i < dados->paramCount(); ++i) {
        const db::Param& p = dados->paramAt(i);
        if (db::Param* q = etiqueta.findParam(p.name())) {
            q->setDataType(p.dataType());
            q->setValue(p.value());
        }
    }
    // The data query is released before the label query runs; only its parameters were still
    // needed.
    dados.reset();
    etiqueta.open();
    // No row means no label: the operator sees every parameter and its value and is asked to weigh
    // again, and false is returned without an exception.
    if (etiqueta.isEmpty()) {
        QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") +
                        id + QStringLiteral(") ! Parametros: ");
        for (int i = 0; i < etiqueta.paramCount(); ++i)
            texto += etiqueta.paramAt(i).name() + QStringLiteral(" = ") +
                     db::valueToString(etiqueta.paramAt(i).value()) + u'\r';
        texto += QStringLiteral("Total parametros: ") + QString::number(etiqueta.paramCount());
        ui::Dialogs::warning(kCaption, texto);
        return false;
    }

    // Made new here, never through a link placed under its name.
    const int fd = safepath::openForWriting(m_arquivo, O_EXCL);
    QFile arquivo;
    if (fd < 0 || !arquivo.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // When QFile did not take the descriptor it is closed here; once QFile has opened it,
        // AutoCloseHandle hands closing to QFile.
        if (fd >= 0) ::close(fd);
        throw Error(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + m_arquivo +
                    QStringLiteral("\"!"));
    }
    const QStringList colunas = etiqueta.fieldNames();
    // The database's values are data, never printer commands: escaped as a template's are.
    QString texto;
    QString unicode;
    for (etiqueta.first(); !etiqueta.eof(); etiqueta.next()) {
        QStringList valores;
        for (int i = 0; i < etiqueta.fieldCount(); ++i)
            valores.append(etiqueta.fieldAt(i).asString());
        // In Unicode mode the rows are joined without line breaks and sent directly, so only empty
        // text goes into the work file.
        if (m_owner.Impressaodll) {
            for (int i = 0; i < colunas.size(); ++i) {
                // A Unicode column holds hex text that HexParaTexto turns back into characters
                // before the value is marked.
                const QString v = colunas[i].contains(QLatin1String("UNICODE"))
                                      ? HexParaTexto(valores[i].toLatin1())
                                      : valores[i];
                unicode += ehValor.value(i) ? MarcarValorZpl(v) : v;
            }
        } else {
            for (int i = 0; i < valores.size(); ++i)
                if (ehValor.value(i)) valores[i] = MarcarValorZpl(valores[i]);
            for (const QString& linha : linhas(colunas, valores))
                texto += linha + QStringLiteral("\r\n");
        }
    }
    // The text is escaped once for the whole file and encoded with the owner's code page, which
    // was checked at the start.
    if (arquivo.write(m_owner.codePage().encode(EscaparValoresZpl(texto))) < 0)
        throw Error(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + m_arquivo +
                    QStringLiteral("\"!"));
    arquivo.close();

    if (m_owner.Impressaodll) {
        try {
            // A send failure gives false instead of an error; run then skips sending the work file
            // because Impressaodll is still set.
            EnviarTextoImpressora(EscaparValoresZpl(unicode), m_etiqueta.portaImpressora);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}
