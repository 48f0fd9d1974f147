/*
 * Client for the EcoTrace service: it logs in with credentials read from the plant database, sends
 * weighing, classification, correlation, slaughter-schedule and barcode messages built from
 * datasets, and records each attempt in an integration log. Endpoints come from a resource object
 * that setDataBaseNameLog or setSQLConexao creates; facade() throws until one exists. Several
 * sends go through tentativas, up to three rounds of login, enviarServico and aceitarResposta,
 * leaving m_ultimaFalha and m_ultimoErro on the last outcome. Two HTTP clients are kept: m_http
 * for login and the classic calls, m_rest for the IA calls. Passwords and recent tokens are masked
 * out of logged text.
 */
#include "traceability/fmx_eco_trace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "platform/db/database.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "traceability/fmx_autenticacao.h"
#include "traceability/fmx_recursos_api.h"
#include "traceability/json_mapping.h"
#include "traceability/json_value.h"
#include "traceability/mapeamentos_ecotrace.h"

namespace {

// The API name used both for the credential lookup and for the resource object; it is upper case
// because the credential query compares against UPPER(NOME).
const QString kEcoTrace = QStringLiteral("ECOTRACE");
const QString kSocketError = QStringLiteral("Socket Error - Servidor não Localizado");
// EnviarHTTP puts this in front of each failure message while the current integration is the
// slaughter schedule; the trailing carriage return separates it from the detail.
const QString kPrefixoEscala = QStringLiteral(
    "Não foi possível fechar a Escala de Abate porque houve falha na comunicação! Por favor, "
    "contacte o Setor de TI!\r");
const QString kProblemaJson = QStringLiteral("Problema com a geração do JSON em ");
const QString kNaoGerouJson = QStringLiteral("Não foi possível gerar o JSON em ");

// The service's JSON answer as an object; anything else is an error.
QJsonObject lerObjeto(const QString& texto) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &err);
    // A syntax error and a valid non-object such as an array or a number both throw, and the
    // message says which of the two it was.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("Invalid JSON response: ") +
                    (err.error != QJsonParseError::NoError ? err.errorString()
                                                           : QStringLiteral("not an object")));
    return doc.object();
}

// How often an object's own member `nome` is written in its JSON text (a parsed object keeps
// only one of repeated names, so the text is counted).
int vezesDoMembro(const QByteArray& texto, const QString& nome) {
    // nivel follows bracket depth, so only names directly inside the outermost object count;
    // brackets inside strings never change it, because the string scan below jumps over them.
    int nivel = 0, vezes = 0;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '{' || c == '[') {
            ++nivel;
        } else if (c == '}' || c == ']') {
            --nivel;
        } else if (c == '"') {
            // fim stops on the closing quote; a backslash advances two, so an escaped quote does
            // not end the string, and an unterminated string runs to the end of the text.
            qsizetype fim = i + 1;
            while (fim < texto.size() && texto[fim] != '"') fim += texto[fim] == '\\' ? 2 : 1;
            qsizetype depois = fim + 1;
            while (depois < texto.size() && QChar::isSpace(static_cast<uchar>(texto[depois])))
                ++depois;
            // A string followed by optional blanks and then ':' at depth 1 is a member name; the
            // same string used as a value is not counted.
            if (nivel == 1 && depois < texto.size() && texto[depois] == ':') {
                // The name as JSON reads it, escapes and all.
                const QJsonDocument d =
                    QJsonDocument::fromJson('[' + texto.mid(i, fim - i + 1) + ']');
                if (d.isArray() && d.array().at(0).toString() == nome) ++vezes;
            }
            // Resumes after the closing quote, so the string's contents are never scanned for
            // brackets or names.
            i = fim;
        }
    }
    return vezes;
}

// The service's verdict in an answer: only a single "success" holding JSON true takes the
// message, and a single JSON false refuses it; any other value ("true" as text, 1, null, a
// repeated name) is no verdict at all.
enum class Veredito { Aceito, Recusado, Nenhum };
Veredito veredito(const QString& texto, const QJsonObject& o) {
    const QJsonValue v = o.value(QStringLiteral("success"));
    // For {"success":true,"success":false} the parsed object keeps only one value, but the text
    // count is 2, so no verdict is given; the count has to run on the raw text because the object
    // cannot show the repeat.
    if (!v.isBool() || vezesDoMembro(texto.toUtf8(), QStringLiteral("success")) != 1)
        return Veredito::Nenhum;
    return v.toBool() ? Veredito::Aceito : Veredito::Recusado;
}

bool temMembro(const QJsonObject& o, const QString& nome) {
    return o.contains(nome);
}

// A member as text: a string's contents, any other value its JSON text.
QString membroTexto(const QJsonObject& o, const QString& nome) {
    // A missing member throws instead of returning empty, so callers that treat a member as
    // optional test it with contains first.
    if (!o.contains(nome)) throw Error(QStringLiteral("JSON member '%1' not found").arg(nome));
    const QJsonValue v = o.value(nome);
    if (v.isString()) return v.toString();
    // Numbers, booleans, null, arrays and objects are rendered as JSON text through JsonValue.
    return JsonValue::fromQt(v).toText();
}

// The token of a login answer. It goes back in a header of every request: one that holds a
// control character (a line break adding headers of the service's choosing) is refused.
QString tokenDaResposta(const QJsonObject& o) {
    const QString token = membroTexto(o, QStringLiteral("token"));
    // Refuses any code point below 0x20 and DEL, which covers CR and LF; printable non-ASCII
    // characters pass.
    for (const QChar c : token)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw Error(
                QStringLiteral("Autenticação recusada: o token devolvido pelo serviço "
                               "contém caracteres de controle."));
    return token;
}

// Standard JSON string escaping, for texts that people read in the log.
QString escaparPadrao(const QString& s) {
    // The result includes the surrounding quotes; callers that want the bare escaped text strip
    // the first and last character.
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
                else
                    out += c;
        }
    }
    out += u'"';
    return out;
}

// The service answered "success": false; its answer is logged as it came.
struct RecusaRegistrada {};

