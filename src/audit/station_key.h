#pragma once

#include <QByteArray>
#include <QString>

namespace audit {

// The station's Ed25519 key that signs the journal's seals. The private key lives in the
// station's settings file (audit/private_key, hex), written there the first time a seal needs
// it; it is never logged or shown. Only the public key leaves this class.
class StationKey {
  public:
    // The settings file: the one named by PESAGEM_SETTINGS, else the account's own
    // ($XDG_CONFIG_HOME/pesagem/pesagem.ini).
    static QString settingsFile();

    // The station's key, created and stored when there is none. Throws Error when it cannot be
    // kept safely: the file cannot be written, or others may read it (a private key is never
    // written into a file that is not the owner's alone).
    static StationKey loadOrCreate();
    // The stored key, or an invalid one when there is none (nothing is written).
    static StationKey load();

    bool valid() const { return m_seed.size() == 32; }
    QByteArray publicKey() const;  // 32 bytes
    QString publicKeyHex() const { return QString::fromLatin1(publicKey().toHex()); }
    QByteArray sign(const QByteArray& message) const;  // 64 bytes

    // Whether signature is publicKey's signature of message.
    static bool verify(const QByteArray& publicKey, const QByteArray& message,
                       const QByteArray& signature);

  private:
    QByteArray m_seed;
};

}  // namespace audit
