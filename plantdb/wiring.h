#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Database;
}

namespace plantdb {

// Where a plant database sends a station's work: the EcoTrace service, the station's scale and
// its label ports. Empty fields are left as they are.
struct Wiring {
    int company = 1;
    QString station;      // empty: this machine's terminal name
    QString ecotraceUrl;  // the service's base address, http(s)://host[:port][/path]
    QString scaleHost;    // with scalePort: a TCP scale (default host 127.0.0.1)
    int scalePort = 0;
    QString scaleDevice;  // a serial scale's device
    QString labelFolder;  // label ports become folders under it: abate, impressora1, impressora2
};

// Points the database at what `wiring` names in one transaction: the ECOTRACE integration row
// and every operation address that holds a full address (they carry their own host and port),
// the station's default scale item, the company's slaughter label port and the station's
// printer ports (folders made when missing). Returns one line per change, old and new. Throws,
// changing nothing, when the database lacks the integration or the station.
QStringList wire(db::Database& database, const Wiring& wiring);

// A service address the station can use, or throws naming what is wrong with it.
void checkServiceUrl(const QString& url);

}  // namespace plantdb