// "Socket Error - Servidor não Localizado", followed by the system's reason when the message
// carries one ("Socket Error # connection refused").
QString mapearSocket(const QString& msg) {
    // A message without "socket error", in any letter case, passes through unchanged.
    if (!msg.toUpper().contains(QLatin1String("SOCKET ERROR"))) return msg;
    static const QString marca = QStringLiteral("Socket Error # ");
    const qsizetype i = msg.indexOf(marca, 0, Qt::CaseInsensitive);
    // For "Socket Error # connection refused" the reason is "connection refused" and the result is
    // the fixed socket text followed by " (connection refused)"; a message with no marker, or with
    // nothing after it, yields the fixed text alone.
    const QString motivo = i < 0 ? QString() : msg.mid(i + marca.size()).trimmed();
    return motivo.isEmpty() ? kSocketError : kSocketError + QStringLiteral(" (") + motivo + u')';
}

// Wording of a transport failure; a connection that never came up reads as a socket error.
QString mensagemTransporte(const HttpClient::Response& r) {
    // Connect failures get the "Socket Error # " prefix so that mapearSocket recognizes them; the
    // cause is preferred over the generic error text when present.
    if (r.errorKind == HttpClient::ErrorKind::Connect)
        return QStringLiteral("Socket Error # ") + (r.cause.isEmpty() ? r.error : r.cause);
    return r.error;
}

// Message of an HTTP error answer: "error", else "message", else "code", else the body.
QString mensagemErroHttp(const QString& corpo, bool comCode) {
    // Returns empty, not the body, when nothing matches or the body is not a JSON object; each
    // caller picks its own fallback.
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(corpo.toUtf8(), &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        for (const char* m : {"error", "message", "code"}) {
            const QString nome = QString::fromLatin1(m);
            // With comCode false, as on the login path, a "code" member is ignored.
            if (!comCode && nome == QLatin1String("code")) continue;
            // The first match in the order error, message, code wins: {"message":"x","error":"y"}
            // yields "y".
            if (o.contains(nome)) return membroTexto(o, nome);
        }
    }
    return QString();
}

bool ehSucesso(const HttpClient::Response& r) {
    // Only a completed transfer with a 2xx status counts; 199 and 300 both fail.
    return r.transportOk() && r.status >= 200 && r.status < 300;
}

QString juntar(const QString& base, const QString& recurso) {
    QString b = base;
    while (b.endsWith(u'/')) b.chop(1);
    QString r = recurso;
    while (r.startsWith(u'/')) r.remove(0, 1);
    return b + u'/' + r;
}

