#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Scale frame decoder: cuts the character stream of a scale into fixed-length frames after a
// start character (geraStringLeitura) and decodes one frame into weight, stability and a
// processed flag (processarString). Pure: no I/O, never throws; bad text is data.
class TBalanca {
  public:
    TBalanca();

    // Appends received text and returns the next complete frame (without its start character),
    // or an empty text. The buffer is bounded: at most 200 characters remain after a check.
    QString geraStringLeitura(const QString& str);
    // Forgets the text kept for the next frame (what follows is not contiguous with it).
    void descartarLeituraParcial() { FStringSerial.clear(); }
    // Decodes one frame; read Peso, PesoEstavel and StringProcessada right after.
    void processarString(const QVariant& stringBalanca);

    qint16 PosicaoCaracterEstabilizacao() const { return FPosicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(int v) { FPosicaoCaracterEstabilizacao = small(v); }
    QString CaracterPesoEstavel() const { return FCaracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString& v) { FCaracterPesoEstavel = v; }
    qint16 PosicaoInicioPeso() const { return FPosicaoInicioPeso; }
    void setPosicaoInicioPeso(int v) { FPosicaoInicioPeso = small(v); }
    qint16 TamanhoPeso() const { return FTamanhoPeso; }
    void setTamanhoPeso(int v) { FTamanhoPeso = small(v); }
    qint16 CasasDecimaisPeso() const { return FCasasDecimaisPeso; }
    void setCasasDecimaisPeso(int v) { FCasasDecimaisPeso = small(v); }
    qint16 UtilizaEstabilizacaoBalanca() const { return FUtilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(int v) { FUtilizaEstabilizacaoBalanca = small(v); }
    qint16 QuantidadeVerificacoesPeso() const { return FQuantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(int v) { FQuantidadeVerificacoesPeso = small(v); }
    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }
    bool StringProcessada() const { return FStringProcessada; }
    void setStringProcessada(bool v) { FStringProcessada = v; }
    bool UtilizaProtocoloPrt1() const { return FUtilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool v) { FUtilizaProtocoloPrt1 = v; }
    qint16 ProtocoloCapturaPeso() const { return FProtocoloCapturaPeso; }
    void setProtocoloCapturaPeso(int v) { FProtocoloCapturaPeso = small(v); }
    int CaracterInicioString() const { return FCaracterInicioString; }
    void setCaracterInicioString(int v) { FCaracterInicioString = v; }
    QDateTime UltimaLeituraBalanca() const { return FUltimaLeituraBalanca; }
    void setUltimaLeituraBalanca(const QDateTime& v) { FUltimaLeituraBalanca = v; }
    qint16 TamanhoBuffer() const { return FTamanhoBuffer; }
    void setTamanhoBuffer(int v) { FTamanhoBuffer = small(v); }
    qint16 FormaEnvioPeso() const { return FFormaEnvioPeso; }
    void setFormaEnvioPeso(int v) { FFormaEnvioPeso = small(v); }
    qint16 PosicaoInicioIndicadorPesagem() const { return FPosicaoInicioIndicadorPesagem; }
    void setPosicaoInicioIndicadorPesagem(int v) { FPosicaoInicioIndicadorPesagem = small(v); }
    qint16 TamanhoIndicadorPesagem() const { return FTamanhoIndicadorPesagem; }
    void setTamanhoIndicadorPesagem(int v) { FTamanhoIndicadorPesagem = small(v); }

    // Length of the assembly buffer (for tests of its bound).
    qsizetype tamanhoStringSerial() const { return FStringSerial.size(); }

    static constexpr qsizetype kLimiteBuffer = 200;

    int QuantidadeVezesPesoVerificado = 0;
    int QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;

  private:
    // Configuration values arrive as Integer parameters; out-of-range ones are clamped to the
    // 16-bit fields rather than wrapped.
    static qint16 small(int v) { return static_cast<qint16>(qBound(-32768, v, 32767)); }

    // Outcome of reading a Tru-Test answer: read, not a number (no reading at all), or a
    // failure that restores the previous reading.
    enum class Leitura { Lida, Ilegivel, Falhou };

    void restaurar();
    bool LerPesoPosicional(const QString& s, double* peso) const;
    // False when the indicator cannot be read; it still moves the weight field's start.
    bool LerSequenciaPesagem(const QString& s, double* seq);
    Leitura LerPesoTruTest(const QString& s, double* peso);
    QString LerCaracterEstabilizacao(const QString& s) const;
    double DivisorCasasDecimais() const;

    qint16 FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    qint16 FPosicaoInicioPeso = 0;
    qint16 FTamanhoPeso = 0;
    qint16 FCasasDecimaisPeso = 0;
    qint16 FUtilizaEstabilizacaoBalanca = 0;
    qint16 FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    qint16 FProtocoloCapturaPeso = 0;
    QString FStringSerial;
    int FCaracterInicioString = 0;
    QDateTime FUltimaLeituraBalanca;
    qint16 FTamanhoBuffer = 0;
    qint16 FFormaEnvioPeso = 0;
    qint16 FPosicaoInicioIndicadorPesagem = 0;
    qint16 FTamanhoIndicadorPesagem = 0;
};

struct TParametrizacaoPeriferico;

// The decoder set up from a station's parameters, as the weighing window does when shown.
void ConfigurarBalancaDe(TBalanca& balanca, const TParametrizacaoPeriferico& p);
