/*
 * Holds small database helpers for the library's windows and label code, plus terminal-name
 * selection, a hex-to-text decoder and toolbar layout. Each database helper builds a temporary
 * query on the given session, runs one statement and returns a single value. When no row comes
 * back it returns a null db::Value or an empty string. Names passed in are joined into the
 * statement text, while values such as company codes and ConsultaValor's key are bound as
 * parameters.
 */
#include "common/rotinas_banco.h"

#include <QWidget>

#include "platform/db/database_errors.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/terminal_name.h"
#include "platform/ui/global_form5.h"

QDateTime DataHoraServidor(db::Database& base) {
    // This reads the database server's clock, not the station's.
    db::Query q(base, QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

double ProximoSequencial(db::Database& base, const QString& sequencia) {
    const QString name = sequencia.trimmed();
    try {
        // The trimmed name goes straight into the statement text, and each call takes one NEXTVAL
        // from the sequence.
        db::Query q(base, QStringLiteral("SELECT ") + name +
                              QStringLiteral(".NEXTVAL SEQUENCIAL FROM DUAL"));
        q.open();
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const MissingObjectError&) {
        // Only a sequence that is not there is named as missing; a lock, a lost connection or
        // any other failure keeps its own text.
        throw Error(QStringLiteral("Sequence ") + name + QStringLiteral(" não existe!"));
    }
}

db::Value EmpresaAtual(db::Database& base) {
    db::Query q(base, QStringLiteral("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual"));
    q.open();
    // The company code is read as an integer and wrapped in a db::Value.
    return db::Value(q.fieldByName(QStringLiteral("EMPRESA")).asInteger());
}

QString NomeEmpresa(db::Database& base, double codigoEmpresa) {
    // Zero or a negative code means all companies and answers without a query. An unknown code
    // gives an empty string, and a found name is returned uppercased.
    if (codigoEmpresa <= 0) return QStringLiteral("<Todas>");
    db::Query q(base, QStringLiteral("select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE "
                                     "Codigo_Empresa=:empresa"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigoEmpresa);
    q.open();
    if (q.isEmpty()) return QString();
    return q.fieldByName(QStringLiteral("NOME")).asString().toUpper();
}

db::Value ValorConfiguracao(db::Database& base, const QString& coluna) {
    db::Query q(base,
                QStringLiteral("SELECT ") + coluna + QStringLiteral(" FROM KORVA.CONFIG_KORVA"));
    q.open();
    // An empty configuration table gives a null value; otherwise the column is taken from the
    // first row.
    if (q.isEmpty()) return db::Value();
    return q.fieldByName(coluna).value();
}

QStringList ConsultaValorSql(const QString& tabela, const QString& campo, const QString& campoChave,
                             const QString& condicao) {
    QStringList sql{QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela +
                    QStringLiteral(" WHERE ") + campoChave + QStringLiteral(" = :1")};
    // Parenthesising the condition keeps an OR inside it from escaping the key test. For example,
    // T, C, K and "A=1 OR B=2" give "SELECT C FROM T WHERE K = :1" followed by "AND (A=1 OR B=2)".
    if (!condicao.isEmpty()) sql << QStringLiteral("AND (") + condicao + QStringLiteral(")");
    return sql;
}

db::Value ConsultaValor(db::Database& base, const QString& tabela, const QString& campo,
                        const QString& campoChave, const QString& condicao,
                        const db::Value& valorChave) {
    db::Query q;
    q.setDatabase(base);
    q.setSql(ConsultaValorSql(tabela, campo, campoChave, condicao));
    // The key is bound as text whatever its type, and the first column of the first row is
    // returned.
    q.paramByName(QStringLiteral("1")).setAsString(db::valueToString(valorChave));
    q.open();
    if (q.isEmpty()) return db::Value();
    return q.fieldAt(0).value();
}

QString NomeTerminal() {
    // This returns the chosen name without the ClientName refusal check that NomeTerminalDaEstacao
    // makes.
    return chooseTerminalName().name;
}

QString NomeTerminalDaEstacao() {
    const TerminalName t = chooseTerminalName();
    if (t.clientNameUnusable()) {
        const QString text =
            QStringLiteral(
                "O nome de terminal \"%1\" (ClientName) não pode ser usado: %2. "
                "Corrija ClientName, ou retire-a para usar o nome do computador (%3).")
                .arg(t.clientName, terminalNameRulePt(), t.name);
        // The full refusal reason goes to the log before the operator sees the shorter message in
        // the thrown Error.
        qCWarning(lcWeighing).noquote()
            << QStringLiteral(
                   "station refused to start: ClientName \"%1\" cannot be a "
                   "terminal name (%2); shown: \"%3\"")
                   .arg(t.clientName, t.refusal, text);
        throw Error(text);
    }
    qCInfo(lcWeighing).noquote()
        << (t.fromClient ? QStringLiteral("station runs as terminal %1 (ClientName)").arg(t.name)
                         : QStringLiteral("station runs as terminal %1 (the host name: %2)")
                               .arg(t.name, t.refusal));
    return t.name;
}

QString HexParaTexto(const QByteArray& hex) {
    // An odd trailing hex digit is ignored, and decoding stops at the first pair holding a non-hex
    // digit.
    const int n = static_cast<int>(hex.size() / 2);
    QByteArray bytes;
    bytes.reserve(n);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (int i = 0; i < n; ++i) {
        const int hi = digit(hex[2 * i]);
        const int lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.append(static_cast<char>(hi * 16 + lo));
    }
    QString text;
    // Byte pairs become UTF-16 code units, low byte first, and an odd last byte is dropped. For
    // example, "4100" gives the bytes 0x41 0x00 and so the text "A".
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8))));
    return text;
}

void RegistrarUsoLayout(db::Database& base, double idLayoutExp) {
    db::Query q;
    q.setDatabase(base);
    q.setSql(QStringList{
        QStringLiteral(" begin "),
        QStringLiteral("   korva_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); "),
        QStringLiteral(" end; ")});
    q.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayoutExp);
    q.execSQL();
}

void OrganizarBarraFerramentas(QWidget* barra) {
    if (!barra) return;
    QList<QWidget*> controls;
    for (QObject* o : barra->children())
        if (o->isWidgetType()) controls.append(static_cast<QWidget*>(o));
    const int n = static_cast<int>(controls.size());
    int x = 0;
    // Tags are tried from 0 up to one less than the control count, so controls with other tags are
    // never placed. Each placed control keeps its vertical position.
    for (int t = 0; t < n; ++t) {
        for (QWidget* w : controls) {
            // Only the first control carrying tag t is considered, and a hidden one still ends the
            // search for that tag. For example, visible tags 0 and 2 with widths 30 and 50, plus a
            // hidden tag 1, land at x 0 and 30.
            if (TF_Global_Form5::tag(w) != t) continue;
            if (!w->isHidden()) {
                w->move(x, w->y());
                x += w->width();
            }
            break;
        }
    }
}
