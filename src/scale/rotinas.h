#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

#include "scale/parametrizacao_periferico.h"

namespace devices {
class SerialPort;
class ClientSocket;
}  // namespace devices

// Device routines of the shared routines module. They never raise: a problem the operator must
// know of becomes a warning through the dialogs service.

// The characters '0' to '9' of a text, in order.
QString ApenasDigitos(const QString& texto);

// Configures and opens a serial port (true when opened) or starts a socket connection (always
// false); any other component gets the "unknown device" warning.
bool AbrirDispositivo(QObject* componente, TParametrizacaoPeriferico parametros);
// Closes a serial port (saving its settings first) or a socket, when open.
void FecharDispositivo(QObject* componente);
// Stores a serial port's settings in pasta + arquivo (PastaTemporaria() when pasta is blank).
void SalvarConfiguracaoPorta(QObject* componente, const QString& pasta, const QString& arquivo);
// True when the port's device can be opened exclusively now; it is closed again at once.
bool PortaSerialExiste(const QString& porta);
// Warns and returns false when the socket is not active (no connection under way); never waits.
bool VerificarConexaoSocket(devices::ClientSocket* socket);
// The library's temporary folder (created when missing), ending with a separator.
QString PastaTemporaria();

// Serial line settings as the station parameters express them; a value outside the known set
// leaves the port's current setting (baud rate, data bits) or takes the table's fallback.
void AplicarBitsSegundos(devices::SerialPort& porta, int bitsSegundos);
void AplicarBitsDados(devices::SerialPort& porta, int bitsDados);
void AplicarBitsParada(devices::SerialPort& porta, double bitsParada);
QSerialPort::Parity ParidadeSerial(TParidadePeriferico paridade);
QSerialPort::FlowControl ControleFluxoSerial(TControleFluxo controle);
// The header row's texts, compared exactly ("Nenhum", "Par", "Ímpar", "Marca"; "Nenhum",
// "Hardware", "Software"): another parity text gives space parity, another flow text leaves
// the current setting.
void AplicarParidadeTexto(devices::SerialPort& porta, const QString& paridade);
void AplicarControleFluxoTexto(devices::SerialPort& porta, const QString& controle);

extern const char* const kCaptionAdvertencia;  // ".:: Advertência ::."
