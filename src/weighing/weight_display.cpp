/*
 * Turns the station's state and latest reading into what the weight panel shows: a word, a
 * background and a text colour per state, the net weight, the tare, and the message band. show
 * stores the state and reading and calls apply. apply rewrites the weight and tare texts whenever
 * they differ, but restyles the panel only when the word or colours differ from the last
 * appearance applied (m_mostrada). setScale clears that record, so the next apply restyles
 * everything at the new sizes. applyMessage styles the message band on its own, and showMessage
 * does nothing when neither the error flag nor the text has changed.
 */
#include "weighing/weight_display.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

#include "platform/log.h"
#include "platform/ui/data_set_model.h"
#include "platform/ui/message_label.h"

namespace {

// Backgrounds of the states; on each the text colour beside it reaches at least 4.5:1.
const QColor kFundo(0x1F, 0x1F, 0x1F);
const QColor kBranco(0xFF, 0xFF, 0xFF);
const QColor kPreto(0x10, 0x10, 0x10);
const QColor kCinzaClaro(0xC8, 0xC8, 0xC8);
const QColor kAmarelo(0xFF, 0xD8, 0x3D);
const QColor kLaranja(0xFF, 0x9E, 0x2C);
const QColor kAzul(0x0B, 0x3D, 0x91);
const QColor kAnil(0x4A, 0x14, 0x8C);
const QColor kVerdeEscuro(0x0B, 0x6E, 0x2E);
const QColor kVerdeAgua(0x00, 0x5F, 0x5A);
const QColor kRoxo(0x8E, 0x24, 0xAA);
const QColor kVermelho(0xB0, 0x00, 0x20);
const QColor kVinho(0x7A, 0x00, 0x16);
const QColor kErro(0xFF, 0x7B, 0x7B);

// The colour goes in as its #rrggbb name and the size is rounded to whole points, so 64 * 1.3 =
// 83.2 becomes 83pt.
QString estilo(const QColor& cor, double pt) {
    return QStringLiteral("color: %1; font-size: %2pt; font-weight: bold;")
        .arg(cor.name())
        .arg(qRound(pt));
}

// The largest size up to maxPt at which the state's word fits the label's width in at most two
// lines: a long state ("BANCO INDISPONÍVEL — PESO NÃO GRAVADO") is never cut off.
double tamanhoQueCabe(const QLabel& label, const QString& texto, double maxPt) {
    const int largura = label.contentsRect().width();
    // A label not yet laid out has no width to fit against, so the largest size is used as it is.
    if (largura <= 0) return maxPt;
    QFont f = label.font();
    f.setBold(true);
    double pt = maxPt;
    // Steps down one point at a time from maxPt. If nothing fits, the loop exits at the first
    // value not above 8, and that value is never tried: with maxPt 32.5 (scale 1.25) it tries 32.5
    // down to 8.5 and returns 7.5.
    for (; pt > 8; pt -= 1) {
        f.setPointSizeF(pt);
        const QFontMetrics fm(f);
        // The very tall rectangle lets the wrap take as many lines as it needs; the height check
        // below then rejects sizes that took more than two.
        const QRect r = fm.boundingRect(QRect(0, 0, largura, 100000),
                                        Qt::TextWordWrap | Qt::AlignCenter, texto);
        // The first size that passes is the largest one, because sizes are tried from the top.
        if (r.width() <= largura && r.height() <= 2 * fm.lineSpacing()) break;
    }
    return pt;
}

}  // namespace

WeightDisplay::Aparencia WeightDisplay::appearance(
    WeighingStation::Estado estado, const std::optional<HalfCapture::Leitura>& leitura) {
    using E = WeighingStation::Estado;
    switch (estado) {
        case E::Parada:
            return {QStringLiteral("PESAGEM PARADA"), kFundo, kCinzaClaro};
        case E::AguardandoGanchoVazio:
            return {QStringLiteral("AGUARDANDO GANCHO VAZIO"), kAmarelo, kPreto};
        case E::AguardandoMetade:
            return {QStringLiteral("AGUARDANDO CARCAÇA"), kAzul, kBranco};
        case E::Assentando:
            // Assentando is the only state that looks at the reading; with no reading at all it
            // shows INSTÁVEL.
            if (leitura && leitura->situacao == HalfCapture::Situacao::Estavel)
                return {QStringLiteral("ESTÁVEL"), kVerdeAgua, kBranco};
            return {QStringLiteral("INSTÁVEL"), kLaranja, kPreto};
        case E::Gravando:
            return {QStringLiteral("GRAVANDO"), kAnil, kBranco};
        case E::Gravada:
            return {QStringLiteral("GRAVADO"), kVerdeEscuro, kBranco};
        case E::Estornada:
            return {QStringLiteral("ESTORNADO"), kRoxo, kBranco};
        case E::BalancaSemComunicacao:
            return {QStringLiteral("BALANÇA SEM COMUNICAÇÃO"), kAmarelo, kPreto};
        case E::BancoIndisponivel:
            return {QStringLiteral("BANCO INDISPONÍVEL — PESO NÃO GRAVADO"), kVermelho, kBranco};
        case E::BancoBloqueado:
            return {QStringLiteral("BANCO BLOQUEADO"), kVinho, kBranco};
        case E::Conflito:
            return {QStringLiteral("PESADA EM OUTRA ESTAÇÃO — NÃO GRAVADO"), kVinho, kBranco};
    }
    // Reached only for a value outside the enumeration, because every enumerator returns above; it
    // gives an empty word.
    return {QString(), kFundo, kBranco};
}