// Case-insensitive prefix test; a bare path or any other scheme is taken as relative by
// resolverEndereco.
bool ehUrlCompleta(const QString& s) {
    return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

TFMXEcoTrace::TFMXEcoTrace(const QString& ABaseURL, int APorta) {
    Q_UNUSED(ABaseURL);
    Q_UNUSED(APorta);
    HttpClient::Options o;
    // One-second connect and read limits for the client used for login and the classic sends.
    o.connectTimeoutMs = 1000;
    o.readTimeoutMs = 1000;
    // The CA file setting is read from the environment once, here; later changes to it are not
    // seen.
    o.caFile = qEnvironmentVariable("PESAGEM_ECOTRACE_CA_FILE");
    m_http.setOptions(o);
    // m_rest copies every option, CA file included, and only lengthens both time-outs to 30
    // seconds.
    HttpClient::Options rest = o;
    rest.connectTimeoutMs = 30000;
    rest.readTimeoutMs = 30000;
    m_rest.setOptions(rest);
}

TFMXEcoTrace::~TFMXEcoTrace() = default;

// Replaces the options of m_http only, abort flag included, which is what interrompido reads;
// m_rest keeps the constructor's options.
void TFMXEcoTrace::setHttpOptions(const HttpClient::Options& o) {
    m_http.setOptions(o);
}

// Rebinding to the same alias keeps the existing resource object; a new alias replaces both the
// database access and the resources, built with the current m_idApi.
void TFMXEcoTrace::setDataBaseNameLog(const QString& alias) {
    if (alias == m_db.alias()) return;
    m_db = TDbAcesso(alias);
    m_recursos = std::make_unique<TFMXRecursosAPI>(alias, kEcoTrace, m_idApi);
}

// Same as setDataBaseNameLog but by connection; the new TDbAcesso holds only the connection, so
// any earlier alias is dropped.
void TFMXEcoTrace::setSQLConexao(db::Database* conexao) {
    if (conexao == m_db.conexao()) return;
    m_db = TDbAcesso(conexao);
    m_recursos = std::make_unique<TFMXRecursosAPI>(conexao, kEcoTrace, m_idApi);
}

// Each call builds a fresh TFMXAutenticacao, which runs its database queries again; a bound
// connection is preferred over the alias.
std::unique_ptr<TFMXAutenticacao> TFMXEcoTrace::credenciais(int idApi) {
    std::unique_ptr<TFMXAutenticacao> c =
        m_db.conexao()
            ? std::make_unique<TFMXAutenticacao>(m_db.conexao(), m_codigoEmpresa, kEcoTrace, idApi)
            : std::make_unique<TFMXAutenticacao>(m_db.alias(), m_codigoEmpresa, kEcoTrace, idApi);
    // Each distinct non-empty password seen is kept for mascarar, and the list is never trimmed.
    if (!c->SENHA().isEmpty() && !m_segredos.contains(c->SENHA())) m_segredos << c->SENHA();
    return c;
}

// Keeps at most 8 distinct recent tokens, dropping the oldest: a ninth new token removes the
// first. Empty and repeated tokens are ignored, so a repeat does not move to the newest place.
void TFMXEcoTrace::lembrarToken(const QString& token) {
    constexpr int kTokens = 8;
    if (token.isEmpty() || m_tokens.contains(token)) return;
    m_tokens << token;
    if (m_tokens.size() > kTokens) m_tokens.removeFirst();
}

// Builds the same shape as a refusal from the service, so GravarLogIntegracao reads msg and logs a
// failure: "x" gives {"msg":"x","success":false}.
QString TFMXEcoTrace::MontarRetornoErro(const QString& mensagem) {
    return QStringLiteral("{\"msg\":") + escaparPadrao(mensagem) +
           QStringLiteral(",\"success\":false}");
}

// Percent-encodes everything except letters, digits and -._~, so "a b&c" becomes "a%20b%26c" and
// the result is pure ASCII.
QString TFMXEcoTrace::codificarValorConsulta(const QString& valor) {
    return QString::fromLatin1(QUrl::toPercentEncoding(valor));
}

QString TFMXEcoTrace::mascarar(QString texto) const {
    // Raw, as our writer escapes it, and as standard JSON escapes it.
    for (const QString& s : m_segredos + m_tokens) {
        // Secrets shorter than four characters are skipped, since replacing them would mask every
        // occurrence of a short substring in ordinary text.
        if (s.size() < 4) continue;
        // Each secret is replaced raw, as JsonValue::quote escapes it and as escaparPadrao escapes
        // it, quotes stripped from both, so a password holding a quote or backslash stays hidden
        // inside JSON text too.
        const QString nosso = JsonValue::quote(s), padrao = escaparPadrao(s);
        for (const QString& forma :
             {s, nosso.mid(1, nosso.size() - 2), padrao.mid(1, padrao.size() - 2)})
            texto.replace(forma, QStringLiteral("********"));
    }
    // The passwords the station knows, in every form a peer's echo may give them.
    return stationlog::masked(texto);
}

// Auth ------------------------------------------------------------------------------------

QString TFMXEcoTrace::autenticar(bool levantar) {
    const QString prefixo = QStringLiteral("Autenticação falhou: ");
    HttpClient::Response r;
    try {
        // Id 0 selects the API by name, unlike the IA login, which uses m_idApi.
        const std::unique_ptr<TFMXAutenticacao> c = credenciais(0);
        // Cached for resolverEndereco, which otherwise queries the database for it.
        m_baseUrl = c->BASEURL();
        JsonValue corpo = JsonValue::object();
        corpo.set(QStringLiteral("cnpj"), JsonValue::fromString(c->CNPJ()));
        corpo.set(QStringLiteral("email"), JsonValue::fromString(c->EMAIL()));
        corpo.set(QStringLiteral("password"), JsonValue::fromString(c->SENHA()));
        // Cleared first because the same client still carries the token header of an earlier send.
        m_http.clearHeaders();
        m_http.addHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
        m_http.addHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // m_metodo is shared with EnviarHTTP, which sends with whatever method was set last; login
        // leaves it at POST.
        m_metodo = QStringLiteral("POST");
        r = m_http.request(m_metodo, c->BASEURL() + QStringLiteral("/Ecotrace/Autenticacao"),
                           corpo.toText().toUtf8());
    } catch (const std::exception& e) {
        const QString msg = errorText(e);
        throw Error(levantar ? prefixo + mapearSocket(msg) : msg);
    }
    if (!r.transportOk()) {
        const QString msg = mensagemTransporte(r);
        throw Error(levantar ? prefixo + mapearSocket(msg) : msg);
    }
    const QString corpoResposta = QString::fromUtf8(r.body);
    // A non-2xx answer prefers the service's error or message member; otherwise, with levantar,
    // the body follows the prefix, and without it a status line such as "HTTP/1.1 500 " plus the
    // body.
    if (!ehSucesso(r)) {
        const QString m = mensagemErroHttp(corpoResposta, false);
        if (!m.isEmpty()) throw Error(m);
        if (levantar) throw Error(prefixo + corpoResposta);
        throw Error(QStringLiteral("HTTP/1.1 %1 %2").arg(r.status).arg(corpoResposta));
    }
    // A 2xx answer with an empty body gives an empty token, not an error;
    // AutenticacaoEcoTraceMETODO returns it at once and CancelaPesoMortoEcotraceMETODO counts it
    // as a failed login.
    if (corpoResposta.isEmpty()) return QString();
    const QString token = tokenDaResposta(lerObjeto(corpoResposta));
    lembrarToken(token);
    return token;
}

// Up to three attempts; each failure is logged with its socket-mapped message, and after the third
// the empty string signals failure instead of an exception.
QString TFMXEcoTrace::AutenticacaoEcoTraceMETODO() {
    for (int i = 0; i < 3; ++i) {
        try {
            return autenticar(false);
        } catch (const std::exception& e) {
            // Blanks after the colons and the comma, as the log has always shown it.
            GravarLogIntegracao(
                QStringLiteral("Não foi possível autenticar o serviço. Verifique as credenciais "
                               "cadastradas. "),
                QStringLiteral("{\"msg\": ") + escaparPadrao(mapearSocket(errorText(e))) +
                    QStringLiteral(", \"success\": false}"));
        }
    }
    return QString();
}

QString TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO() {
    return autenticar(true);
}

QString TFMXEcoTrace::AutenticacaoExceptionEcoTraceMETODO_IA() {
    // Uses the API chosen by m_idApi and posts only email and password to the REST client, with no
    // CNPJ.
    const std::unique_ptr<TFMXAutenticacao> c = credenciais(m_idApi);
    JsonValue corpo = JsonValue::object();
    corpo.set(QStringLiteral("email"), JsonValue::fromString(c->EMAIL()));
    corpo.set(QStringLiteral("password"), JsonValue::fromString(c->SENHA()));
    m_rest.clearHeaders();
    m_rest.addHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const HttpClient::Response r = m_rest.request(
        QStringLiteral("POST"), juntar(c->BASEURL(), QStringLiteral("/auth/get-token")),
        corpo.toText().toUtf8());
    if (!r.transportOk()) throw Error(mensagemTransporte(r));
    const QString texto = QString::fromUtf8(r.body);
    if (r.status != 200) {
        const QString inicio =
            QStringLiteral("Autenticação falhou. Código: %1 Mensagem: ").arg(r.status);
        // An empty error body gives "Erro desconhecido"; a non-empty one must be a JSON object
        // with a message member, or lerObjeto or membroTexto throws its own error instead.
        if (texto.isEmpty()) throw Error(inicio + QStringLiteral(" Erro desconhecido"));
        throw Error(inicio + membroTexto(lerObjeto(texto), QStringLiteral("message")));
    }
    const QString token = tokenDaResposta(lerObjeto(texto));
    lembrarToken(token);
    return token;
}

// Transports ------------------------------------------------------------------------------

QString TFMXEcoTrace::resolverEndereco(const QString& endereco) {
    if (ehUrlCompleta(endereco)) return endereco;
    // An address stored as a path is taken relative to the API's base address.
    if (m_baseUrl.isEmpty()) m_baseUrl = credenciais(0)->BASEURL();
    return juntar(m_baseUrl, endereco);
}

bool TFMXEcoTrace::EnviarHTTP(int tipoToken, const QString& token, QString& retorno,
                              const QString& corpo) {
    // Rebuilt on every call so that no header of an earlier request stays behind.
    m_http.clearHeaders();
    m_http.addHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    m_http.addHeader(QStringLiteral("Content-type"), QStringLiteral("application/json"));
    // tipoToken 0 sends the token as x-access-token, any other value as a Bearer Authorization
    // header.
    if (tipoToken == 0)
        m_http.addHeader(QStringLiteral("x-access-token"), token);
    else
        m_http.addHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);

    const QString url = resolverEndereco(m_servico);
    HttpClient::Response r;
    // For GET the body becomes the query string, so it must already be percent-encoded: "a=1&b=2"
    // goes out as url?a=1&b=2.
    if (m_metodo == QLatin1String("GET"))
        r = m_http.request(m_metodo, url + u'?' + corpo);
    else
        r = m_http.request(m_metodo, url, corpo.toUtf8());

    if (ehSucesso(r)) {
        retorno = QString::fromUtf8(r.body);
        return true;
    }
    QString msg;
    // A client error other than authentication, time-out or throttling is the service
    // refusing this message; anything else may pass on a later try.
    if (r.transportOk() && r.status >= 400 && r.status < 500 && r.status != 401 &&
        r.status != 403 && r.status != 408 && r.status != 429)
        m_ultimaFalha = TFalhaEnvio::Recusada;
    // Only HTTP answers can be marked Recusada; other failures leave m_ultimaFalha as the caller
    // set it, and tentativas sets Transitoria before each try.
    if (r.transportOk()) {
        const QString texto = QString::fromUtf8(r.body);
        // An HTTP error answer is described by its error, message or code member, else by its
        // whole body.
        msg = mensagemErroHttp(texto, true);
        if (msg.isEmpty()) msg = texto;
    } else {
        msg = mapearSocket(mensagemTransporte(r));
    }
    if (m_integracao == TIntegracao::tiEscalaAbate) msg = kPrefixoEscala + msg;
    // Every failure throws, so a false return never happens; true comes only from the success
    // path.
    throw Error(msg);
}

