#pragma once

#include <QString>

// The plug-in library: given, then $PESAGEM_LIB, then the installed one beside the program (bin/
// and lib/ of one prefix), then the build tree this program was built in. Empty when none is
// found.
QString findPluginLibrary(const QString& given = QString());
