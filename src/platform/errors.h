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

// The connection itself is gone; nothing ran.
class ConnectionError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};