WeightDisplay::WeightDisplay(QFrame* pnlPeso, QLabel* peso, QLabel* situacao, QList<QLabel*> tara,
                             QFrame* pnlMensagem, ui::MessageLabel* mensagem, QObject* parent)
    : QObject(parent),
      m_pnlPeso(pnlPeso),
      m_peso(peso),
      m_situacao(situacao),
      m_tara(std::move(tara)),
      m_pnlMensagem(pnlMensagem),
      m_mensagem(mensagem) {
    // Both panels paint their palette's Window colour. Afterwards apply recolours only the weight
    // panel, so the message panel keeps this background.
    for (QFrame* f : {m_pnlPeso, m_pnlMensagem}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Window, kFundo);
        f->setPalette(p);
        f->setAutoFillBackground(true);
    }
    // Wrapping is what lets the state word use the two lines that tamanhoQueCabe fits it to.
    m_situacao->setWordWrap(true);
    // Runs the first apply and applyMessage, so the labels are styled from construction for Parada
    // with no reading.
    setScale(1.0);
}

void WeightDisplay::show(WeighingStation::Estado estado,
                         const std::optional<HalfCapture::Leitura>& leitura) {
    m_estado = estado;
    m_leitura = leitura;
    apply();
}

void WeightDisplay::showMessage(bool erro, const QString& texto) {
    // The same error sent again is neither restyled nor logged a second time.
    if (erro == m_erro && texto == m_mensagem->text()) return;
    m_erro = erro;
    m_mensagem->setText(texto);
    m_mensagem->setToolTip(texto);
    // An empty error text clears the band without writing a log line.
    if (erro && !texto.isEmpty()) qCWarning(lcWeighing).noquote() << "message:" << texto;
    applyMessage();
}

void WeightDisplay::markReversal(const QString& descricao) {
    m_situacao->setToolTip(descricao);
    showMessage(false, QStringLiteral("Pesagem estornada: ") + descricao);
}

QString WeightDisplay::situacao() const {
    return m_situacao->text();
}

void WeightDisplay::setScale(double escala) {
    m_escala = escala;
    // A default Aparencia has an empty word and invalid colours, which no row of the table
    // matches, so the next apply restyles in full.
    m_mostrada = Aparencia{};
    apply();
    applyMessage();
}

void WeightDisplay::apply() {
    const Aparencia a = appearance(m_estado, m_leitura);
    // The number: the scale's net weight; dashes when the scale says nothing.
    QString peso = QStringLiteral("----.-");
    QString tara = QStringLiteral("--.-");
    // An old reading kept in the Parada or BalancaSemComunicacao state still shows as dashes.
    if (m_leitura && m_estado != WeighingStation::Estado::BalancaSemComunicacao &&
        m_estado != WeighingStation::Estado::Parada) {
        peso = ui::DataSetModel::formatNumber(m_leitura->liquido, QStringLiteral("0000.0"));
        // The tare is shown with a leading minus sign.
        tara = QStringLiteral("-") +
               ui::DataSetModel::formatNumber(m_leitura->tara, QStringLiteral("0.0"));
    }
    if (m_peso->text() != peso) m_peso->setText(peso);
    // Only the last label of the tare list takes the value; the earlier ones, such as the caption,
    // are only restyled below.
    if (!m_tara.isEmpty() && m_tara.last()->text() != tara) m_tara.last()->setText(tara);
    // A weight that changes within the same state updates the number above and stops here, so
    // fonts and colours are not reset on every frame.
    if (a.palavra == m_mostrada.palavra && a.fundo == m_mostrada.fundo &&
        a.texto == m_mostrada.texto)
        return;
    m_mostrada = a;
    m_situacao->setText(a.palavra);
    QPalette p = m_pnlPeso->palette();
    p.setColor(QPalette::Window, a.fundo);
    m_pnlPeso->setPalette(p);
    // At scale 1 the sizes are 64, 26 and 12 points; at scale 2 the weight is 128pt.
    m_peso->setStyleSheet(estilo(a.texto, 64 * m_escala));
    m_situacao->setStyleSheet(
        estilo(a.texto, tamanhoQueCabe(*m_situacao, a.palavra, 26 * m_escala)));
    for (QLabel* l : m_tara) l->setStyleSheet(estilo(a.texto, 12 * m_escala));
}

void WeightDisplay::applyMessage() {
    const double pt = 11 * m_escala;
    m_mensagem->setStyleSheet(estilo(m_erro ? kErro : kAmarelo, pt));
    // A long message (a reversal's failure with the half's name) steps down to 70 % of the
    // band's size at the least: three lines of it fit the band.
    m_mensagem->setSmallestPointSize(0.7 * qRound(pt));
}
