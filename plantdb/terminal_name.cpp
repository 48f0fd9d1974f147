/*
 * Returns just the name part of the platform's chosen terminal name.
 */
#include "plantdb/terminal_name.h"

#include "platform/terminal_name.h"

namespace plantdb {

QString terminalName() {
    return chooseTerminalName().name;
}

}  // namespace plantdb
