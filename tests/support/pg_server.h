#pragma once

#include <gtest/gtest.h>

#include "tools/pgserver/pg_server.h"

// Skips the current test (visibly) when no server can run here.
#define PG_SERVER_OR_SKIP(var)            \
    PgServer* var = PgServer::instance(); \
    if (!var)                             \
    GTEST_SKIP() << "PostgreSQL server unavailable: " << PgServer::unavailableReason().toStdString()

// A test on a database of its own, new on the private server (m_server, m_dbName); skipped, with
// the reason, when no server can run here. A fixture that sets up more calls this SetUp first
// and returns at once when IsSkipped().
class PgDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString why;
        m_server = serverForTest(&why);
        if (!m_server) GTEST_SKIP() << "PostgreSQL server unavailable: " << why.toStdString();
        m_dbName = m_server->createDatabase();
    }
    // The server the database is made on: the shared one, unless a fixture needs its own.
    virtual PgServer* serverForTest(QString* why) {
        PgServer* server = PgServer::instance();
        if (!server) *why = PgServer::unavailableReason();
        return server;
    }

    PgServer* m_server = nullptr;
    QString m_dbName;
};
