/*
 * Tests TDataModule_Library against a plant database made by PlantTest. handOver writes session
 * rows that TransferirParametrosSessao should turn into parameter lines and delete. ownLogin
 * builds a new module and opens its own Database1 from a parameter list, which is used to check
 * the company it sets and that a bad role password never leaks into an error or the log. Each test
 * unsets PESAGEM_ROLE_PASSWORD when it ends, so no later test sees a password left behind.
 */
#include "common/data_module_library.h"
#include "common/rotinas_banco.h"
#include "host_fixture.h"
#include "plantdb/role.h"
#include "platform/errors.h"

namespace {
const QString kPassword = QStringLiteral("R0LEPASSW0RDFORTESTS123456789");

class DataModuleTest : public PlantTest {
  protected:
    // Each row gets N_VALUE 1, 2, … in list order, and the expected output keeps that order. A
    // name may appear more than once.
    void handOver(const QList<std::pair<QString, QString>>& rows) {
        int n = 0;
        for (const auto& [name, value] : rows)
            database->execute(
                QStringLiteral("INSERT INTO KORVA.KORVA_SESSION (NAME, C_VALUE, N_VALUE) "
                               "VALUES (:n, :v, :o)"),
                {{QStringLiteral("N"), name},
                 {QStringLiteral("V"), value},
                 {QStringLiteral("O"), ++n}});
    }
    // The data module's own connection, logging in from a parameter list.
    void ownLogin(const QString& company) {
        module = std::make_unique<TDataModule_Library>();
        QStringList params{QStringLiteral("DATABASE NAME=") + path};
        // A null company leaves out the DEFAULT COMPANY line entirely, so the module's own default
        // applies.
        if (!company.isNull()) params << QStringLiteral("DEFAULT COMPANY=") + company;
        module->Database1->setParams(params);
        module->Database1->open();
    }
    std::unique_ptr<TDataModule_Library> module;
};
}  // namespace

TEST_F(DataModuleTest, HandOverRowsBecomeLinesAndAreDeleted) {
    handOver({{QStringLiteral("*BDE*USER NAME"), QStringLiteral("X")},
              {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("2")},
              {QStringLiteral("*BDE*A*BDE*B"), QStringLiteral("twice")},
              {QStringLiteral("*BDE*LANGUAGE"), QStringLiteral("3")},
              {QStringLiteral("X*BDE*Y"), QStringLiteral("not mine")}});
    // Only names that begin with *BDE* are handed over. Every *BDE* is removed, so "*BDE*A*BDE*B"
    // becomes "AB", duplicates stay, and each line ends with CRLF. "X*BDE*Y" stays in the table,
    // so one row is left and a second call returns a null string.
    EXPECT_EQ(TransferirParametrosSessao(),
              QStringLiteral("USER NAME=X\r\nLANGUAGE=2\r\nAB=twice\r\nLANGUAGE=3\r\n"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM KORVA.KORVA_SESSION")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NAME FROM KORVA.KORVA_SESSION")).toString(),
              QStringLiteral("X*BDE*Y"));
    EXPECT_EQ(TransferirParametrosSessao(), QString());
}

TEST_F(DataModuleTest, OwnLoginEnablesTheRoleAndSetsTheCompany) {
    plantdb::setRolePassword(*database, kPassword);
    qputenv("PESAGEM_ROLE_PASSWORD", kPassword.toUtf8());
    // A numeric company is used as given. A non-numeric one and a missing one both give company 1.
    const std::pair<QString, qint64> cases[] = {
        {QStringLiteral("2"), 2}, {QStringLiteral("abc"), 1}, {QString(), 1}};
    for (const auto& [company, expected] : cases) {
        ownLogin(company);
        EXPECT_EQ(EmpresaAtual(*module->Database1), db::Value(expected)) << company.toStdString();
        // Destroying the module closes its connection, so each case logs in on a fresh one.
        module.reset();
    }
    qunsetenv("PESAGEM_ROLE_PASSWORD");
}

TEST_F(DataModuleTest, TheRolePasswordNeverAppearsInAnErrorOrTheLog) {
    plantdb::setRolePassword(*database, kPassword);
    LogCapture log;
    const QString wrong = QStringLiteral("WRONGPASSWORD0123456789ABCDEF");
    // Both a wrong password and an unset variable must make the login throw an Error with a
    // non-empty message.
    const QString cases[] = {wrong, QString()};
    for (const QString& given : cases) {
        if (given.isEmpty())
            qunsetenv("PESAGEM_ROLE_PASSWORD");
        else
            qputenv("PESAGEM_ROLE_PASSWORD", given.toUtf8());
        try {
            ownLogin(QStringLiteral("1"));
            FAIL() << "own login with a bad role password succeeded";
        } catch (const Error& e) {
            EXPECT_FALSE(e.message().contains(wrong)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(kPassword));
            EXPECT_FALSE(e.message().isEmpty());
        }
        module.reset();
    }
    qunsetenv("PESAGEM_ROLE_PASSWORD");
    // The capture runs across both failed logins, so every line either login produced is checked
    // for both passwords.
    for (const QString& line : LogCapture::lines()) {
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    }
}

TEST_F(DataModuleTest, TranslationFileIsOptional) {
    TDataModule_Library m;
    EXPECT_FALSE(m.cxLocalizer.active());
    EXPECT_EQ(m.siLangDispatcher_Main.activeLanguage(), 1);
    // Without any login or translation file the parameter list already holds company "1" and
    // language 1.
    EXPECT_EQ(m.Database1->param(QStringLiteral("DEFAULT COMPANY")), QStringLiteral("1"));
}
