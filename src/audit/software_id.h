#pragma once

#include <QByteArray>
#include <QString>

namespace audit {

// Which build of the code decodes, computes and records the weights: its version and the
// SHA-256 of the file that holds it, read from that file at run time (the plug-in library in a
// plant; the program itself where the weighing code is linked into it).
struct SoftwareId {
    QString version;
    QByteArray sha256;  // 32 bytes; empty when the file could not be read
    QString file;

    bool valid() const { return sha256.size() == 32; }
    QString hex() const;       // the whole checksum, 64 hex digits
    QString shortHex() const;  // its first 8 hex digits, as the station shows it
    // As journal entries keep it: "VERSION/HEX".
    QString stored() const;
    // As the station and the tools show it: "0.1.0 · 1a2b3c4d".
    QString shown() const;

    // The running code's identification, computed once per process.
    static const SoftwareId& current();
    // The identification of a given file under this build's version (empty checksum when the file
    // cannot be read).
    static SoftwareId ofFile(const QString& path);
    static QString libraryVersion();
    // The first 8 hex digits of a stored identification ("VERSION/HEX" -> "VERSION · 1a2b3c4d").
    static QString shownFromStored(const QString& stored);
};

// SHA-256 of bytes and of a file's contents (empty when the file cannot be read).
QByteArray sha256(const QByteArray& data);
QByteArray sha256OfFile(const QString& path);

}  // namespace audit
