#include <QRegularExpression>
#include <QTextStream>

#include "command.h"
#include "db_sql.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"

namespace {

// Values given on the command line: whole numbers, decimals and dates are bound as such,
// everything else as text.
db::Value parseValue(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("^-?\\d{1,18}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d*\\.\\d+$"));
    if (integer.match(text).hasMatch()) return db::Value(text.toLongLong());
    if (decimal.match(text).hasMatch()) return db::Value(text.toDouble());
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!dt.isValid() && text.size() == 10)
        dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    if (dt.isValid()) return db::Value(dt);
    return db::Value(text);
}

}  // namespace

int runDbSql(QStringList args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList paramArgs = takeRepeated(args, QStringLiteral("--param"));
    const QString conninfo = takeOption(args, QStringLiteral("--pg"));
    // An option-looking word is a mistyped option, not a statement (it would run as a comment).
    static const QRegularExpression option(QStringLiteral("^-[-a-zA-Z]*$"));
    for (const QString& a : std::as_const(args))
        if (option.match(a).hasMatch()) throw UsageError(QStringLiteral("unknown option ") + a);
    if (conninfo.isEmpty() && args.isEmpty())
        throw UsageError(QStringLiteral("the database FILE is missing"));
    const QString file = conninfo.isEmpty() ? args.takeFirst() : QString();
    if (args.isEmpty()) throw UsageError(QStringLiteral("no STATEMENT to run"));
    db::NamedValues values;
    for (const QString& p : paramArgs) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq <= 0) throw UsageError(QStringLiteral("--param takes NAME=VALUE, not ") + p);
        values.insert(p.left(eq).trimmed().toUpper(), parseValue(p.mid(eq + 1)));
    }
    if (conninfo.isEmpty()) requireDatabaseFile(file);

    db::Database database(QStringLiteral("pesagem_db_sql"));
    database.setParams(conninfo.isEmpty() ? QStringList{QStringLiteral("DATABASE NAME=") + file}
                                          : QStringList{QStringLiteral("DRIVER=POSTGRES"),
                                                        QStringLiteral("CONNINFO=") + conninfo});
    try {
        database.open();
        // The statements are one session with Oracle's transaction: what they change stays open
        // until a COMMIT (or the end of the run, as a SQL session ends), a ROLLBACK undoes it,
        // SAVEPOINT and ROLLBACK TO mark and go back within it. A failing statement undoes only
        // itself; the run stops there and keeps what came before.
        db::Backend& session = database.backend();
        for (const QString& statement : std::as_const(args)) {
            if (!session.inTransaction()) session.begin();
            static const QRegularExpression control(
                QStringLiteral("^\\s*(COMMIT|ROLLBACK|SAVEPOINT)\\b"),
                QRegularExpression::CaseInsensitiveOption);
            const bool own = !control.match(statement).hasMatch();
            if (own) session.begin();  // the statement's own level, undone alone when it fails
            db::ResultSet rs;
            try {
                rs = database.execute(statement, values);
            } catch (const Error&) {
                if (own && session.inTransaction()) session.rollback();
                if (session.inTransaction()) session.commitSession();
                throw;
            }
            if (own && session.inTransaction()) session.commit();
            if (!rs.isQuery) continue;
            QStringList header;
            for (const db::Column& c : rs.columns) header.append(c.name);
            out << header.join(u'\t') << "\n";
            for (const auto& row : rs.rows) {
                QStringList cells;
                for (const db::Value& v : row.toList()) cells.append(db::valueToString(v));
                out << cells.join(u'\t') << "\n";
            }
        }
        if (session.inTransaction()) session.commitSession();
    } catch (const Error& e) {
        out.flush();
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
