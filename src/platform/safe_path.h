#pragma once

#include <QString>

// Files the station writes (label ports, work files, settings, the log) must not be turned
// against the user by someone else on the machine: a link planted where the file should be, or
// a folder that another account controls. These helpers say when a path is not safe to write,
// open without following a link, and make the user's own folders.
namespace safepath {

// Why a file may not be written at a path; both empty when it may.
struct Refusal {
    QString english;     // for the technician's log and the command line
    QString portuguese;  // for the operator
    bool refused() const { return !english.isEmpty(); }
};

// Refuses a path that is a symbolic link (except a device link under /dev in a folder only root
// can change, as udev keeps them), and a path whose folder is not owned by this user or root, or
// that others may write (/tmp, /dev/shm, another user's folder).
Refusal refusalToWrite(const QString& path);
// The same for a folder the station writes files into (a label port that keeps each job): the
// folder itself must be a real folder of this user or root that others cannot write.
Refusal refusalToWriteIn(const QString& folder);

// Opens a file for writing without ever following a link at its last part (O_NOFOLLOW), with
// the given extra open flags (O_TRUNC, O_APPEND, O_EXCL). A path that refusalToWrite allows as
// a system link is followed. Returns the descriptor, or -1 with errno set.
int openForWriting(const QString& path, int extraFlags, int mode = 0666);

// A folder of this user's own: created with its missing parents, mode 0700 for the ones made
// here. An existing one must be a real folder owned by this user (it is then made 0700). Throws
// Error with the reason otherwise.
QString privateFolder(const QString& path);

// The station's state folder ($XDG_STATE_HOME/pesagem or ~/.local/state/pesagem); not created.
QString stateFolder();
// A folder for short-lived work files: $XDG_RUNTIME_DIR/pesagem when that runtime folder is this
// user's own and private, else "run" under the state folder. Not created.
QString runtimeFolder();

}  // namespace safepath
