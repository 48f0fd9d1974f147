#include "platform/db/backend.h"

#include <atomic>

#include "platform/db/oracle/runner.h"

namespace db {

Backend::~Backend() = default;

namespace {
std::atomic<int> g_lockWaitMs{2000};
}

void Backend::setLockWaitMs(int ms) {
    g_lockWaitMs = qMax(0, ms);
}

int Backend::lockWaitMs() {
    return g_lockWaitMs;
}

quint64 Backend::newSessionNumber() {
    static std::atomic<quint64> last{0};
    return ++last;
}

std::shared_ptr<const oracle::Program> Backend::program(const QString& oracleSql) {
    auto it = m_programs.constFind(oracleSql);
    if (it != m_programs.constEnd()) return *it;
    auto p = std::make_shared<const oracle::Program>(
        oracle::translate(oracleSql, dialect(), routines()));
    // Statements are program constants in practice; the bound keeps odd callers from growing it.
    if (m_programs.size() > 2000) m_programs.clear();
    m_programs.insert(oracleSql, p);
    return p;
}

ResultSet Backend::execute(const QString& oracleSql, const NamedValues& values) {
    const auto p = program(oracleSql);
    return oracle::runProgram(*this, *p, values);
}

}  // namespace db