bool TFMXEcoTrace::EnviarREST(int tipoToken, const QString& metodo, QString& retorno,
                              const QString& corpo, const QString& token) {
    // Reads the credentials again only for the base address of the m_idApi API; no login happens
    // here.
    const std::unique_ptr<TFMXAutenticacao> c = credenciais(m_idApi);
    m_rest.clearHeaders();
    if (tipoToken == 0)
        m_rest.addHeader(QStringLiteral("x-access-token"), token);
    else
        m_rest.addHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    const QString url = juntar(c->BASEURL(), m_servico);
    HttpClient::Response r;
    // GET sends no Content-Type and puts the body in the query; other methods send it as JSON.
    if (metodo == QLatin1String("GET")) {
        r = m_rest.request(metodo, url + u'?' + corpo);
    } else {
        m_rest.addHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        r = m_rest.request(metodo, url, corpo.toUtf8());
    }
    if (!r.transportOk()) throw Error(mensagemTransporte(r));
    const QString texto = QString::fromUtf8(r.body);
    // Only status 200 passes here, so 201 or 204 raise an error, where EnviarHTTP accepts any 2xx.
    if (r.status != 200) {
        const QString inicio = QStringLiteral("O Serviço (%1) falhou. Código: %2 Mensagem: ")
                                   .arg(m_servico)
                                   .arg(r.status);
        if (texto.isEmpty()) throw Error(inicio + QStringLiteral("Erro desconhecido"));
        throw Error(inicio + membroTexto(lerObjeto(texto), QStringLiteral("message")));
    }
    retorno = texto;
    return true;
}

// Records the integration, endpoint and barcode flag, then sends through m_rest with a Bearer
// token and m_metodo, or through m_http with x-access-token. The answer lands in m_msgRetorno for
// aceitarResposta and the log; a failed send throws and leaves m_msgRetorno as it was.
QString TFMXEcoTrace::enviarServico(TIntegracao tipo, const QString& endereco,
                                    const QString& mensagem, const QString& token, bool rest) {
    m_integracao = tipo;
    m_isMsgCodigoBarras = tipo == TIntegracao::tiCodigoDeBarra;
    m_servico = endereco;
    QString retorno;
    if (rest)
        EnviarREST(1, m_metodo, retorno, mensagem, token);
    else
        EnviarHTTP(0, token, retorno, mensagem);
    m_msgRetorno = retorno;
    return retorno;
}

TFMXRecursosAPI& TFMXEcoTrace::facade() {
    if (!m_recursos)
        throw Error(QStringLiteral("No database connection for the EcoTrace resources"));
    return *m_recursos;
}

// Integration log --------------------------------------------------------------------------

