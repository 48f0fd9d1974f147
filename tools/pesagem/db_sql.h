#pragma once

#include <QStringList>

// pesagem db sql FILE [--param NAME=VALUE ...] STATEMENT [STATEMENT ...]
int runDbSql(QStringList args);
