/*
 * Shared gtest fixture for the weighing hook tests, run once per database backend. The constructor
 * makes sure the process has its one QApplication and saves the role-password and TMPDIR
 * environment variables. SetUp then opens the backend database, builds the plant fixture on it and
 * stores the role password both in the environment and in the database. It also points TMPDIR at a
 * folder inside the output directory and selects company 1 in the session. The destructor restores
 * both variables, and the helpers run SQL, read the integration log, collect recorded dialog texts
 * and resolve printer file paths.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "plantdb/fixture.h"
#include "plantdb/role.h"
#include "platform/db/database.h"
#include "platform/ui/dialogs.h"
#include "support/backend_db.h"
#include "tools/sim/ecotrace_sim.h"

// Creates the application object only when none exists, so every fixture and the child test share
// one. argc and argv are static because QApplication keeps referring to them for its whole
// lifetime.
inline void ensureHooksApp() {
    static int argc = 1;
    static char name[] = "hooks_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// gtest calls this to print QString values in failure messages as quoted text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// A plant database under "Data_Base" for company 1 (a SQLite file or a database on the private
// PostgreSQL server, by the test's parameter), the role password as a setting, the EcoTrace
// stand-in on loopback, recorded dialogs and a folder for printer files.
class HooksTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    static constexpr const char* kRolePassword = "ROYM4WXKLJOAD4RYOR";

    HooksTest() {
        ensureHooksApp();
        // Saved in the constructor, before SetUp changes them, so the destructor can put them back
        // even when SetUp skips or fails partway.
        m_oldRole = qgetenv("PESAGEM_ROLE_PASSWORD");
        m_oldTmp = qgetenv("TMPDIR");
    }
    void SetUp() override {
        // When the parameter's backend cannot be used, the test is skipped here; derived SetUps
        // check IsSkipped() before going on.
        BACKEND_DB_OR_SKIP(temp, GetParam());
        plantFixture = std::make_unique<plantdb::Fixture>(*temp.db);
        // A non-owning alias of plantFixture; plantFixture keeps ownership.
        plant = plantFixture.get();
        qputenv("PESAGEM_ROLE_PASSWORD", kRolePassword);
        plantdb::setRolePassword(*temp.db, QString::fromLatin1(kRolePassword));
        // Temporary files go under the output directory, so they are removed along with it.
        const QString tmp = QDir(out.path()).filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // Each later statement of the test runs with company 1 selected in the session.
        exec(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:E); END;"), {{"E", 1}});
    }
    ~HooksTest() override {
        qputenv("PESAGEM_ROLE_PASSWORD", m_oldRole);
        qputenv("TMPDIR", m_oldTmp);
    }

    // Registers the ECOTRACE integration at the stand-in.
    void withEcotrace() {
        // start() returns the listening port, and zero fails the assertion. Because ASSERT in a
        // void helper returns only from the helper, the caller must check HasFatalFailure if it
        // matters.
        ASSERT_NE(sim.start(), 0);
        plant->ecotrace(sim.baseUrl(), QStringLiteral("balanca@frigorifico.com"));
        exec(
            QStringLiteral("UPDATE KORVA_MAT.INTEGRACAO_API SET SENHA = 'segredo' WHERE NOME = "
                           "'ECOTRACE'"));
    }

    db::ResultSet exec(const QString& sql, const db::NamedValues& v = {}) {
        return temp.db->execute(sql, v);
    }
    db::Value scalar(const QString& sql, const db::NamedValues& v = {}) {
        const db::ResultSet r = exec(sql, v);
        // Gives a null Value when the query returns no rows; otherwise it gives the first column
        // of the first row.
        return r.rows.isEmpty() ? db::Value() : r.rows.first().value(0);
    }
    // Identifiers of the integration log rows, ordered by their id, that is, in the order they
    // were written.
    QStringList logIdentifiers() {
        QStringList out;
        for (const auto& r : exec(QStringLiteral("SELECT IDENTIFICADOR FROM "
                                                 "KORVA_MAT.INTEGRACAO_LOG ORDER BY "
                                                 "ID_INTEGRACAO_LOG"))
                                 .rows)
            out << db::valueToString(r.value(0));
        return out;
    }
    QStringList dialogTexts() const {
        QStringList texts;
        for (const auto& e : dialogs.entries()) texts << e.text;
        return texts;
    }
    // Printer ports are plain files in the output directory, so a test can read back what was
    // printed.
    QString port(const QString& name) const { return QDir(out.path()).filePath(name); }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A missing or unreadable file reads as empty, so content checks fail instead of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, so the plant fixture goes before the database it
    // refers to, and the output folder goes last.
    QTemporaryDir out;
    BackendDb temp;
    std::unique_ptr<plantdb::Fixture> plantFixture;
    plantdb::Fixture* plant = nullptr;
    ui::DialogRecorder dialogs;
    EcoTraceSim sim;

  private:
    QByteArray m_oldRole;
    QByteArray m_oldTmp;
};
