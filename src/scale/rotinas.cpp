/*
 * Helpers that open and close the scale's device, either a serial port or a TCP client socket,
 * from a station's parameters, warning the operator through a dialog when it cannot be reached.
 * AbrirDispositivo first closes the component, and FecharDispositivo saves an open serial port's
 * settings to PORT.INI in a temporary folder before closing it. It then applies the parametrized
 * line settings or reloads that file, probes the port and opens it; a socket gets host and port
 * instead. The Aplicar and Serial helpers map stored values to QSerialPort settings and ignore
 * baud rates and data bits they don't know.
 */
#include "scale/rotinas.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "platform/devices/client_socket.h"
#include "platform/devices/serial_port.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"

const char* const kCaptionAdvertencia = ".:: Advertência ::.";

namespace {

void advertir(const QString& texto) {
    ui::Dialogs::warning(QString::fromUtf8(kCaptionAdvertencia), texto);
}

QString portaIndisponivel(const QString& nome) {
    return QStringLiteral(
               "Porta de Comunicação parametrizada \"%1\" não existe ou está "
               "indisponível.")
        .arg(nome);
}

}  // namespace

// Keeps ASCII digits only; "12.5 kg" gives "125", and an input with no digits gives an empty text.
QString ApenasDigitos(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    for (const QChar c : texto)
        if (c >= u'0' && c <= u'9') r.append(c);
    return r;
}