void TFMXEcoTrace::GravarLogIntegracao(const QString& envio, const QString& retorno) {
    // A blank answer logs nothing, and with neither a writer nor a database binding there is
    // nowhere to write.
    if (retorno.trimmed().isEmpty()) return;
    if (!logWriter && !m_db.vinculado()) return;
    try {
        TRegistroLogIntegracao r;
        // Without a resource object the id is 0; the same value is also written as the key.
        r.idIntegracaoRecurso = m_recursos ? m_recursos->ULTIMOIDINTEGRACAO() : 0;
        r.chave = r.idIntegracaoRecurso;
        // Local time as dd/MM/yyyy, two blanks, then hh:mm:ss.
        r.datahora = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy  hh:mm:ss"));
        r.jsonEnvio = envio;

        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(retorno.toUtf8(), &err);
        bool ok = false;
        // A JSON object answer keeps its full text and takes msg, else error, as the message; any
        // other answer, such as an HTML page, becomes the message and jsonRetorno stays empty.
        if (err.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject o = doc.object();
            r.jsonRetorno = retorno;
            // An object with neither msg nor error makes membroTexto throw, and the catch below
            // then drops this entry.
            r.mensagemRetorno = temMembro(o, QStringLiteral("msg"))
                                    ? membroTexto(o, QStringLiteral("msg"))
                                    : membroTexto(o, QStringLiteral("error"));
            // Executada only when the verdict is acceptance; a refusal, a repeated success or a
            // non-boolean success all log Falha na Execução.
            ok = veredito(retorno, o) == Veredito::Aceito;
        } else {
            r.mensagemRetorno = retorno;
        }
        r.situacao = ok ? QStringLiteral("Executada") : QStringLiteral("Falha na Execução");
        r.identificador = m_identificador;
        if (m_integracao == TIntegracao::tiCodigoDeBarra) {
            // Reads as "Sequência: 5 Banda: 1 Lote: 7", built from the fields that
            // SolicitaCodigoBarrasEcotraceMETODO sets for each row.
            r.identificador = m_seqCodBarras + m_bandaCodBarras + m_loteCodBarras;
            if (ok) r.mensagemRetorno = QStringLiteral("Código Solicitado com Sucesso");
        }
        // The password and tokens never reach the log, whatever a service echoes back.
        r.jsonEnvio = mascarar(r.jsonEnvio);
        r.jsonRetorno = mascarar(r.jsonRetorno);
        // A text longer than its column made the whole row fail, and it was lost unseen.
        r.mensagemRetorno = cortarParaCaber(mascarar(r.mensagemRetorno), 4000);
        // cortarParaCaber counts UTF-8 bytes, so 4000 and 400 are byte limits, not character
        // counts.
        r.identificador = cortarParaCaber(r.identificador, 400);
        escreverLog(r);
    } catch (...) {
        // A log that cannot be written never stops the operation.
    }
}

QString cortarParaCaber(const QString& texto, int bytes) {
    // Each UTF-16 unit takes at most three UTF-8 bytes, so when size*3 fits, no encoding is needed
    // to know the text fits.
    if (texto.size() * 3 <= bytes || texto.toUtf8().size() <= bytes) return texto;
    // The marker records the full length in UTF-16 units, and its own bytes are reserved out of
    // the limit.
    const QString marca = QStringLiteral(" [... cortado: %1 caracteres]").arg(texto.size());
    // With 5000 ASCII characters and 4000 bytes the marker takes 31 bytes, leaving room for 3969
    // characters; a limit smaller than the marker keeps none.
    const int espaco = bytes - static_cast<int>(marca.toUtf8().size());
    // Whole characters only: a surrogate pair is never split.
    qsizetype n = 0;
    int usados = 0;
    while (n < texto.size()) {
        // A high surrogate with a following unit is measured as a pair; a lone one at the end is
        // measured by itself.
        const qsizetype passo = texto.at(n).isHighSurrogate() && n + 1 < texto.size() ? 2 : 1;
        const int custo = static_cast<int>(QStringView(texto).mid(n, passo).toUtf8().size());
        if (usados + custo > espaco) break;
        usados += custo;
        n += passo;
    }
    return texto.left(n) + marca;
}

void TFMXEcoTrace::escreverLog(const TRegistroLogIntegracao& r) {
    // An installed writer takes every record instead of the database; otherwise database() throws
    // when unbound, and GravarLogIntegracao swallows that.
    if (logWriter) {
        logWriter(r);
        return;
    }
    EscreverLogEm(m_db.database(), r);
}

void TFMXEcoTrace::EscreverLogEm(db::Database& base, const TRegistroLogIntegracao& r) {
    // Calls the log package procedure with named binds: the id and key go as 64-bit integers,
    // every other field as text.
    base.execute(QStringLiteral(
                     "BEGIN\n"
                     "  korva_mat.pkg_integracao_log.inserir_log_ecotrace(:id_integracao_recurso, "
                     ":datahora, :identificador, :chave, :situacao, :json_envio, :json_retorno, "
                     ":mensagem_retorno);\n"
                     "END;"),
                 {{QStringLiteral("ID_INTEGRACAO_RECURSO"), qint64(r.idIntegracaoRecurso)},
                  {QStringLiteral("DATAHORA"), r.datahora},
                  {QStringLiteral("IDENTIFICADOR"), r.identificador},
                  {QStringLiteral("CHAVE"), qint64(r.chave)},
                  {QStringLiteral("SITUACAO"), r.situacao},
                  {QStringLiteral("JSON_ENVIO"), r.jsonEnvio},
                  {QStringLiteral("JSON_RETORNO"), r.jsonRetorno},
                  {QStringLiteral("MENSAGEM_RETORNO"), r.mensagemRetorno}});
}

// Attempts --------------------------------------------------------------------------------

bool TFMXEcoTrace::interrompido() const {
    // True only when an abort flag was set in m_http's options and has been raised; tentativas
    // checks it before each try, never during a request.
    return m_http.options().abort && m_http.options().abort->load();
}

// Only a JSON object whose one "success" is JSON true is the service taking the message. Its
// own "success": false is logged as it came and is a refusal; anything else (a page, cut-off
// JSON, no "success" or a mangled one, an empty answer) is not the service's answer and is
// logged as a failure, to be sent again.
void TFMXEcoTrace::aceitarResposta(const QString& mensagem) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(m_msgRetorno.toUtf8(), &err);
    const Veredito v = err.error == QJsonParseError::NoError && doc.isObject()
                           ? veredito(m_msgRetorno, doc.object())
                           : Veredito::Nenhum;
    if (v != Veredito::Nenhum) {
        // Both acceptance and refusal are logged with the service's own answer before anything
        // else happens.
        GravarLogIntegracao(mensagem, m_msgRetorno);
        if (v == Veredito::Aceito) return;
        m_ultimaFalha = TFalhaEnvio::Recusada;
        const QJsonObject o = doc.object();
        // The refusal's msg member, masked, becomes m_ultimoErro; without msg the whole answer is
        // used.
        m_ultimoErro =
            mascarar(o.contains(QStringLiteral("msg")) ? membroTexto(o, QStringLiteral("msg"))
                                                       : m_msgRetorno);
        // RecusaRegistrada is not a std::exception, so tentativas tells it apart from errors that
        // still need to be logged.
        throw RecusaRegistrada{};
    }
    QString trecho = m_msgRetorno.simplified();
    // Only the first 200 characters of the whitespace-collapsed answer go into the error, which
    // tentativas then logs as a failure.
    if (trecho.size() > 200) trecho = trecho.left(200) + QStringLiteral("...");
    throw Error(QStringLiteral("Resposta inválida do serviço: ") +
                (trecho.isEmpty() ? QStringLiteral("(vazia)") : trecho));
}

