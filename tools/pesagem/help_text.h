#pragma once

#include <QString>

// The program's own help, in one place: `pesagem --help` prints it as text and `pesagem --man`
// as the man page (which the build installs), with every verb's help after it, so the two never
// tell different stories.
// brief: the usage lines and the verbs only (after a wrong command line).
QString programHelp(bool brief = false);
QString manPage();
