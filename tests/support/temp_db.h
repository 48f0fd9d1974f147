#pragma once

#include <QTemporaryDir>
#include <memory>

#include "platform/db/database.h"

// A fresh SQLite file in a temporary folder, opened under an alias.
struct TempDb {
    explicit TempDb(const QString& alias = QStringLiteral("Data_Base")) {
        path = dir.filePath(QStringLiteral("plant.db"));
        db = std::make_unique<db::Database>(alias);
        db->setParams({QStringLiteral("DATABASE NAME=") + path});
        db->openCreating();
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> db;
};