bool TFMXEcoTrace::tentativas(TIntegracao tipo, const std::function<QString()>& recurso,
                              const QString& mensagem) {
    m_integracao = tipo;
    // Reset so that an abort before the first try returns false with no failure recorded.
    m_ultimaFalha = TFalhaEnvio::Nenhuma;
    m_ultimoErro.clear();
    // At most three tries; an abort stops the loop before the next try but does not cut one short.
    for (int i = 0; i < 3 && !interrompido(); ++i) {
        // Each try starts as Transitoria; EnviarHTTP or aceitarResposta may change it to Recusada,
        // and success sets Nenhuma.
        m_ultimaFalha = TFalhaEnvio::Transitoria;
        try {
            // A fresh token for each try, through the throwing login, so a failed login counts as
            // a failed try.
            const QString token = AutenticacaoExceptionEcoTraceMETODO();
            // recurso is called on each try, so a failing resource lookup is logged and retried
            // like a send error.
            enviarServico(tipo, recurso(), mensagem, token);
            aceitarResposta(mensagem);
            m_ultimaFalha = TFalhaEnvio::Nenhuma;
            return true;
        } catch (const RecusaRegistrada&) {
            // The refusal in the service's own words is already logged.
        } catch (const std::exception& e) {
            // m_ultimoErro keeps the masked text, while the log gets the raw text, which
            // GravarLogIntegracao masks on the way.
            m_ultimoErro = mascarar(errorText(e));
            GravarLogIntegracao(mensagem, MontarRetornoErro(errorText(e)));
        }
    }
    // Reached after three failed tries, a refusal included, or after an abort; m_ultimaFalha
    // describes the last try made.
    return false;
}

bool TFMXEcoTrace::pesoComTentativas(TIntegracao tipo, db::DataSet* ds, bool ultimaLinha,
                                     const QString& nomeMetodo) {
    m_integracao = tipo;
    const TMapeamentosEcoTrace& m = MapeamentosEcoTrace();
    // Any type other than the two weight updates uses the cancel mapping.
    const TListaDeDadosParaJSON& lista = tipo == TIntegracao::tiAtualizaPeso ? m.AtualizaPeso
                                         : tipo == TIntegracao::tiPesoResgate
                                             ? m.AtualizaPesoResgate
                                             : m.CancelaPeso;
    auto recurso = [this, tipo] {
        switch (tipo) {
            case TIntegracao::tiAtualizaPeso:
                return facade().AtualizaPeso();
            case TIntegracao::tiPesoResgate:
                return facade().AtualizaPesoResgate();
            default:
                return facade().CancelaPeso();
        }
    };
    recurso();  // a missing resource reaches the caller
    // A cancel builds its message from the last row and forces POST; the weight updates keep
    // whatever m_metodo already holds.
    if (ultimaLinha) {
        if (ds) ds->last();
        m_metodo = QStringLiteral("POST");
    }
    QString mensagem;
    MontarJSONObjeto(ds, lista, mensagem);
    // An empty message is logged as a JSON problem, and nothing is sent.
    if (mensagem.isEmpty()) {
        GravarLogIntegracao(kProblemaJson + nomeMetodo,
                            MontarRetornoErro(kNaoGerouJson + nomeMetodo + u'.'));
        return false;
    }
    return tentativas(tipo, recurso, mensagem);
}

bool TFMXEcoTrace::AtualizaPesoEcotraceMETODO(db::DataSet* ADataSet) {
    return pesoComTentativas(TIntegracao::tiAtualizaPeso, ADataSet, false,
                             QStringLiteral("AtualizaPesoResgateMETODO"));
}

bool TFMXEcoTrace::AtualizaPesoResgateEcotraceMETODO(db::DataSet* ADataSet) {
    return pesoComTentativas(TIntegracao::tiPesoResgate, ADataSet, false,
                             QStringLiteral("AtualizaPesoResgateMETODO"));
}

bool TFMXEcoTrace::CancelaPesoEcotraceMETODO(db::DataSet* ADataSet) {
    return pesoComTentativas(TIntegracao::tiCancelaPeso, ADataSet, true,
                             QStringLiteral("CancelaPesoMETODO"));
}

bool TFMXEcoTrace::CancelaPesoMortoEcotraceMETODO() {
    m_integracao = TIntegracao::tiCancelaPesoMorto;
    // Looked up first so that a missing resource throws before any login.
    facade().CancelaPesoMorto();
    m_metodo = QStringLiteral("POST");
    // Uses the non-throwing login with its own three attempts; the single send after it is not
    // retried, and an HTTP failure throws to the caller.
    const QString token = AutenticacaoEcoTraceMETODO();
    if (token.isEmpty()) {
        // Logs m_msgRetorno, the last answer received by this object; when that is blank,
        // GravarLogIntegracao writes nothing.
        GravarLogIntegracao(QStringLiteral("Problema com a geração do Token"), m_msgRetorno);
        return false;
    }
    enviarServico(TIntegracao::tiCancelaPesoMorto, facade().CancelaPesoMorto(), QString(), token);
    return true;
}

bool TFMXEcoTrace::EnviaClassificaoAbateEcotraceMETODO(db::DataSet* ADataSet) {
    m_integracao = TIntegracao::tiClassificacaoAbate;
    facade().EnviaClassificacaoAbate();
    m_metodo = QStringLiteral("POST");
    // A null dataset returns false without logging anything.
    if (!ADataSet) return false;
    const QString nome = QStringLiteral("EnviaClassificacaoAbateMETODO");
    bool algum = false;
    // One message per row from the current position onward, since the dataset is not rewound, each
    // with its own tries; the result is true when at least one row was accepted.
    while (!ADataSet->eof()) {
        QString mensagem;
        MontarJSONObjeto(ADataSet, MapeamentosEcoTrace().ClassificacaoAbate, mensagem);
        // An empty array counts as no message.
        if (mensagem.isEmpty() || mensagem == QLatin1String("[]")) {
            facade().EnviaClassificacaoAbate();
            GravarLogIntegracao(kProblemaJson + nome,
                                MontarRetornoErro(kNaoGerouJson + nome + u'.'));
        } else if (tentativas(
                       TIntegracao::tiClassificacaoAbate,
                       [this] { return facade().EnviaClassificacaoAbate(); }, mensagem)) {
            algum = true;
        }
        ADataSet->next();
    }
    return algum;
}

