#pragma once

#include "platform/db/backend.h"

class TF_PesquisaGlobal;
class TF_PesquisaGlobal2;
class TF_PesquisaGlobal5;
class TF_PesquisaGlobal5Report;
class TF_Single_Form5;

// The library's life between the host's load and unload: the start routine's global objects,
// the session hand-over and the showing of the weighing window.

extern TF_PesquisaGlobal* F_PesquisaGlobal;
extern TF_PesquisaGlobal2* F_PesquisaGlobal2;
extern TF_PesquisaGlobal5* F_PesquisaGlobal5;
extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;

// Start routine: makes sure the application object exists, creates the global objects in order
// (four search dialogs, the error window, the data module) and sets the short date format.
void IniciarBiblioteca();
// Attaches Database1 to the host's session, takes over the host's parameters, sets the language.
void SincronizarBanco(const db::NativeHandle* handle);
// Modal: shows the window when the server's clock (read on Database1) is within three hours of
// the local clock, waits, then frees the window. Modeless: shows it and returns.
void ExibirJanela(TF_Single_Form5* janela, bool modal);
// Frees the start routine's globals in their order.
void FinalizarBiblioteca();
// At unload: releases every window still owned by the application object.
void DescarregarBiblioteca();

// The clock check of ExibirJanela: local within [server - 3 h, server + 3 h], both inclusive.
bool RelogioDentroDoLimite(const QDateTime& servidor, const QDateTime& local);
