#pragma once

#include <QObject>
#include <QString>

#include "platform/ui/grid_localizer.h"
#include "platform/ui/language_dispatcher.h"

namespace db {
class Database;
}

// The library's shared non-visual module: the connection Database1 (alias "Data_Base") that holds
// the host's session and is handed on to the windows, the active language and the grid
// localizer.
class TDataModule_Library : public QObject {
    Q_OBJECT
  public:
    explicit TDataModule_Library(QObject* parent = nullptr);
    ~TDataModule_Library() override;

    ui::LanguageDispatcher siLangDispatcher_Main;
    db::Database* Database1 = nullptr;
    ui::GridLocalizer cxLocalizer;

    // Loads traducaodevexpress.ini from the host program's folder when it exists.
    void DataModuleCreate();
    // Prepares a session that Database1 (or a copy of its parameters) logged in by itself:
    // role, national-language settings, current company.
    static void Database1AfterConnect(db::Database& sender);
    void SetEmpresa(double codigo_empresa);

    // Design-time parameter list of Database1, replaced by the host's on DBSync.
    static QStringList defaultParams();
};

// Reads the host's hand-over rows (*BDE*NAME) as NAME=VALUE lines, each ended by CR LF, and
// deletes them. A name or value holding a line break is refused (DatabaseError naming it),
// after the rows are deleted.
QString TransferirParametrosSessao();

extern TDataModule_Library* DataModule_Library;
