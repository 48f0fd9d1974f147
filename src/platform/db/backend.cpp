/*
 * Holds the process-wide wait limits, numbers sessions, caches translated Oracle programs per
 * statement text, and runs a statement under a plan that lasts only for that call.
 */
#include "platform/db/backend.h"

#include <atomic>

#include "platform/db/database_errors.h"
#include "platform/db/oracle/runner.h"

namespace db {

namespace {
std::atomic<int> g_lockWaitMs{2000};
std::atomic<int> g_deadlineMs{0};
}  // namespace

void setDeadlineMs(int ms) {
    // Negative values are clamped to zero.
    g_deadlineMs = qMax(0, ms);
}

int deadlineMs() {
    return g_deadlineMs;
}

void setLockWaitMs(int ms) {
    g_lockWaitMs = qMax(0, ms);
}

int lockWaitMs() {
    return g_lockWaitMs;
}

Backend::~Backend() = default;

quint64 Backend::newSessionNumber() {
    // Numbers start at 1 and are shared by every backend in the process.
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

ResultSet Backend::execute(const QString& oracleSql, const NamedValues& values, Plan plan) {
    const auto p = program(oracleSql);
    // Puts the previous plan back when execute ends, even when runProgram throws, so the plan of
    // one call never carries over to the next.
    struct Asked {
        Plan& plan;
        Plan before;
        ~Asked() { plan = before; }
    } asked{m_plan, m_plan};
    m_plan = plan;
    return oracle::runProgram(*this, *p, values);
}

}  // namespace db
