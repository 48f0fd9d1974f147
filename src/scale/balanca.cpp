#include "scale/balanca.h"

#include <cmath>

#include "platform/format_settings.h"
#include "scale/parametrizacao_periferico.h"
#include "scale/rotinas.h"

namespace {

// Characters from a 1-based position: a position of 0 or less starts at the first character,
// characters beyond the end are simply not there.
QString copiar(const QString& s, qsizetype posicao, qsizetype quantidade) {
    const qsizetype inicio = posicao < 1 ? 0 : posicao - 1;
    if (quantidade <= 0 || inicio >= s.size()) return {};
    return s.mid(inicio, quantidade);
}

void removerPrimeiro(QString& s, QChar c) {
    const qsizetype i = s.indexOf(c);
    if (i >= 0) s.remove(i, 1);
}

QString semQuebras(QString s) {
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

// Steps shared by the weight field and the sequence indicator: separators out, then the text
// must be nothing but digits, spaces and at most one further '.', and read as a number.
bool lerNumeroLimpo(QString w, double* valor) {
    removerPrimeiro(w, u',');
    removerPrimeiro(w, u'.');
    QString ref = w;
    removerPrimeiro(ref, u'.');
    ref.remove(u' ');
    if (ApenasDigitos(w) != ref) return false;
    return FormatSettings::toDouble(w, valor);
}

}  // namespace

TBalanca::TBalanca() = default;

QString TBalanca::geraStringLeitura(const QString& str) {
    const qsizetype tamanho = FTamanhoBuffer == 0 ? 25 : FTamanhoBuffer;
    QString resultado;
    FStringSerial += str;
    if (FStringSerial.size() < tamanho) return resultado;
    qsizetype p = -1;  // 0-based position of the start character
    if (FCaracterInicioString >= 0 && FCaracterInicioString <= 0xFFFF)
        p = FStringSerial.indexOf(QChar(static_cast<char16_t>(FCaracterInicioString)));
    if (p >= 0) {
        const QString frame = FStringSerial.mid(p + 1, tamanho > 0 ? tamanho : 0);
        if (tamanho > 0 && frame.size() == tamanho) {
            resultado = frame;
            FStringSerial.remove(0, p + 1 + tamanho);
        } else {
            FStringSerial.remove(0, p);
        }
    }
    if (FStringSerial.size() > kLimiteBuffer) FStringSerial = FStringSerial.right(kLimiteBuffer);
    return resultado;
}

void TBalanca::restaurar() {
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

void TBalanca::processarString(const QVariant& stringBalanca) {
    FStringProcessada = false;
    QString s = stringBalanca.toString();

    if (FTamanhoBuffer >= 1 && s.size() > FTamanhoBuffer) s.truncate(FTamanhoBuffer);
    if (FTamanhoBuffer > 0 && s.size() < FTamanhoBuffer) {
        restaurar();
        return;
    }

    if (FFormaEnvioPeso == 1) {
        double seq = 0;
        // An indicator that cannot be read is not a reading: nothing changes.
        if (!LerSequenciaPesagem(s, &seq)) return;
        if (seq != vSeqPesagemAnterior) {
            // A new weighing: one processed, stable reading of 0 separates it from the last.
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = seq;
            return;
        }
    }

    if (FProtocoloCapturaPeso == 2) {
        QString t = s;
        removerPrimeiro(t, u'[');
        removerPrimeiro(t, u']');
        bool valido = !t.contains(u'[') && !t.contains(u']');
        if (valido) {
            removerPrimeiro(t, u'.');
            valido = !t.contains(u'.');
        }
        if (valido) valido = t.indexOf(u'U') < 1;  // no 'U' at position 2 or later
        if (valido) {
            removerPrimeiro(t, u'U');
            valido = !t.contains(u'U');
        }
        if (!valido) {
            restaurar();
            return;
        }
        FStringProcessada = true;

        double peso = 0;
        switch (LerPesoTruTest(s, &peso)) {
            case Leitura::Falhou:
                restaurar();
                return;
            case Leitura::Ilegivel:
                // Not a reading: weight, stability and the repeat count stay as they were.
                FStringProcessada = false;
                return;
            case Leitura::Lida:
                break;
        }
        FPeso = peso;
        if (FPeso == FPesoAnteriorChecagem)
            ++QuantidadeChecagemPeso;
        else
            QuantidadeChecagemPeso = 0;
        FPesoAnteriorChecagem = FPeso;
        // Reported only once the same weight came in three frames in a row.
        if (QuantidadeChecagemPeso >= 2) {
            FStringProcessada = true;
        } else {
            FPeso = FPesoAnterior;
            FPesoEstavelAnterior = FPesoEstavel;
            FStringProcessada = false;
        }
        return;
    }

    // A weight field that cannot be read (a scale restarting mid-frame, a letter in it) is not a
    // reading: taking the previous weight would count as a repeat and adopt this frame's
    // stability, so a swinging weight could be recorded as stable.
    double peso = 0;
    if (!LerPesoPosicional(s, &peso)) return;
    FPeso = peso;
    if (FPeso == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    bool estavel = false;
    if (FFormaEnvioPeso == 1)
        estavel = true;
    else if (FUtilizaEstabilizacaoBalanca == 1)
        estavel = LerCaracterEstabilizacao(s) == FCaracterPesoEstavel;
    else if (FUtilizaEstabilizacaoBalanca == 0)
        estavel = QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) estavel = false;
    if (FUtilizaProtocoloPrt1) estavel = true;
    FPesoEstavel = estavel;
    FPesoAnterior = FPeso;
    FPesoEstavelAnterior = FPesoEstavel;
    FStringProcessada = true;
}

bool TBalanca::LerPesoPosicional(const QString& s, double* peso) const {
    double v = 0;
    if (!lerNumeroLimpo(copiar(semQuebras(s), FPosicaoInicioPeso, FTamanhoPeso), &v)) return false;
    *peso = v / DivisorCasasDecimais();
    return true;
}

bool TBalanca::LerSequenciaPesagem(const QString& s, double* seq) {
    const QString t = semQuebras(s);
    const qsizetype espaco = copiar(t, FPosicaoInicioIndicadorPesagem, t.size()).indexOf(u' ');
    const int n = static_cast<int>(espaco + 1);  // 0 without a space
    FTamanhoIndicadorPesagem = small(n);
    FPosicaoInicioPeso = small(FPosicaoInicioIndicadorPesagem + n);
    return lerNumeroLimpo(copiar(t, FPosicaoInicioIndicadorPesagem, n), seq);
}

TBalanca::Leitura TBalanca::LerPesoTruTest(const QString& s, double* peso) {
    QString t = semQuebras(s);
    removerPrimeiro(t, u'[');
    removerPrimeiro(t, u']');
    t.replace(u'.', FormatSettings::decimalSeparator());
    if (t.isEmpty()) return Leitura::Falhou;
    const QChar primeiro = t.at(0);
    if (primeiro == u'U') t.remove(0, 1);
    double v = 0;
    if (!FormatSettings::toDouble(t, &v)) return Leitura::Ilegivel;
    FPesoEstavel = primeiro == u'-' || (primeiro >= u'0' && primeiro <= u'9');
    if (v == FPesoAnterior)
        ++QuantidadeVezesPesoVerificado;
    else
        QuantidadeVezesPesoVerificado = 0;
    if (FUtilizaEstabilizacaoBalanca == 0 &&
        QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
    FPesoAnterior = FPeso;
    *peso = v;
    return Leitura::Lida;
}

QString TBalanca::LerCaracterEstabilizacao(const QString& s) const {
    return copiar(semQuebras(s), FPosicaoCaracterEstabilizacao, 1);
}

double TBalanca::DivisorCasasDecimais() const {
    return std::pow(10.0, FCasasDecimaisPeso);
}

void ConfigurarBalancaDe(TBalanca& b, const TParametrizacaoPeriferico& p) {
    b.setPosicaoCaracterEstabilizacao(p.PosicoesInicioEstab);
    b.setCaracterPesoEstavel(p.CaracterEstab);
    b.setPosicaoInicioPeso(p.PosicoesInicioPeso);
    b.setTamanhoPeso(p.TamanhoString);
    b.setCasasDecimaisPeso(p.NumeroDecimais);
    b.setUtilizaEstabilizacaoBalanca(p.UtilizaEstabilizacaoBalanca);
    b.setQuantidadeVerificacoesPeso(p.QuantidadeVerificacaoPeso);
    b.setProtocoloCapturaPeso(p.protocoloCapturaPeso);
    b.setCaracterInicioString(p.CaracterInicio);
    b.setTamanhoBuffer(p.TamanhoBuffer);
    b.setFormaEnvioPeso(p.FormaEnvioPeso);
    b.setPosicaoInicioIndicadorPesagem(p.PosicaoInicioIndicadorPesagem);
    b.setTamanhoIndicadorPesagem(p.TamanhoIndicadorPesagem);
}
