#pragma once

// The library's boundary with its host, with C linkage. The host calls, on its UI thread:
//   DBSync once (again to re-attach), Ex_F_PesagemAbateNovo any number of times, LibExit once
//   before unloading. The start routine runs when the library is loaded.
//
// DBSync's handle argument points to a db::NativeHandle (platform/db/backend.h): a tagged
// native session, so the library tells a sqlite3* from a PGconn*:
//   struct { uint32 magic = 0x41534550; uint32 kind (1 SQLite, 2 PostgreSQL); void* session; }
// The library adopts the session and never closes it. The host writes the hand-over rows
// (korva.korva_session, names "*BDE*" + parameter) before calling DBSync.
//
// Errors inside DBSync, window creation and the first show are C++ exceptions derived from
// std::exception that reach the caller; a host catches std::exception around these calls.
// Later errors in window events go to the library's error window and never leave the library.

#ifdef __cplusplus
extern "C" {
#endif

void DBSync(void* reserved1, void* handle, void* reserved2);
void Ex_F_PesagemAbateNovo(void* reserved, bool modal);
void LibExit(void);

#ifdef __cplusplus
}
#endif