// Only listed rates are applied; 9600 is set, while 9601 or 0 leaves the port's previous rate in
// place.
void AplicarBitsSegundos(devices::SerialPort& porta, int v) {
    static const int kTaxas[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (std::find(std::begin(kTaxas), std::end(kTaxas), v) != std::end(kTaxas))
        porta.setBaudRate(v);
}

// The value is cast directly because QSerialPort's DataBits enumerators equal their bit counts;
// anything outside 5..8 leaves the setting unchanged.
void AplicarBitsDados(devices::SerialPort& porta, int v) {
    if (v >= 5 && v <= 8) porta.setDataBits(static_cast<QSerialPort::DataBits>(v));
}

// Exact comparisons: 1.0 and 1.5 map to their settings, and every other value, 0 included, gives
// two stop bits.
void AplicarBitsParada(devices::SerialPort& porta, double v) {
    if (v == 1.0)
        porta.setStopBits(QSerialPort::OneStop);
    else if (v == 1.5)
        porta.setStopBits(QSerialPort::OneAndHalfStop);
    else
        porta.setStopBits(QSerialPort::TwoStop);
}

// Every enumerator has a case; the trailing return covers an integer cast into the enum outside
// its range.
QSerialPort::Parity ParidadeSerial(TParidadePeriferico p) {
    switch (p) {
        case ppNenhum:
            return QSerialPort::NoParity;
        case ppPar:
            return QSerialPort::EvenParity;
        case ppImpar:
            return QSerialPort::OddParity;
        case ppMarca:
            return QSerialPort::MarkParity;
        case ppEspaco:
            return QSerialPort::SpaceParity;
    }
    return QSerialPort::SpaceParity;
}

QSerialPort::FlowControl ControleFluxoSerial(TControleFluxo c) {
    switch (c) {
        case cfNenhum:
            return QSerialPort::NoFlowControl;
        case cfHardware:
            return QSerialPort::HardwareControl;
        case cfSoftware:
            return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// Case-sensitive, unlike ParidadeDeTexto: "PAR" does not match and yields space parity.
void AplicarParidadeTexto(devices::SerialPort& porta, const QString& t) {
    if (t == QStringLiteral("Nenhum"))
        porta.setParity(QSerialPort::NoParity);
    else if (t == QStringLiteral("Par"))
        porta.setParity(QSerialPort::EvenParity);
    else if (t == QStringLiteral("Ímpar"))
        porta.setParity(QSerialPort::OddParity);
    else if (t == QStringLiteral("Marca"))
        porta.setParity(QSerialPort::MarkParity);
    else
        porta.setParity(QSerialPort::SpaceParity);
}

// Unknown text leaves the port's flow control as it was.
void AplicarControleFluxoTexto(devices::SerialPort& porta, const QString& t) {
    if (t == QStringLiteral("Nenhum"))
        porta.setFlowControl(QSerialPort::NoFlowControl);
    else if (t == QStringLiteral("Hardware"))
        porta.setFlowControl(QSerialPort::HardwareControl);
    else if (t == QStringLiteral("Software"))
        porta.setFlowControl(QSerialPort::SoftwareControl);
}

// The trailing slash lets callers append a file name directly, as AbrirDispositivo does with
// "PORT.INI"; the folder is created on each call if missing.
QString PastaTemporaria() {
    QString pasta = QDir::tempPath();
    if (!pasta.endsWith(u'/')) pasta += u'/';
    pasta += QStringLiteral("MERVANTA/");
    QDir().mkpath(pasta);
    return pasta;
}

// False when the name maps to no device path, the path doesn't exist, or a test open fails.
bool PortaSerialExiste(const QString& porta) {
    const QString caminho = devices::SerialPort::devicePath(porta);
    if (caminho.isEmpty() || !QFileInfo::exists(caminho)) return false;
    // QSerialPort opens exclusively (lock file and TIOCEXCL), so a port held by anyone, this
    // process included, fails here.
    QSerialPort sonda;
    sonda.setPortName(caminho);
    if (!sonda.open(QIODevice::ReadWrite)) return false;
    sonda.close();
    return true;
}

// Components other than a serial port are ignored; a blank folder falls back to the temporary
// folder.
void SalvarConfiguracaoPorta(QObject* componente, const QString& pasta, const QString& arquivo) {
    auto* porta = qobject_cast<devices::SerialPort*>(componente);
    if (!porta) return;
    const QString dir = pasta.trimmed().isEmpty() ? PastaTemporaria() : pasta;
    try {
        porta->saveSettings(QDir(dir).filePath(arquivo));
    } catch (...) {
        // Settings that cannot be stored are not worth interrupting the operator for.
    }
}

// Settings are saved before clear and close so that an unparametrized open can restore them; an
// already closed port saves nothing.
void FecharDispositivo(QObject* componente) {
    if (auto* porta = qobject_cast<devices::SerialPort*>(componente)) {
        if (!porta->isOpen()) return;
        SalvarConfiguracaoPorta(porta, PastaTemporaria(), QStringLiteral("PORT.INI"));
        porta->clear();
        porta->close();
    } else if (auto* socket = qobject_cast<devices::ClientSocket*>(componente)) {
        if (!socket->active()) return;
        try {
            socket->close();
        } catch (...) {
        }
    }
}

// Returns true only when a serial port was opened; the socket branch never sets resultado, and its
// state can be checked through VerificarConexaoSocket.
bool AbrirDispositivo(QObject* componente, TParametrizacaoPeriferico p) {
    bool resultado = false;
    const QString pasta = PastaTemporaria();
    // Closing first stores the current settings in PORT.INI before they are replaced, and frees a
    // port this process holds so the exclusive probe can open it.
    FecharDispositivo(componente);

    if (auto* porta = qobject_cast<devices::SerialPort*>(componente)) {
        if (!p.Parametrizado) {
            porta->loadSettings(pasta + QStringLiteral("PORT.INI"));
        } else {
            porta->setPortName(p.PortaComunicacao);
            AplicarBitsSegundos(*porta, p.BitsSegundos);
            AplicarBitsDados(*porta, p.BitsDados);
            AplicarBitsParada(*porta, p.BitsParada);
            porta->setParity(ParidadeSerial(p.Paridade));
            porta->setFlowControl(ControleFluxoSerial(p.ControleFluxo));
        }
        // A record that isn't parametrized has an empty PortaComunicacao by default, so the
        // settings loaded from PORT.INI are not opened here.
        if (!p.PortaComunicacao.isEmpty()) {
            try {
                // The probe opens and closes the port before the real open; any exception from
                // either is swallowed and the result stays false.
                if (PortaSerialExiste(p.PortaComunicacao)) {
                    if (porta->open()) {
                        // Discards whatever the driver buffered before this open, so the first
                        // frame read is fresh.
                        porta->clear();
                        resultado = true;
                    }
                } else {
                    advertir(portaIndisponivel(p.PortaComunicacao));
                }
            } catch (...) {
            }
        }
    } else if (auto* socket = qobject_cast<devices::ClientSocket*>(componente)) {
        try {
            socket->close();
            socket->setHost(p.balancaIP);
            socket->setPort(p.balancaIpPorta);
            socket->open();
        } catch (const Error& e) {
            // "\r" separates the address from the error text in the dialog.
            advertir(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\r%3")
                         .arg(p.balancaIP)
                         .arg(p.balancaIpPorta)
                         .arg(e.message()));
        } catch (const std::exception& e) {
            advertir(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\r%3")
                         .arg(p.balancaIP)
                         .arg(p.balancaIpPorta)
                         .arg(QString::fromLocal8Bit(e.what())));
        }
    } else {
        advertir(
            QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte "
                           "técnico!"));
    }
    return resultado;
}

// A null socket gives false with no warning; an inactive one warns with its "host:port".
bool VerificarConexaoSocket(devices::ClientSocket* socket) {
    // The connection comes up or fails later, reported by the socket's events; what is known
    // now is whether one is under way.
    if (!socket) return false;
    if (socket->active()) return true;
    advertir(portaIndisponivel(QStringLiteral("%1:%2").arg(socket->host()).arg(socket->port())));
    return false;
}
