/*
 * Identifies the running build by its version and a SHA-256 of the file it was loaded from, using
 * OpenSSL for the digests. current() finds that file with dladdr and falls back to the program's
 * own /proc/self/exe link. It then hashes the file once through ofFile and sha256OfFile and keeps
 * the result for the rest of the process. The hex, stored and shown texts are all derived from the
 * version and the checksum.
 */
#include "audit/software_id.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace audit {

QByteArray sha256(const QByteArray& data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int size = 0;
    // Any OpenSSL failure, or a digest of another length, yields an empty array, which valid()
    // reports as false.
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                   reinterpret_cast<unsigned char*>(out.data()), &size, EVP_sha256(),
                   nullptr) != 1 ||
        size != 32)
        return {};
    return out;
}

QByteArray sha256OfFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    // The file is hashed in 64 KiB blocks, so a large library is never read whole into memory; a
    // read error midway discards the partial digest.
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), static_cast<size_t>(n)) != 1) return {};
    }
    QByteArray out(32, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
        size != 32)
        return {};
    return out;
}

QString SoftwareId::hex() const {
    return QString::fromLatin1(sha256.toHex());
}

QString SoftwareId::shortHex() const {
    return hex().left(8);
}

QString SoftwareId::stored() const {
    return version + u'/' + hex();
}

QString SoftwareId::shown() const {
    // A checksum that could not be read shows as eight question marks, the same width as a real
    // short checksum.
    return version + QStringLiteral(" · ") + (valid() ? shortHex() : QStringLiteral("????????"));
}

QString SoftwareId::shownFromStored(const QString& stored) {
    // Text without a slash is returned as it stands; otherwise "0.1.0/1a2b3c4d..." becomes "0.1.0
    // · 1a2b3c4d", taking at most eight characters after the slash.
    const qsizetype slash = stored.indexOf(u'/');
    if (slash < 0) return stored;
    return stored.left(slash) + QStringLiteral(" · ") + stored.mid(slash + 1, 8);
}

QString SoftwareId::libraryVersion() {
    return QStringLiteral(PESAGEM_LIBRARY_VERSION);
}

SoftwareId SoftwareId::ofFile(const QString& path) {
    SoftwareId id;
    id.version = libraryVersion();
    id.file = QFileInfo(path).absoluteFilePath();
    id.sha256 = sha256OfFile(path);
    return id;
}

const SoftwareId& SoftwareId::current() {
    // The file this very function was loaded from: the plug-in when the host loaded it, the
    // program when the code is linked in.
    static const SoftwareId id = [] {
        Dl_info info{};
        QString path;
        if (dladdr(reinterpret_cast<void*>(&SoftwareId::libraryVersion), &info) != 0 &&
            info.dli_fname && info.dli_fname[0])
            path = QFile::decodeName(info.dli_fname);
        // The main program may be named as it was started; its own link is exact.
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (path.isEmpty() || QFileInfo(path).canonicalFilePath() == self ||
            !QFileInfo(path).isAbsolute())
            path = self;
        return ofFile(path);
    }();
    return id;
}

}  // namespace audit
