/*
 * Sets up host tests. ensureApp creates one QApplication for the whole process. PlantTest gives
 * each test a temporary directory holding a freshly created plant database, opened under the
 * connection name "Data_Base", with its schema and a plantdb::Fixture. LogCapture sends every Qt
 * message into a static list while it is alive.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "plantdb/fixture.h"
#include "plantdb/schema.h"
#include "platform/db/database.h"

// A QApplication for the widgets, and a plant database file open under "Data_Base".
inline void ensureApp() {
    // argc and argv are static because QApplication keeps references to them for as long as it
    // lives. The application is created once and never deleted.
    static int argc = 1;
    static char name[] = "host_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class PlantTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("plant.db"));
        database = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
        database->setParams({QStringLiteral("DATABASE NAME=") + path});
        database->openCreating();
        plantdb::createSchema(*database);
        fixture = std::make_unique<plantdb::Fixture>(*database);
    }
    db::Value scalar(const QString& sql, const db::NamedValues& v = {}) {
        const db::ResultSet r = database->execute(sql, v);
        // scalar returns the first column of the first row, or a null Value when there are no
        // rows.
        return r.rows.isEmpty() ? db::Value() : r.rows.first().value(0);
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<plantdb::Fixture> fixture;
};

// Collects every Qt message while alive (the library's log).
class LogCapture {
  public:
    LogCapture() {
        // Clearing on construction means lines() holds only messages from the latest capture, and
        // they can still be read after it is destroyed.
        s_lines.clear();
        // The previous handler is kept so the destructor can put it back.
        m_previous = qInstallMessageHandler(&handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() { return s_lines; }

  private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) {
        s_lines.append(msg);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
