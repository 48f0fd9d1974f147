#include "weighing/weight_display.h"

#include <QFrame>
#include <QLabel>

#include "platform/log.h"

namespace {

// On kFundo each text colour reaches at least 4.5:1 (yellow 11.9, red 5.9, green 9.6, grey 6.3,
// error red 6.6, white 16.5).
const char* const kFundo = "#1F1F1F";
const char* const kAmarelo = "#FFD83D";
const char* const kVermelho = "#FF6B6B";
const char* const kVerde = "#4CE06A";
const char* const kCinza = "#A0A0A0";
const char* const kErro = "#FF7B7B";
const char* const kBranco = "#FFFFFF";

QString estilo(const char* cor, double pt) {
    return QStringLiteral("color: %1; font-size: %2pt; font-weight: bold;")
        .arg(QLatin1String(cor))
        .arg(qRound(pt));
}

}  // namespace

const char* const WeightDisplay::kSemLeitura = "Sem leitura da balança";

WeightDisplay::WeightDisplay(QFrame* pnlPeso, QLabel* peso, QLabel* situacao, QList<QLabel*> tara,
                             QFrame* pnlMensagem, QLabel* mensagem, QObject* parent)
    : QObject(parent),
      m_pnlPeso(pnlPeso),
      m_peso(peso),
      m_situacao(situacao),
      m_tara(std::move(tara)),
      m_pnlMensagem(pnlMensagem),
      m_mensagem(mensagem) {
    for (QFrame* f : {m_pnlPeso, m_pnlMensagem}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Window, QColor(QLatin1String(kFundo)));
        f->setPalette(p);
        f->setAutoFillBackground(true);
    }
    setEscala(1.0);
}

void WeightDisplay::setPeso(Peso peso) {
    m_tipo = peso;
    m_semLeitura = false;
    m_estornado = false;
    aplicarPeso();
}

void WeightDisplay::mensagem(bool erro, const QString& texto) {
    m_erro = erro;
    m_mensagem->setText(texto);
    m_mensagem->setToolTip(texto);
    if (erro && !texto.isEmpty()) qCWarning(lcWeighing).noquote() << "message:" << texto;
    aplicarMensagem();
}

void WeightDisplay::marcarSemLeitura() {
    if (m_semLeitura) return;
    m_semLeitura = true;
    // "Peso Confirmado!" and the other progress texts belong to a live scale; an error stays.
    if (!m_erro) mensagem(false, QString::fromUtf8(kSemLeitura));
    aplicarPeso();
}

void WeightDisplay::leituraVoltou() {
    if (!m_semLeitura) return;
    m_semLeitura = false;
    if (!m_erro && m_mensagem->text() == QString::fromUtf8(kSemLeitura)) mensagem(false, QString());
    aplicarPeso();
}

void WeightDisplay::marcarEstorno(const QString& descricao) {
    m_estornado = true;
    m_situacao->setToolTip(descricao);
    mensagem(false, QStringLiteral("Pesagem estornada: ") + descricao);
    aplicarPeso();
}

QString WeightDisplay::situacao() const {
    return m_situacao->text();
}

void WeightDisplay::setEscala(double escala) {
    m_escala = escala;
    for (QLabel* l : m_tara) l->setStyleSheet(estilo(kBranco, 12 * m_escala));
    aplicarPeso();
    aplicarMensagem();
}

void WeightDisplay::aplicarPeso() {
    const char* cor = kAmarelo;
    QString situacao;
    if (m_semLeitura) {
        cor = kCinza;
        situacao = QStringLiteral("SEM LEITURA");
    } else if (m_estornado) {
        cor = kCinza;
        situacao = QStringLiteral("ESTORNADO");
    } else if (m_tipo == Peso::Instavel) {
        cor = kVermelho;
    } else if (m_tipo == Peso::Estavel) {
        cor = kVerde;
    }
    m_peso->setStyleSheet(estilo(cor, 64 * m_escala));
    m_situacao->setText(situacao);
    m_situacao->setStyleSheet(estilo(kCinza, 14 * m_escala));
}

void WeightDisplay::aplicarMensagem() {
    m_mensagem->setStyleSheet(estilo(m_erro ? kErro : kAmarelo, 11 * m_escala));
}
