#include "platform/db/handle_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/db/backend.h"

#ifdef PESAGEM_HAVE_PG
#include <libpq-fe.h>
#endif

namespace db {

namespace {

// Whether `size` bytes at `p` can be read, asked of the kernel (a write from that memory into a
// pipe fails with EFAULT) instead of by touching them.
bool readable(const void* p, size_t size) {
    if (!p) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return true;  // cannot tell: let it through
    bool ok = true;
    const auto* bytes = static_cast<const char*>(p);
    for (size_t done = 0; done < size && ok;) {
        const size_t piece = std::min<size_t>(size - done, 4096);
        const ssize_t n = ::write(fds[1], bytes + done, piece);
        if (n < 0) {
            ok = errno != EFAULT;
            break;
        }
        char sink[4096];
        while (::read(fds[0], sink, sizeof sink) > 0) {
        }
        done += static_cast<size_t>(n);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

// A SQLite connection begins with its file system layer, one of those registered.
bool sqliteSession(void* session) {
    if (!readable(session, sizeof(void*))) return false;
    const void* vfs = *static_cast<void* const*>(session);
    for (sqlite3_vfs* v = sqlite3_vfs_find(nullptr); v; v = v->pNext)
        if (v == vfs) return true;
    return false;
}

#ifdef PESAGEM_HAVE_PG
bool postgresSession(void* session) {
    // A connection object is larger than this; its status is one of the known ones, and an
    // open one has a socket.
    if (!readable(session, 256)) return false;
    const auto* conn = static_cast<const PGconn*>(session);
    const int status = static_cast<int>(PQstatus(conn));
    if (status < 0 || status > 20) return false;
    if (status != CONNECTION_OK) return true;
    struct stat st {};
    const int fd = PQsocket(conn);
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}
#endif

}  // namespace

QString whyNotAHandle(const void* handle) {
    if (!handle) return QStringLiteral("no handle was given");
    if (!readable(handle, sizeof(NativeHandle)))
        return QStringLiteral("the handle points at memory this process cannot read");
    const auto* h = static_cast<const NativeHandle*>(handle);
    if (h->magic != NativeHandle::kMagic) return QStringLiteral("the handle is not one of ours");
    if (!h->session) return QStringLiteral("the handle holds no session");
    switch (h->kind) {
        case NativeHandle::Sqlite:
            return sqliteSession(h->session)
                       ? QString()
                       : QStringLiteral("its session is not a SQLite connection");
        case NativeHandle::Postgres:
#ifdef PESAGEM_HAVE_PG
            return postgresSession(h->session)
                       ? QString()
                       : QStringLiteral("its session is not a PostgreSQL connection");
#else
            return QStringLiteral("this library was built without PostgreSQL");
#endif
        case NativeHandle::None:
            break;
    }
    return QStringLiteral("the handle names no known database engine");
}

}  // namespace db
