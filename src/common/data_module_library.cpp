/*
 * Sets up the library's shared connection module and hands the host's session parameters over. The
 * constructor builds Database1 with the design-time parameter list and hooks
 * Database1AfterConnect. That hook runs on each own login and enables the KORVA_USER role, then
 * the national-language settings, then the company taken from the DEFAULT COMPANY parameter.
 * SetEmpresa changes that company later on the same session. TransferirParametrosSessao reads and
 * consumes the host's *BDE* rows through the "data_base" alias.
 */
#include "common/data_module_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "common/library_settings.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "platform/log.h"

// The constructor does not set this pointer, so it stays null until something assigns an instance
// to it.
TDataModule_Library* DataModule_Library = nullptr;

TDataModule_Library::TDataModule_Library(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DataModule_Library"));
    Database1 = new db::Database(QStringLiteral("Data_Base"), this);
    Database1->setObjectName(QStringLiteral("Database1"));
    Database1->setParams(defaultParams());
    // The hook is static and receives the connecting database as sender, so it prepares whichever
    // Database is given this pointer, not only Database1.
    Database1->afterConnect = &TDataModule_Library::Database1AfterConnect;
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() = default;

QStringList TDataModule_Library::defaultParams() {
    return {
        QStringLiteral("SCHEMA CACHE SIZE=8"), QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("ROWSET SIZE=20"),      QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("BLOB SIZE=8192"),      QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("ENABLE BCD=FALSE"),    QStringLiteral("DEFAULT COMPANY=1")};
}

void TDataModule_Library::DataModuleCreate() {
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("traducaodevexpress.ini"));
    // When the file cannot be loaded, the localizer is left inactive and no language index is
    // chosen.
    if (!cxLocalizer.loadFromFile(path)) return;
    cxLocalizer.setLanguageIndex(1);
    cxLocalizer.setActive(true);
}

void TDataModule_Library::Database1AfterConnect(db::Database& sender) {
    const QString password = LibrarySettings::rolePassword();
    // The refusal comes before any statement runs, so a session is never prepared without its
    // role.
    if (password.isEmpty())
        throw DatabaseError(QStringLiteral(
            "A senha do papel KORVA_USER não está configurada (PESAGEM_ROLE_PASSWORD ou "
            "database/role_password em PESAGEM_SETTINGS)."));
    db::Query q;
    q.setDatabase(sender);
    // The password is bound, so it never appears in the statement text or its error messages.
    q.setSql(QStringLiteral("SET ROLE KORVA_USER IDENTIFIED BY :senha_papel"));
    q.paramByName(QStringLiteral("senha_papel")).setAsString(password);
    q.execSQL();

    // This runs only after SET ROLE has succeeded, and all three steps reuse the one query.
    q.setSql(QStringLiteral("BEGIN KORVA.SET_NLS_PARAMETERS; END;"));
    q.execSQL();

    double empresa = 1;
    // The company code comes from the session's own parameter list, and text that is not a number
    // falls back to 1, matching DEFAULT COMPANY=1 in defaultParams.
    if (!FormatSettings::toDouble(sender.param(QStringLiteral("DEFAULT COMPANY")), &empresa))
        empresa = 1;
    q.setSql(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(empresa);
    q.execSQL();
}

void TDataModule_Library::SetEmpresa(double codigo_empresa) {
    db::Query q(*Database1, QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.execSQL();
}

QString TransferirParametrosSessao() {
    db::Query q(QStringLiteral("data_base"),
                QStringLiteral("select * from korva.korva_session where name like '*BDE*%' order "
                               "by n_value"));
    q.open();
    QStringList lines;
    QString quebrado;  // the first parameter whose name or value holds a line break
    for (q.first(); !q.eof(); q.next()) {
        QString name = q.fieldByName(QStringLiteral("name")).asString();
        name.remove(QStringLiteral("*BDE*"), Qt::CaseSensitive);
        const QString value = q.fieldByName(QStringLiteral("c_value")).asString();
        // A line break would add parameters of its own to the list (DEFAULT COMPANY, ...).
        const auto quebra = [](const QString& t) { return t.contains(u'\r') || t.contains(u'\n'); };
        // Only the first offending name is kept for the message, while every row is still
        // collected.
        if (quebrado.isEmpty() && (quebra(name) || quebra(value))) quebrado = name;
        lines << name + u'=' + value;
    }
    q.close();
    // The rows are deleted before the refusal below, so a rejected hand-over cannot be read again
    // from the same rows.
    q.setSql(QStringLiteral("delete korva.korva_session where name like '*BDE*%'"));
    q.execSQL();
    if (!quebrado.isEmpty())
        throw DatabaseError(QStringLiteral("DBSync: the session parameter %1 holds a line break; "
                                           "the hand-over was refused")
                                .arg(stationlog::oneLine(quebrado)));
    QString text;
    // For example, a row *BDE*DEFAULT COMPANY with c_value 2 gives the line "DEFAULT
    // COMPANY=2\r\n", and the lines follow n_value order.
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    return text;
}
