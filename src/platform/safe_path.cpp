/*
 * Decides whether a path or folder may be written, opens files without following a link, and makes
 * the user's own folders. The two refusal checks return English and Portuguese reasons, and
 * openForWriting repeats the link rule at open time, so a link planted after the check is still
 * not followed. privateFolder creates missing folders as 0700 and verifies the final one.
 * stateFolder and runtimeFolder only compute paths from XDG variables.
 */
#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace safepath {

namespace {

// A folder nobody else can change: owned by this user or root, and not writable by others
// (nor by the group when root owns it).
bool trustedFolder(const struct stat& st) {
    const uid_t me = geteuid();
    // A folder owned by root with mode 0775 is refused because of its group write bit. One owned
    // by this user with 0775 passes, since only this user's own folder may be group-writable.
    if (st.st_uid != me && st.st_uid != 0) return false;
    if (st.st_mode & S_IWOTH) return false;
    if (st.st_uid != me && (st.st_mode & S_IWGRP)) return false;
    return true;
}

// Only root can place or change a link here: udev's /dev/serial/by-id and the like.
bool systemFolder(const struct stat& st) {
    return st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

QString parentOf(const QString& path) {
    // Works for relative paths too: "logs/a.log" run from /home/u gives /home/u/logs.
    return QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
}

Refusal linkRefusal(const QString& path) {
    return {
        QStringLiteral("%1 is a symbolic link; the station does not write through links").arg(path),
        QStringLiteral("%1 é um link simbólico; a estação não grava através de links.").arg(path)};
}

Refusal folderRefusal(const QString& path, const QString& folder) {
    return {QStringLiteral("%1 lies in %2, a folder other users can change; choose a folder of "
                           "this user")
                .arg(path, folder),
            QStringLiteral("%1 fica em %2, uma pasta que outros usuários podem alterar; use uma "
                           "pasta deste usuário.")
                .arg(path, folder)};
}

// Whether a link at path is one the station may follow: a device link that udev keeps under
// /dev (/dev/serial/by-id/..., /dev/usb/...), in a folder only root can change.
bool allowedLink(const QString& path) {
    const QString parent = parentOf(path);
    struct stat dir {};
    // Both the folder name's /dev/ prefix and the stat of that folder must pass; stat follows
    // links in the folder path, so the real folder's owner and mode are checked.
    return parent.startsWith(QLatin1String("/dev/")) &&
           ::stat(QFile::encodeName(parent).constData(), &dir) == 0 && systemFolder(dir);
}

}  // namespace

Refusal refusalToWrite(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat looks only at the last part, so a link there is seen rather than followed; a file that
    // does not exist yet goes on to the folder check.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) && !allowedLink(path))
        return linkRefusal(path);
    const QString folder = parentOf(path);
    // Resolving links in the folder means the check is made on the folder the file would really
    // land in; the result is empty when the folder does not exist.
    const QString real = QFileInfo(folder).canonicalFilePath();
    struct stat dir {};
    if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &dir) != 0)
        return {};  // no such folder: opening fails and says so
    if (!trustedFolder(dir)) return folderRefusal(path, real);
    return {};
}

Refusal refusalToWriteIn(const QString& folder) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(folder);
    // A folder that does not exist yet is not refused here.
    if (::lstat(name.constData(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return linkRefusal(folder);
    if (S_ISDIR(st.st_mode) && !trustedFolder(st))
        return {QStringLiteral("%1 is a folder other users can change; choose a folder of this "
                               "user")
                    .arg(folder),
                QStringLiteral("%1 é uma pasta que outros usuários podem alterar; use uma pasta "
                               "deste usuário.")
                    .arg(folder)};
    return {};
}

int openForWriting(const QString& path, int extraFlags, int mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | extraFlags;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool systemLink =
        ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) && allowedLink(path);
    // With O_NOFOLLOW, open fails on a link at the last part instead of writing through it, even
    // if a link was planted after refusalToWrite ran.
    if (!systemLink) flags |= O_NOFOLLOW;
    int fd = -1;
    // Retried when a signal interrupts open, so EINTR is never returned as a failure.
    do {
        fd = ::open(name.constData(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString privateFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // Make the missing parts one by one, each private.
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray name = QFile::encodeName(current);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw Error(QStringLiteral("cannot create the folder %1: %2")
                            .arg(current, QString::fromLocal8Bit(strerror(errno))));
    }
    const QByteArray name = QFile::encodeName(absolute);
    struct stat st {};
    // lstat, so a link standing in place of the final folder is refused rather than followed.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(
            QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(absolute));
    if (st.st_uid != geteuid())
        throw Error(QStringLiteral("%1 belongs to another user; the station keeps its files only "
                                   "in folders of its own")
                        .arg(absolute));
    // An existing folder of this user with wider permissions is narrowed to 0700.
    if ((st.st_mode & 0777) != 0700) ::chmod(name.constData(), 0700);
    return absolute;
}

QString stateFolder() {
    // An unset or empty XDG_STATE_HOME falls back to ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/pesagem");
}

QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    // The runtime folder is used only when it is a real folder, not a link, owned by the effective
    // user and with no group or other permission bits; otherwise work files go under the state
    // folder.
    if (!runtime.isEmpty() && ::lstat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0)
        return runtime + QStringLiteral("/pesagem");
    return stateFolder() + QStringLiteral("/run");
}

}  // namespace safepath
