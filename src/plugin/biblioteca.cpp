#include "plugin/biblioteca.h"

#include <QApplication>
#include <QLoggingCategory>

#include "common/data_module_library.h"
#include "common/library_settings.h"
#include "common/rotinas_banco.h"
#include "platform/db/database.h"
#include "platform/db/database_errors.h"
#include "platform/db/handle_check.h"
#include "platform/db/sqlite/oracle_functions.h"
#include "platform/errors.h"
#include "platform/format_settings.h"
#include "platform/log.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/single_form5.h"
#include "plugin/erro.h"
#include "search/pesquisa_global.h"
#include "search/pesquisa_global2.h"
#include "search/pesquisa_global5.h"
#include "search/pesquisa_global5_report.h"

Q_LOGGING_CATEGORY(lcHost, "pesagem.host")

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;
TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;
TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;
TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;

namespace {
// Host sessions adopted by DBSync; the functions registered on them go when the library does.
QList<sqlite3*>& sessoesAdotadas() {
    static QList<sqlite3*> list;
    return list;
}

template <class T>
T* criar(T*& global) {
    global = new T();
    ui::Application::adopt(global);
    return global;
}

template <class T>
void liberar(T*& global) {
    T* obj = global;
    global = nullptr;
    ui::Application::release(obj);
}
}  // namespace

void IniciarBiblioteca() {
    ui::Application::ensure();
    stationlog::install(LibrarySettings::logFolder());
    if (!ui::Application::useQtLanguage(1))
        qCWarning(lcHost) << "Qt's Portuguese translation not found; its dialogs stay in English";
    criar(DataModule_Library);
    // The search dialogs run on Database1, the session the host hands over on DBSync.
    db::Database& sessao = *DataModule_Library->Database1;
    criar(F_PesquisaGlobal)->setSessao(sessao);
    criar(F_PesquisaGlobal2)->setSessao(sessao);
    criar(F_PesquisaGlobal5)->setSessao(sessao);
    criar(F_PesquisaGlobal5Report)->setSessao(sessao);
    criar(F_Erro);
    ui::QtDialogs::setErrorPresenter(&TF_Erro::mostrarErroDaEstacao);
    FormatSettings::setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    qCInfo(lcHost) << "library started";
}

void SincronizarBanco(const db::NativeHandle* handle) {
    ui::Application::ensure();
    if (!DataModule_Library || !F_Erro) throw Error(QStringLiteral("Library not started"));
    // Refused before anything is read through it: a wrong pointer must not bring the host down.
    const QString why = db::whyNotAHandle(handle);
    if (!why.isEmpty()) {
        qCCritical(lcHost).noquote() << "DBSync refused:" << why;
        throw DatabaseError(QStringLiteral("DBSync: the database handle is not a session of this "
                                           "library's kind (%1)")
                                .arg(why));
    }
    if (handle->kind == db::NativeHandle::Sqlite &&
        !sessoesAdotadas().contains(static_cast<sqlite3*>(handle->session)))
        sessoesAdotadas().append(static_cast<sqlite3*>(handle->session));
    TF_Erro* erro = F_Erro;
    ui::Application::setExceptionHandler(
        [erro](QObject* sender, const std::exception& e) { erro->Translate(sender, e); });

    // Every session of the library from here on (the host's, its own logins) waits this long
    // for another program's lock before reporting it.
    db::setLockWaitMs(LibrarySettings::lockWaitMs());
    // And no statement waits longer than the deadline for a server that does not answer.
    db::setDeadlineMs(LibrarySettings::databaseDeadlineMs());
    db::Database* db = DataModule_Library->Database1;
    db->closeDataSets();
    db->close();
    db->setHandle(*handle);
    QString params;
    try {
        params = TransferirParametrosSessao();
    } catch (const std::exception& e) {
        qCCritical(lcHost).noquote() << "DBSync refused:" << errorText(e);
        throw;
    }
    db->setHandle(db::NativeHandle{});
    db->setParamsText(params);
    db->setHandle(*handle);

    bool ok = false;
    int language = db->param(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    if (!ok) language = 1;
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(language);
    ui::Application::useQtLanguage(DataModule_Library->siLangDispatcher_Main.activeLanguage());

    // Names only: the values may hold the host's login.
    QStringList names;
    for (const QString& line : db->params()) names << line.section(u'=', 0, 0);
    qCInfo(lcHost).noquote() << "session parameters:" << names.size()
                             << "[" + names.join(u',') + "]";
    qCInfo(lcHost).noquote() << "active language:"
                             << DataModule_Library->siLangDispatcher_Main.activeLanguage()
                             << DataModule_Library->siLangDispatcher_Main.activeLanguageName();
}

bool RelogioDentroDoLimite(const QDateTime& servidor, const QDateTime& local) {
    // The server's clock has whole seconds; the local clock is compared at the same precision.
    const qint64 diff = servidor.secsTo(local.addMSecs(-local.time().msec()));
    return diff >= -3 * 3600 && diff <= 3 * 3600;
}

void ExibirJanela(TF_Single_Form5* janela, bool modal) {
    if (!DataModule_Library) throw Error(QStringLiteral("Library not started"));
    const QDateTime servidor = DataHoraServidor(*DataModule_Library->Database1);
    const QDateTime local = QDateTime::currentDateTime();
    if (!modal) {
        janela->showWindow();
        return;
    }
    struct Liberar {
        TF_Single_Form5* w;
        ~Liberar() { ui::Application::release(w); }
    } liberar{janela};
    if (RelogioDentroDoLimite(servidor, local)) {
        janela->execWindow();
    } else {
        qCInfo(lcHost) << "clock check failed; the window is not shown";
        ui::Dialogs::warning(
            QStringLiteral("Aviso"),
            QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
    }
}

void FinalizarBiblioteca() {
    liberar(F_PesquisaGlobal);
    liberar(F_PesquisaGlobal2);
    liberar(F_PesquisaGlobal5);
    liberar(F_PesquisaGlobal5Report);
    ui::Application::setExceptionHandler(nullptr);
    ui::QtDialogs::setErrorPresenter(nullptr);
    liberar(F_Erro);
    liberar(DataModule_Library);
    qCInfo(lcHost) << "library globals freed";
    stationlog::uninstall();
}

void DescarregarBiblioteca() {
    ui::Application::shutdown();
    // The host keeps its session after unloading us: nothing of ours may stay registered on it.
    for (sqlite3* s : std::as_const(sessoesAdotadas())) db::sqlite::unregisterOracleFunctions(s);
    sessoesAdotadas().clear();
}