bool TFMXEcoTrace::EnviaCorrelacionamentoAbateEcotraceMETODO(db::DataSet* ADataSet) {
    const QString nome = QStringLiteral("EnviaCorrelacionamentoAbateMETODO");
    m_integracao = TIntegracao::tiCorrelacionamento;
    QString mensagem;
    try {
        // Resource lookup and JSON building share one try block, and either failing is logged as a
        // JSON problem and returns false.
        facade().EnviaCorrelacionamentoAbate();
        m_metodo = QStringLiteral("POST");
        MontarJSONObjeto(ADataSet, MapeamentosEcoTrace().CorrelacionamentoAbate, mensagem);
    } catch (const std::exception& e) {
        // Here success is the string "false", which veredito does not take as a verdict; the entry
        // is logged as a failure either way.
        GravarLogIntegracao(kProblemaJson + nome, QStringLiteral("{\"msg\":") +
                                                      escaparPadrao(errorText(e)) +
                                                      QStringLiteral(",\"success\":\"false\"}"));
        return false;
    }
    if (mensagem.isEmpty()) {
        GravarLogIntegracao(kProblemaJson + nome, QStringLiteral("{\"msg\":") +
                                                      escaparPadrao(kNaoGerouJson + nome + u'.') +
                                                      QStringLiteral(",\"success\":\"false\"}"));
        return false;
    }
    // Three tries; unlike tentativas, any answer that arrives is accepted without reading success,
    // and after the third failure the error is thrown to the caller.
    for (int i = 0; i < 3; ++i) {
        try {
            const QString token = AutenticacaoExceptionEcoTraceMETODO();
            enviarServico(TIntegracao::tiCorrelacionamento, facade().EnviaCorrelacionamentoAbate(),
                          mensagem, token);
            GravarLogIntegracao(mensagem, m_msgRetorno);
            return true;
        } catch (const std::exception& e) {
            const QString msg = errorText(e);
            GravarLogIntegracao(mensagem, MontarRetornoErro(msg));
            if (i == 2) throw Error(msg);
        }
    }
    return false;
}

bool TFMXEcoTrace::SolicitaCodigoBarrasEcotraceMETODO(db::DataSet* ADataSet) {
    const QString nome = QStringLiteral("SolicitaCodigoBarrasMETODO");
    m_integracao = TIntegracao::tiCodigoDeBarra;
    // A null dataset is logged as a JSON problem, and nothing is sent.
    if (!ADataSet) {
        GravarLogIntegracao(kProblemaJson + nome, MontarRetornoErro(kNaoGerouJson + nome + u'.'));
        return false;
    }
    bool algum = false;
    try {
        // Rewinds, then sends one GET per row, each row with its own three tries.
        ADataSet->first();
        while (!ADataSet->eof()) {
            const JsonValue obj =
                MontarObjetoLinha(*ADataSet, MapeamentosEcoTrace().SolicitaCodigoBarras);
            // A missing member is sent as the text null.
            auto valor = [&obj](const char* membro) {
                const JsonValue* v = obj.member(QString::fromLatin1(membro));
                return v ? v->plainText() : QStringLiteral("null");
            };
            const QString a = valor("in_dt_abate"), b = valor("in_nr_sequencial"),
                          c = valor("in_nr_lote_abate"), d = valor("in_nr_lado");
            // Each value is percent-encoded, so a sequence "12 A" goes out as
            // in_nr_sequencial=12%20A.
            const QString consulta =
                QStringLiteral("in_dt_abate=") + codificarValorConsulta(a) +
                QStringLiteral("&in_nr_sequencial=") + codificarValorConsulta(b) +
                QStringLiteral("&in_nr_lote_abate=") + codificarValorConsulta(c) +
                QStringLiteral("&in_nr_lado=") + codificarValorConsulta(d);
            // Read once per row, so every try stores the barcode under the same weighing id.
            const qint64 idCarcaca =
                ADataSet->fieldByName(QStringLiteral("ID_CARCACA_PESAGEM")).asInteger();
            // The log identifier names this row, also when its token request fails.
            m_seqCodBarras = QStringLiteral("Sequência: ") + b;
            m_loteCodBarras = QStringLiteral(" Lote: ") + c;
            m_bandaCodBarras = QStringLiteral(" Banda: ") + d;
            for (int i = 0; i < 3; ++i) {
                try {
                    const QString token = AutenticacaoExceptionEcoTraceMETODO();
                    // Set after the login because login leaves m_metodo at POST.
                    m_metodo = QStringLiteral("GET");
                    enviarServico(TIntegracao::tiCodigoDeBarra, facade().SolicitaCodigoBarras(),
                                  consulta, token);
                    // The barcode is stored before the log entry; a store failure counts as a
                    // failed try, and the row is asked for again.
                    GravarCodigoBarras(m_msgRetorno, idCarcaca);
                    GravarLogIntegracao(consulta, m_msgRetorno);
                    algum = true;
                    break;
                } catch (const std::exception& e) {
                    m_integracao = TIntegracao::tiCodigoDeBarra;
                    GravarLogIntegracao(consulta, MontarRetornoErro(errorText(e)));
                }
            }
            ADataSet->next();
        }
    } catch (const std::exception& e) {
        GravarLogIntegracao(
            QStringLiteral(
                "Ocorreu uma exceção na rotina de \"SolicitaCodigoBarrasEcotraceMETODO\". "),
            MontarRetornoErro(errorText(e)));
    }
    return algum;
}

