/* A small host written in C, as an enterprise system may be: loads the library and calls its
 * exports with what an attacker or a faulty host hands over. Usage: c_host LIBRARY ATTACK [DB]
 *   unmapped-handle   DBSync with a pointer to memory that is not mapped
 *   garbage-session   DBSync with a tagged handle whose session points nowhere
 *   random-session    DBSync with a tagged handle whose session is readable random bytes
 *   handover-crlf     DBSync on a real session whose hand-over value holds CR LF and a
 *                     parameter of its own (DB: a plant database file)
 * Prints "returned" when DBSync came back. */
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct handle {
    uint32_t magic;
    uint32_t kind;
    void* session;
};

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    /* dlsym gives object pointers; POSIX lets them be copied into function pointers. */
    void (*dbSync)(void*, void*, void*) = NULL;
    void (*libExit)(void) = NULL;
    void* sync = dlsym(lib, "DBSync");
    void* exit = dlsym(lib, "LibExit");
    if (!sync || !exit) return 2;
    memcpy(&dbSync, &sync, sizeof sync);
    memcpy(&libExit, &exit, sizeof exit);

    struct handle h = {0x41534550u, 1u, NULL};
    static unsigned char noise[4096];
    sqlite3* db = NULL;
    const char* attack = argv[2];
    if (strcmp(attack, "unmapped-handle") == 0) {
        dbSync(NULL, (void*)(uintptr_t)0x1000, NULL);
    } else if (strcmp(attack, "garbage-session") == 0) {
        h.session = (void*)(uintptr_t)0xdead0000beefULL;
        dbSync(NULL, &h, NULL);
    } else if (strcmp(attack, "random-session") == 0) {
        for (size_t i = 0; i < sizeof noise; ++i) noise[i] = (unsigned char)(i * 151u + 7u);
        h.session = noise;
        dbSync(NULL, &h, NULL);
    } else if (strcmp(attack, "handover-crlf") == 0 && argc > 3) {
        if (sqlite3_open_v2(argv[3], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) return 2;
        sqlite3_exec(db,
                     "INSERT INTO \"KORVA.KORVA_SESSION\"(NAME, C_VALUE, N_VALUE) VALUES "
                     "('*BDE*USER NAME', 'operador' || char(13) || char(10) || "
                     "'DEFAULT COMPANY=999', 1)",
                     NULL, NULL, NULL);
        h.session = db;
        dbSync(NULL, &h, NULL);
    } else {
        return 2;
    }
    printf("returned\n");
    fflush(stdout);
    libExit();
    if (db) sqlite3_close(db);
    return 0;
}
