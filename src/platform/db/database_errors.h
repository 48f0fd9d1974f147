#pragma once

#include "platform/errors.h"

// Database errors typed by what the caller can do about them, beside the general ones of
// platform/errors.h, and the lock wait after which a held lock becomes such an error.

// Another session holds the database (or the rows) longer than this session waits for a lock;
// the statement did nothing and may be tried again once the lock is gone.
class DatabaseLockedError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
    // The operator's text for a locked database, naming it.
    static QString mensagem(const QString& database) {
        return QStringLiteral(
                   "O banco de dados %1 está bloqueado por outro programa (database is "
                   "locked); tente novamente quando ele for liberado.")
            .arg(database);
    }
};

// The statement names a database object (sequence, table, routine) that does not exist.
class MissingObjectError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The database server gave no answer to a statement within the deadline: the statement was
// cancelled and the session is lost. Trying at once again would only wait again.
class DeadlineError : public ConnectionError {
  public:
    using ConnectionError::ConnectionError;
};

namespace db {

// How long a statement waits for a lock another session holds before it fails with
// DatabaseLockedError: applied to every session attached from then on (an adopted host session
// gets its own setting back when it is let go). 2 s unless set.
void setLockWaitMs(int ms);
int lockWaitMs();

// How long a statement on a database server may go without an answer before it is cancelled
// and its session treated as lost (DeadlineError, or InDoubtCommitError for a commit): set by
// the library for every session of the station. 0 (the default) waits as long as it takes.
void setDeadlineMs(int ms);
int deadlineMs();

}  // namespace db
