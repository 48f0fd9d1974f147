#pragma once

#include <gtest/gtest.h>

#include "tools/pgserver/pg_server.h"

// Skips the current test (visibly) when no server can run here.
#define PG_SERVER_OR_SKIP(var)            \
    PgServer* var = PgServer::instance(); \
    if (!var)                             \
    GTEST_SKIP() << "PostgreSQL server unavailable: " << PgServer::unavailableReason().toStdString()
