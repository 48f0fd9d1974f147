#pragma once

#include <QStringList>

// pesagem station --db FILE|--pg CONNINFO [--lib PATH] [--modeless] [--screenshot PNG] ...: the
// host's side of the library boundary. The demo drives the window through the same path.
int runStation(QStringList args);