void TFMXEcoTrace::GravarCodigoBarras(const QString& resposta, qint64 idCarcacaPesagem) {
    // Without a database binding nothing is stored, and no error is raised.
    if (!m_db.vinculado()) return;
    // msg may be a string holding JSON or an object itself; membroTexto gives JSON text in both
    // cases, which is parsed a second time, and either level being malformed throws.
    const QJsonObject cb = lerObjeto(membroTexto(lerObjeto(resposta), QStringLiteral("msg")));
    auto txt = [&cb](const char* m) { return membroTexto(cb, QString::fromLatin1(m)); };
    // Keeps the date part of an ISO timestamp; it is stored at midnight.
    const QString dt = txt("dt_abate").section(u'T', 0, 0);
    const QDate data = QDate::fromString(dt, QStringLiteral("yyyy-MM-dd"));
    if (!data.isValid()) throw Error(QStringLiteral("Invalid dt_abate: ") + dt);
    // Fields are stored as the service's text; a missing pesoCarcaca becomes 0, while any other
    // missing field throws before the insert.
    const db::NamedValues valores{
        {QStringLiteral("ID_CARCACA_PESAGEM"), idCarcacaPesagem},
        {QStringLiteral("CODIGO_BARRA"), txt("cod_barra")},
        {QStringLiteral("DATA_ABATE"), QDateTime(data, QTime(0, 0))},
        {QStringLiteral("SEQUENCIAL"), txt("nr_sequencial")},
        {QStringLiteral("NUMERO_LOTE_ABATE"), txt("nr_lote_abate")},
        {QStringLiteral("TIPO_SELO"), txt("tipo_selo")},
        {QStringLiteral("PESO_VIVO"), txt("pesoVivo")},
        {QStringLiteral("PESO_CARCACA"), cb.contains(QStringLiteral("pesoCarcaca"))
                                             ? db::Value(txt("pesoCarcaca"))
                                             : db::Value(qint64(0))},
        {QStringLiteral("PESO_PAGADORIA"), txt("pesoPagadoria")},
        {QStringLiteral("NUMERO_LADO"), txt("nr_lado")},
    };
    // The block ends with COMMIT, which commits the connection's pending work together with this
    // row.
    m_db.executar(
        QStringLiteral("BEGIN\n"
                       "  INSERT INTO KORVA_PEC.CARCACA_PESAGEM_ECOTRACE (ID_CARCACA_PESAGEM, "
                       "CODIGO_BARRA, DATA_ABATE, SEQUENCIAL, NUMERO_LOTE_ABATE, TIPO_SELO, "
                       "PESO_VIVO, PESO_CARCACA, PESO_PAGADORIA, NUMERO_LADO)\n"
                       "  VALUES (:ID_CARCACA_PESAGEM, :CODIGO_BARRA, :DATA_ABATE, :SEQUENCIAL, "
                       ":NUMERO_LOTE_ABATE, :TIPO_SELO, :PESO_VIVO, :PESO_CARCACA, "
                       ":PESO_PAGADORIA, :NUMERO_LADO);\n"
                       "  COMMIT;\n"
                       "END;"),
        valores);
}

bool TFMXEcoTrace::EscalaAbateEcotraceMETODO(db::DataSet* ADataSet, db::DataSet* ANotaFiscalDS) {
    const QString nome = QStringLiteral("EscalaAbateEcotraceMETODO");
    m_integracao = TIntegracao::tiEscalaAbate;
    // Looked up first so that a missing resource throws before any message is built.
    facade().EscalaAbate();
    const TMapeamentosEcoTrace& m = MapeamentosEcoTrace();
    QString mensagem;
    int lidas = 0;
    if (ADataSet) {
        ADataSet->first();
        while (!ADataSet->eof()) {
            QString notas;
            // The same invoice dataset becomes the notes array for every schedule row; an empty
            // result is written as [].
            MontarJSONArray(ANotaFiscalDS, m.NotasFiscais, notas);
            if (notas.isEmpty()) notas = QStringLiteral("[]");
            QString objeto;
            MontarJSONObjeto(ADataSet, m.EscalaAbate, objeto, notas, true);
            // Objects are joined with commas and wrapped into one JSON array, so two rows give
            // [{...},{...}].
            if (lidas > 0) mensagem += u',';
            mensagem += objeto;
            ++lidas;
            ADataSet->next();
        }
    }
    mensagem = mensagem.trimmed();
    if (mensagem.endsWith(u',')) mensagem.chop(1);
    // With no rows read the message stays empty and is logged as a JSON problem.
    if (lidas > 0) mensagem = u'[' + ReplaceHexToString(mensagem) + u']';
    if (mensagem.isEmpty()) {
        GravarLogIntegracao(kProblemaJson + nome, MontarRetornoErro(kNaoGerouJson + nome + u'.'));
        return false;
    }
    // One message for the whole schedule; since m_integracao is the schedule, EnviarHTTP puts
    // kPrefixoEscala in front of each failure.
    return tentativas(
        TIntegracao::tiEscalaAbate, [this] { return facade().EscalaAbate(); }, mensagem);
}

bool TFMXEcoTrace::ConsultaSequencialMETODO_IA(const QDate& ADataAbate, const QString& ASequencia,
                                               int ABanda, QString& ARetorno) {
    m_integracao = TIntegracao::tiConsultaSequencialIA;
    facade().ConsultaSequencialIA();
    ARetorno.clear();
    // Built once for all tries; the date goes as yyyy-MM-dd, and every value is percent-encoded.
    const QString consulta =
        QStringLiteral("sequenceNr=") + codificarValorConsulta(ASequencia) +
        QStringLiteral("&sideNr=") + codificarValorConsulta(QString::number(ABanda)) +
        QStringLiteral("&slaughterDt=") +
        codificarValorConsulta(ADataAbate.toString(QStringLiteral("yyyy-MM-dd")));
    for (int i = 0; i < 3; ++i) {
        try {
            // IA login with m_rest and a Bearer token; the answer is not read for success.
            const QString token = AutenticacaoExceptionEcoTraceMETODO_IA();
            m_metodo = QStringLiteral("GET");
            enviarServico(TIntegracao::tiConsultaSequencialIA, facade().ConsultaSequencialIA(),
                          consulta, token, true);
            GravarLogIntegracao(consulta, m_msgRetorno);
            ARetorno = m_msgRetorno;
            return true;
        } catch (const std::exception& e) {
            m_integracao = TIntegracao::tiConsultaSequencialIA;
            GravarLogIntegracao(consulta, MontarRetornoErro(errorText(e)));
        }
    }
    // Empty on failure, so a caller never sees a partial answer.
    ARetorno.clear();
    return false;
}
