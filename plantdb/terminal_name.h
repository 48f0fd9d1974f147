#pragma once

#include <QString>

namespace plantdb {

// The name under which this machine is registered as a station: the remote-desktop client name
// (environment ClientName) when it is usable, else the host name; upper case.
QString terminalName();

}  // namespace plantdb
