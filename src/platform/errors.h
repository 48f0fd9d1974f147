#pragma once

#include <QString>
#include <stdexcept>

// Errors are exceptions that carry a message for the operator or the log.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

  private:
    QString m_message;
};

// Silent abort: ends an operation without any message; the error handler ignores it.
class EAbort : public Error {
  public:
    EAbort() : Error(QStringLiteral("Operation aborted")) {}
};

// An error reported by the database, carrying the database's own message.
class DatabaseError : public Error {
  public:
    using Error::Error;
};

// The connection is gone (or cannot be made) and what was running did not commit. Reads and whole
// transactions are safe to run again once the connection is back.
class ConnectionError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The connection broke while a commit (or a write outside a transaction) was on its way: whether
// it landed is unknown. Never run it again blindly; read back what the database holds. The session
// is gone too, as with ConnectionError, but this is no kind of it: a caller that may run again
// what failed catches ConnectionError alone.
class InDoubtCommitError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The session is gone, whether or not a commit was on its way (either error above): for a caller
// that only needs to know that the database must be reached again.
inline bool isSessionLost(const std::exception& e) {
    return dynamic_cast<const ConnectionError*>(&e) || dynamic_cast<const InDoubtCommitError*>(&e);
}

// What an exception says: an Error's own message, else the text the library gave it.
inline QString errorText(const std::exception& e) {
    if (const auto* our = dynamic_cast<const Error*>(&e)) return our->message();
    return QString::fromLocal8Bit(e.what());
}
