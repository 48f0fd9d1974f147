/*
 * Keeps the station's Ed25519 signing key as a 32-byte seed, written in hex inside an INI settings
 * file, and signs and checks seal messages with OpenSSL. load only reads the seed and never
 * writes. loadOrCreate also makes the folder and file, refuses a file that group or others can
 * read, and stores a fresh random seed. Each sign or publicKey call rebuilds the OpenSSL key from
 * the seed, so no key object outlives the call.
 */
#include "audit/station_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <memory>

#include "platform/errors.h"

namespace audit {

namespace {

const QString kKey = QStringLiteral("audit/private_key");

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Builds the OpenSSL key from the 32-byte seed; a null pointer comes back when OpenSSL refuses it.
PKey privateKey(const QByteArray& seed) {
    return PKey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                     reinterpret_cast<const unsigned char*>(seed.constData()), 32),
        &EVP_PKEY_free);
}

QByteArray storedSeed(const QString& file) {
    if (!QFileInfo(file).isFile()) return {};
    QSettings ini(file, QSettings::IniFormat);
    // Anything that does not decode to exactly 32 bytes, including a missing value, counts as no
    // key.
    const QByteArray seed = QByteArray::fromHex(ini.value(kKey).toString().toLatin1());
    return seed.size() == 32 ? seed : QByteArray();
}

}  // namespace

QString StationKey::settingsFile() {
    // An empty PESAGEM_SETTINGS counts as unset, and ~/.config stands in when XDG_CONFIG_HOME is
    // unset or empty.
    const QString named = qEnvironmentVariable("PESAGEM_SETTINGS");
    if (!named.isEmpty()) return named;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/pesagem/pesagem.ini");
}

StationKey StationKey::load() {
    StationKey k;
    k.m_seed = storedSeed(settingsFile());
    return k;
}

StationKey StationKey::loadOrCreate() {
    StationKey k = load();
    if (k.valid()) return k;
    const QString file = settingsFile();
    const QByteArray path = QFile::encodeName(file);
    // Only the default place is made; a settings file named by the plant lives in a folder the
    // plant made (never a folder made here on its behalf, say as root).
    const QString folder = QFileInfo(file).absolutePath();
    if (qEnvironmentVariableIsEmpty("PESAGEM_SETTINGS"))
        QDir().mkpath(folder);
    else if (!QFileInfo(folder).isDir())
        throw Error(QStringLiteral("The seal key cannot be kept in %1: its folder does not exist")
                        .arg(file));
    // Created for the owner alone; an existing file others may read gets no private key.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(
            QStringLiteral("The seal key cannot be kept in %1: it cannot be written").arg(file));
    struct stat st {};
    // Any permission bit for group or others (mask 077) rejects the file: a mode of 0640 fails,
    // 0600 passes.
    const bool own = ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0;
    ::close(fd);
    if (!own)
        throw Error(QStringLiteral("The seal key is not written to %1: others may read that "
                                   "file (chmod 600 it)")
                        .arg(file));
    QByteArray seed(32, Qt::Uninitialized);
    // Without random bytes no key is made at all, so no seed from a failed generator is written.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), 32) != 1)
        throw Error(QStringLiteral("No random numbers for the seal key"));
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(kKey, QString::fromLatin1(seed.toHex()));
        // sync forces the write now, so a failure surfaces as an Error here rather than when the
        // QSettings object is destroyed.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw Error(QStringLiteral("The seal key cannot be kept in %1").arg(file));
    }
    // QSettings writes through a new file: it keeps the owner's permissions only.
    ::chmod(path.constData(), 0600);
    k.m_seed = seed;
    return k;
}

QByteArray StationKey::publicKey() const {
    if (!valid()) return {};
    PKey key = privateKey(m_seed);
    QByteArray out(32, Qt::Uninitialized);
    size_t size = 32;
    if (!key ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &size) != 1 ||
        size != 32)
        return {};
    return out;
}

QByteArray StationKey::sign(const QByteArray& message) const {
    PKey key = privateKey(m_seed);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray sig(64, Qt::Uninitialized);
    size_t size = 64;
    // Ed25519 signs the message in one pass, so no digest is named; every failure, including a key
    // OpenSSL rejects, throws rather than returning an empty signature.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1 ||
        size != 64)
        throw Error(QStringLiteral("The seal could not be signed"));
    return sig;
}

bool StationKey::verify(const QByteArray& publicKey, const QByteArray& message,
                        const QByteArray& signature) {
    // Sizes are checked before OpenSSL sees the bytes, so a truncated key or signature read from
    // the table is just a failed check.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    PKey key(EVP_PKEY_new_raw_public_key(
                 EVP_PKEY_ED25519, nullptr,
                 reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
             &EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return key && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

}  // namespace audit
