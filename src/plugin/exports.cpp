#include "plugin/exports.h"

#include <QLoggingCategory>

#include "platform/db/backend.h"
#include "platform/ui/application.h"
#include "plugin/biblioteca.h"
#include "traceability/outbox.h"
#include "weighing/pesagem_abate_novo.h"

#define PESAGEM_EXPORT __attribute__((visibility("default")))

namespace {
Q_LOGGING_CATEGORY(lcExports, "pesagem.host")

// Runs when the host loads the library.
__attribute__((constructor)) void aoCarregar() {
    try {
        IniciarBiblioteca();
    } catch (const std::exception& e) {
        qCCritical(lcExports) << "library start failed:" << e.what();
    }
}

// Runs when the host unloads the library: windows still owned by the application object go.
__attribute__((destructor)) void aoDescarregar() {
    DescarregarBiblioteca();
}
}  // namespace

extern "C" {

PESAGEM_EXPORT void DBSync(void* /*reserved1*/, void* handle, void* /*reserved2*/) {
    SincronizarBanco(static_cast<const db::NativeHandle*>(handle));
}

PESAGEM_EXPORT void Ex_F_PesagemAbateNovo(void* /*reserved*/, bool modal) {
    auto* janela = new TF_PesagemAbateNovo();
    ui::Application::adopt(janela);
    try {
        ExibirJanela(janela, modal);
    } catch (...) {
        ui::Application::release(janela);
        throw;
    }
}

PESAGEM_EXPORT void LibExit(void) {
    // The EcoTrace senders end first; what they had not sent stays in the backlog.
    ecotrace::OutboxSender::stopAll();
    FinalizarBiblioteca();
}

}  // extern "C"
