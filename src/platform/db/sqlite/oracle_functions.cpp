/*
 * Registers per-connection SQLite scalar, aggregate and window functions named ora_* that follow
 * Oracle's rules: empty text is null, errors carry ORA- texts, dates and numbers are written by
 * NLS and format models, and sequences and session variables are kept per connection.
 * registerOracleFunctions creates one ConnState per connection, records it in g_states and passes
 * it as user data to every function. ora_session_get is registered first, with destroyState as its
 * destructor, so the state lives until that function is dropped or the connection closes.
 * Arguments are read into Num, QString or naive QDateTime values, and results leave through
 * resultNum, resultText and resultDate; dates travel as text in the stored form that
 * parseDateTimeText reads and dateTimeText writes. releaseFunctionStatements must finalize the
 * cached NEXTVAL statement before the connection closes, and unregisterOracleFunctions calls it
 * before dropping the functions.
 */
#include "platform/db/sqlite/oracle_functions.h"

#include <sqlite3.h>

#include <QHash>
#include <QVariant>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/db/sqlite/catalog_tables.h"
#include "platform/db/sqlite/decimal.h"
#include "platform/db/value.h"

namespace db::sqlite {

namespace {

// Session state Oracle keeps per session (current company, NLS characters, sequence CURRVAL).
struct ConnState {
    // The connection this state belongs to; destroyState uses it as the key when it removes the
    // entry from g_states.
    sqlite3* db = nullptr;
    // Session variables keyed by upper-cased name: ora_session_set writes them, and
    // ora_session_get, fnUser, nlsDateFormat and fnToChar read them (USER, NLS_DATE_FORMAT,
    // NLS_NUMERIC_CHARACTERS).
    QHash<QString, QVariant> session;
    // The last value NEXTVAL drew for each sequence on this connection, keyed by upper-cased name;
    // CURRVAL fails with ORA-08002 until a name has an entry here.
    QHash<QString, qint64> currval;
    // Every value NEXTVAL draws is also recorded here by name, and drawnSequences hands out a
    // pointer to it.
    DrawnSequences drawn;
    // NEXTVAL's statement, prepared once (a seeded day draws a number per weighed animal);
    // finalized by releaseFunctionStatements before the connection closes.
    sqlite3_stmt* nextval = nullptr;
    // True while the cached statement is the form that checks MAXVALUE and MINVALUE; when false, a
    // step that updates no row can only mean the sequence is missing.
    bool nextvalLimits = true;
};

// Guards the g_states map only; the ConnState objects it points to are not protected by it.
std::mutex g_statesMutex;
// Maps each registered connection to its state, so a second registration is skipped and
// drawnSequences and releaseFunctionStatements can find the state from a bare handle.
QHash<sqlite3*, ConnState*> g_states;

// SQLite's destructor for ora_session_get's user data. The map entry is removed under the mutex
// before the delete, so a lookup can no longer reach the state once it is freed.
void destroyState(void* p) {
    auto* st = static_cast<ConnState*>(p);
    {
        std::lock_guard lock(g_statesMutex);
        g_states.remove(st->db);
    }
    delete st;
}

// Every function is registered with its connection's ConnState as user data, so this cast recovers
// the calling connection's state.
ConnState* state(sqlite3_context* ctx) {
    return static_cast<ConnState*>(sqlite3_user_data(ctx));
}

// ---- values -------------------------------------------------------------------------------

struct Num {
    // When null is true the value is SQL null and the other fields carry no meaning; otherwise
    // isInt chooses between i and d.
    bool null = true;
    bool isInt = false;
    qint64 i = 0;
    double d = 0;
    // The double view used for comparisons and mixed arithmetic; an integer beyond 2^53 loses its
    // low digits here.
    double real() const { return isInt ? static_cast<double>(i) : d; }
};

// The message goes out as UTF-8 with its byte length; SQLite copies the message, so the temporary
// array may end at return.
void resultError(sqlite3_context* ctx, const QString& msg) {
    const QByteArray u = msg.toUtf8();
    sqlite3_result_error(ctx, u.constData(), static_cast<int>(u.size()));
}

// Uses the byte count SQLite reports rather than a terminator, so an embedded NUL stays in the
// text; a null pointer, as for an SQL null, gives a null QString.
QString rawText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// Oracle's implicit conversion to text; null stays a null QString.
QString argText(sqlite3_value* v) {
    // Integers print without a fraction, floats through oracleNumberText, and text or blobs as
    // their raw bytes read as UTF-8.
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_INTEGER:
            return QString::number(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return oracleNumberText(sqlite3_value_double(v));
        default:
            return rawText(v);
    }
}

// Oracle's implicit text-to-number conversion. Blank or whitespace-only text succeeds as a null
// number; an integer that fits 64 bits stays exact, so " 42 " gives the integer 42; anything else
// must be one finite decimal, so "1.5e3" gives 1500.0 while "12abc", "inf" or "nan" fail.
bool textToNum(const QString& raw, Num& n) {
    const QString s = raw.trimmed();
    if (s.isEmpty()) {
        n = Num{};
        return true;
    }
    bool ok = false;
    // toLongLong also fails on overflow, so twenty nines falls through to the double path instead
    // of failing.
    const qint64 i = s.toLongLong(&ok);
    if (ok) {
        n = Num{false, true, i, 0};
        return true;
    }
    // from_chars needs bytes; toLatin1 turns characters outside Latin-1 into '?', which then fails
    // the parse.
    const QByteArray b = s.toLatin1();
    double d = 0;
    const auto r = std::from_chars(b.constData(), b.constData() + b.size(), d);
    // The whole text must be consumed: a trailing character leaves r.ptr short of the end and
    // rejects the text.
    if (r.ec != std::errc() || r.ptr != b.constData() + b.size() || !std::isfinite(d)) return false;
    n = Num{false, false, 0, d};
    return true;
}

// Reads a numeric argument; on failure sets the Oracle error and returns false.
bool argNum(sqlite3_context* ctx, sqlite3_value* v, Num& n) {
    // Null, integer and float values pass straight through; only text and blobs are parsed, and
    // only a failed parse sets the error, so a caller that gets false must return without setting
    // another result.
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            n = Num{};
            return true;
        case SQLITE_INTEGER:
            n = Num{false, true, sqlite3_value_int64(v), 0};
            return true;
        case SQLITE_FLOAT:
            n = Num{false, false, 0, sqlite3_value_double(v)};
            return true;
        default:
            if (textToNum(rawText(v), n)) return true;
            resultError(ctx, QStringLiteral("ORA-01722: invalid number"));
            return false;
    }
}

void resultText(sqlite3_context* ctx, const QString& s) {
    if (s.isEmpty()) {  // Oracle: the empty text is null
        sqlite3_result_null(ctx);
        return;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is destroyed when this function
    // returns.
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

void resultNum(sqlite3_context* ctx, const Num& n) {
    if (n.null)
        sqlite3_result_null(ctx);
    else if (n.isInt)
        sqlite3_result_int64(ctx, n.i);
    else
        sqlite3_result_double(ctx, n.d);
}

// Only LongLong and Double variants go out as numbers; every other type, an int or a bool too,
// goes out as its text, and an empty text as null through resultText.
void resultVariant(sqlite3_context* ctx, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_result_null(ctx);
    } else if (v.typeId() == QMetaType::LongLong) {
        sqlite3_result_int64(ctx, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
        sqlite3_result_double(ctx, v.toDouble());
    } else {
        resultText(ctx, v.toString());
    }
}

// The inverse of resultVariant, so a value stored with ora_session_set reads back with the same
// SQLite type: integer as LongLong, real as Double, text and blob as QString, null as an invalid
// QVariant.
QVariant argVariant(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qint64>(sqlite3_value_int64(v)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_value_double(v));
        case SQLITE_NULL:
            return QVariant();
        default:
            return QVariant(rawText(v));
    }
}

// Dates inside the functions are plain calendar values: no zone, so no daylight-saving gap can
// move them and no zone lookup is paid per row.
QDateTime naiveDateTime(QDate d, QTime t = QTime(0, 0)) {
    // Qt::UTC only marks the value as zone-free; the date and time fields are kept exactly as
    // given.
    return QDateTime(d, t, Qt::UTC);
}

// Only a TEXT value that parseDateTimeText accepts counts as a date. Numbers, nulls and other text
// return false and leave out untouched, which is how ROUND, TRUNC and the arithmetic tell dates
// from numbers.
bool argDate(sqlite3_value* v, QDateTime* out) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    QDate d;
    QTime t;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!text || !parseDateTimeText(QByteArrayView(text, sqlite3_value_bytes(v)), &d, &t))
        return false;
    *out = naiveDateTime(d, t);
    return true;
}

// An invalid date, such as one moved out of range by addSecs, becomes null; any other date is
// written back in the stored text form.
void resultDate(sqlite3_context* ctx, const QDateTime& dt) {
    if (!dt.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, dateTimeText(dt));
}

// ---- decimal arithmetic ----------------------------------------------------------------------

Num variantNum(const QVariant& v) {
    // Anything other than a LongLong is read as a double, matching the two kinds of value
    // DecimalSum::sum returns.
    if (v.isNull()) return Num{};
    if (v.typeId() == QMetaType::LongLong) return Num{false, true, v.toLongLong(), 0};
    return Num{false, false, 0, v.toDouble()};
}

// A result that this engine's numbers (64-bit integers, doubles) cannot hold exactly: Oracle
// would keep up to 38 digits, so it is refused rather than rounded.
const QString kInexact = QStringLiteral(
    "ORA-01426: numeric overflow: the result has more significant digits than this database "
    "keeps exactly");

// ---- number format models of TO_CHAR ---------------------------------------------------------

struct NumberChars {
    // Defaults for the decimal mark and the group separator when neither the session nor the call
    // names them.
    QChar decimal = u'.';
    QChar group = u',';
};

// Reads TO_CHAR's third argument: "NLS_NUMERIC_CHARACTERS = ',.'" gives decimal ',' and group '.'.
// An empty argument keeps def; a missing '=', another key, anything but two characters once the
// quotes are stripped, or two equal characters give nullopt, which fnToChar reports as ORA-12702.
std::optional<NumberChars> parseNls(const QString& s, const NumberChars& def) {
    if (s.isEmpty()) return def;
    const int eq = static_cast<int>(s.indexOf(u'='));
    // compare returns zero on a match, so any nonzero result means the key is not
    // NLS_NUMERIC_CHARACTERS.
    if (eq < 0 || s.left(eq).trimmed().compare(u"NLS_NUMERIC_CHARACTERS", Qt::CaseInsensitive))
        return std::nullopt;
    QString v = s.mid(eq + 1).trimmed();
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) v = v.mid(1, v.size() - 2);
    if (v.size() != 2 || v[0] == v[1]) return std::nullopt;
    return NumberChars{v[0], v[1]};
}

// Oracle TO_CHAR(number, model). Returns a null QString for an invalid model.
std::optional<QString> formatNumber(double x, QString fmt, const NumberChars& nls) {
    bool fm = false;
    // FM is recognized only as the first two characters of the model; it turns on trimming of
    // blanks and of trailing fraction zeros held by 9 positions.
    if (fmt.startsWith(u"FM", Qt::CaseInsensitive)) {
        fm = true;
        fmt = fmt.mid(2);
    }
    int dec = -1;
    int intDigits = 0, fracDigits = 0;
    for (int i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i].toUpper();
        if (c == u'9' || c == u'0') {
            (dec < 0 ? intDigits : fracDigits)++;
        } else if (c == u'D' || c == u'.') {
            // A second decimal mark makes the model invalid.
            if (dec >= 0) return std::nullopt;
            dec = i;
        } else if (c == u'G' || c == u',') {
            // A group separator after the decimal mark makes the model invalid.
            if (dec >= 0) return std::nullopt;
        } else {
            // Any other character, a sign or currency element included, makes the model invalid,
            // which fnToChar reports as ORA-01481.
            return std::nullopt;
        }
    }
    const bool neg = x < 0;
    // Rounding comes before the width check, so the digits and the overflow test both see the
    // rounded value: 9.996 with "9D99" becomes 10.00, whose two integer digits exceed the single
    // position.
    const double r = std::fabs(roundDecimal(x, fracDigits));
    const QString fixed = QString::number(r, 'f', fracDigits);
    const int dot = static_cast<int>(fixed.indexOf(u'.'));
    QString intPart = dot < 0 ? fixed : fixed.left(dot);
    const QString fracPart = dot < 0 ? QString() : fixed.mid(dot + 1);
    // A zero integer part counts as no digits, so 0.5 with "9D9" prints a blank in the digit
    // position and gives "  .5"; with FM it is ".5".
    if (intPart == u"0") intPart.clear();
    // An integer part wider than the model's integer positions makes the whole result '#'
    // characters, one more than the model's length for the sign place.
    if (intPart.size() > intDigits) return QString(fmt.size() + 1 + (fm ? 0 : 0), u'#');

    // Leading zeros print from the leftmost 0 of the integer part onwards.
    const int intEnd = dec < 0 ? static_cast<int>(fmt.size()) : dec;
    // The leftmost '0' among the integer positions; from there to the right, positions with no
    // digit of the value print '0' instead of a blank.
    int firstZero = -1;
    for (int i = 0; i < intEnd; ++i)
        if (fmt[i] == u'0') {
            firstZero = i;
            break;
        }
    QString out;
    int digitsLeft = intDigits;  // positions still to the right, including this one
    bool started = false;
    for (int i = 0; i < intEnd; ++i) {
        const QChar c = fmt[i].toUpper();
        if (c == u'9' || c == u'0') {
            // The digit of the integer part that falls on this position when the number is
            // right-aligned; negative means the position lies left of the first digit. With
            // intPart "42" and four positions, idx runs -2, -1, 0, 1.
            const int idx = static_cast<int>(intPart.size()) - digitsLeft;
            --digitsLeft;
            if (idx >= 0) {
                out += intPart[idx];
                started = true;
            } else if (firstZero >= 0 && i >= firstZero) {
                out += u'0';
                started = true;
            } else if (digitsLeft == 0 && fracDigits == 0 && dec < 0) {
                out += u'0';  // zero value with no fraction prints one 0
                started = true;
            } else {
                out += u' ';
            }
        } else {  // group separator
            // A group separator before any digit has printed becomes a blank; once digits have
            // started, G prints the NLS group character and ',' always prints a comma.
            out += started ? (c == u'G' ? nls.group : QChar(u',')) : QChar(u' ');
        }
    }
    if (intDigits > 0 && !started && dec < 0) out[out.size() - 1] = u'0';
    if (dec >= 0) {
        // D prints the NLS decimal character, while '.' in the model always prints a period.
        out += fmt[dec].toUpper() == u'D' ? nls.decimal : QChar(u'.');
        QString frac;
        int k = 0;
        for (int i = dec + 1; i < fmt.size(); ++i) {
            const QChar c = fmt[i].toUpper();
            // fracPart has exactly fracDigits characters, since QString::number was given that
            // precision, so k never runs past its end.
            if (c == u'9' || c == u'0') frac += fracPart.at(k++);
        }
        if (fm) {  // FM drops trailing zeros that only 9 positions asked for
            int keep = static_cast<int>(frac.size());
            int pos = static_cast<int>(fmt.size()) - 1;
            // Walks the fraction and the model backwards together, dropping zeros until a nonzero
            // digit or a '0' position: 2.50 with "FM9D99" gives "2.5", while with "FM9D90" the
            // zero stays.
            while (keep > 0 && frac[keep - 1] == u'0' && fmt[pos] == u'9') {
                --keep;
                --pos;
            }
            frac.truncate(keep);
        }
        out += frac;
    }
    // The sign takes the place just before the first printed character.
    int first = 0;
    while (first < out.size() && out[first] == u' ') ++first;
    // A negative value that rounds to zero gets a blank sign place, so -0.004 with "9D99" gives "
    // .00", not a minus sign.
    const bool isZero = r == 0;
    out.insert(first, (neg && !isZero) ? u'-' : u' ');
    // FM drops the blank padding and the blank sign place from both ends.
    if (fm) out = out.trimmed();
    return out;
}

// ---- date format models ----------------------------------------------------------------------

const char* const kMonthNames[] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                   "MAY",       "JUNE",     "JULY",     "AUGUST",
                                   "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
// Monday first, matching QDate::dayOfWeek, which numbers Monday 1 to Sunday 7, so dayOfWeek() - 1
// indexes this table.
const char* const kDayNames[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                 "FRIDAY", "SATURDAY", "SUNDAY"};

// Splits a date model into elements (as written, for their case) and literals (punctuation, or
// "text" kept with its leading quote); false for an unknown element.
bool dateElements(const QString& fmt, QStringList* out) {
    // Longer elements come before the elements that are their prefixes (SYYYY before YYYY before
    // YYY, MONTH before MON, SSSSS before SS, HH24 before HH), because the first match wins.
    static const char* const kElems[] = {
        "SYYYY", "YYYY", "RRRR", "YYY", "YY",   "RR",   "Y",  "MONTH", "MON",   "MM", "DDD",
        "DD",    "DAY",  "DY",   "D",   "HH24", "HH12", "HH", "MI",    "SSSSS", "SS", "A.M.",
        "P.M.",  "AM",   "PM",   "IW",  "WW",   "W",    "Q",  "J",     "FM",    "FX"};
    int i = 0;
    while (i < fmt.size()) {
        const QChar c = fmt[i];
        // A quoted literal runs to the next double quote; an unterminated quote makes the whole
        // model invalid.
        if (c == u'"') {
            const int end = static_cast<int>(fmt.indexOf(u'"', i + 1));
            if (end < 0) return false;
            // Kept with its leading quote so the formatters can tell the text "MM" from the
            // element MM; the closing quote is dropped.
            out->append(u'"' + fmt.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        bool found = false;
        for (const char* e : kElems) {
            const QLatin1StringView ev(e);
            // mid returns less than ev.size() characters near the end of the model, so the
            // comparison never reads past it and simply fails there.
            if (fmt.mid(i, ev.size()).compare(ev, Qt::CaseInsensitive) == 0) {
                // The element is stored as written in the model, since its case later decides the
                // case of month and day names.
                out->append(fmt.mid(i, ev.size()));
                i += static_cast<int>(ev.size());
                found = true;
                break;
            }
        }
        if (found) continue;
        // An unknown letter or digit rejects the model; any other character becomes a
        // one-character literal such as '-', '/' or ' '.
        if (c.isLetterOrNumber()) return false;
        out->append(QString(c));
        ++i;
    }
    return true;
}

// A name in the case the element is written in: MONTH, Month or month.
QString inCaseOf(const QString& element, const QString& upperName) {
    // A lowercase first letter gives an all-lowercase name, an uppercase first with lowercase
    // second gives a capitalized name, and anything else gives capitals: "Mon" gives "Jan", "mon"
    // gives "jan", "MON" gives "JAN".
    if (element[0].isLower()) return upperName.toLower();
    if (element.size() > 1 && element[1].isLower())
        return upperName.left(1) + upperName.mid(1).toLower();
    return upperName;
}

std::optional<QString> formatDate(const QDateTime& dt, const QString& fmt) {
    // The same few format models are used row after row: keep the last one's elements. Not
    // thread_local: a thread-local object with a destructor keeps the library loaded after the
    // host's dlclose, and its unload routine then runs at exit on already destroyed statics.
    static std::mutex cacheLock;
    // The cache statics are shared by every connection and thread that formats dates, which is why
    // each access holds cacheLock.
    static QString lastFormat;
    static QStringList lastElements;
    static bool lastGood = false;
    QStringList elements;
    {
        const std::lock_guard<std::mutex> lock(cacheLock);
        // A default QString is null, so the very first call parses even when fmt equals the
        // untouched lastFormat.
        if (fmt != lastFormat || lastFormat.isNull()) {
            QStringList el;
            lastGood = dateElements(fmt, &el);
            lastFormat = fmt;
            lastElements = el;
        }
        // An unrecognized model is cached as well, so repeating the same bad model fails without
        // parsing it again.
        if (!lastGood) return std::nullopt;
        // A copy is taken under the lock, so another thread can replace the cache while this call
        // formats.
        elements = lastElements;
    }
    QString out;
    out.reserve(fmt.size() + 4);
    const QDate d = dt.date();
    const QTime t = dt.time();
    bool fill = true;  // FM switches the padding off (and on again) for what follows
    // Pads with leading zeros to the element's width unless FM has switched padding off: month 3
    // gives "03" for MM, but "3" after FM.
    auto digits = [&out, &fill](qint64 v, int width) {
        if (!fill) width = 1;
        const QString s = QString::number(v);
        if (s.size() < width) out += QString(width - s.size(), u'0');
        out += s;
    };
    // Pads names with trailing blanks to the given width, so MONTH for May gives "MAY" and six
    // blanks unless FM is active.
    auto name = [&out, &fill](const QString& e, const QString& upperName, int width) {
        out += inCaseOf(e, upperName);
        if (fill && upperName.size() < width) out += QString(width - upperName.size(), u' ');
    };
    for (const QString& e : std::as_const(elements)) {
        const QString up = e.toUpper();
        if (up == u"YYYY" || up == u"SYYYY" || up == u"RRRR")
            digits(d.year(), 4);
        else if (up == u"YYY")
            digits(d.year() % 1000, 3);
        else if (up == u"YY" || up == u"RR")
            digits(d.year() % 100, 2);
        else if (up == u"Y")
            digits(d.year() % 10, 1);
        else if (up == u"MM")
            digits(d.month(), 2);
        else if (up == u"MONTH")
            name(e, QLatin1StringView(kMonthNames[d.month() - 1]), 9);
        else if (up == u"MON")
            name(e, QLatin1StringView(kMonthNames[d.month() - 1]).left(3), 3);
        else if (up == u"DDD")
            digits(d.dayOfYear(), 3);
        else if (up == u"DD")
            digits(d.day(), 2);
        else if (up == u"D")
            digits(d.dayOfWeek() % 7 + 1, 1);  // Sunday is day 1
        else if (up == u"DAY")
            name(e, QLatin1StringView(kDayNames[d.dayOfWeek() - 1]), 9);
        else if (up == u"DY")
            name(e, QLatin1StringView(kDayNames[d.dayOfWeek() - 1]).left(3), 3);
        else if (up == u"HH24")
            digits(t.hour(), 2);
        else if (up == u"HH" || up == u"HH12")
            digits(t.hour() % 12 == 0 ? 12 : t.hour() % 12, 2);
        else if (up == u"MI")
            digits(t.minute(), 2);
        else if (up == u"SS")
            digits(t.second(), 2);
        else if (up == u"SSSSS")
            digits(t.msecsSinceStartOfDay() / 1000, 5);
        else if (up == u"AM" || up == u"PM")
            out += inCaseOf(e, t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
        else if (up == u"A.M." || up == u"P.M.")
            out += inCaseOf(e, t.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M."));
        else if (up == u"IW")
            digits(d.weekNumber(), 2);
        else if (up == u"WW")
            digits((d.dayOfYear() - 1) / 7 + 1, 2);
        else if (up == u"W")
            digits((d.day() - 1) / 7 + 1, 1);
        else if (up == u"Q")
            digits((d.month() - 1) / 3 + 1, 1);
        else if (up == u"J")
            digits(d.toJulianDay(), 7);
        else if (up == u"FM")
            fill = !fill;
        else if (up == u"FX")
            continue;
        else if (e.startsWith(u'"'))
            out += QStringView(e).mid(1);
        else
            out += e;
    }
    // Elements the format model rejects never reach here, since a failed dateElements call
    // returned nullopt above.
    return out;
}

// Reads a name of the list (or its first three letters) at pos; its index, or -1.
int readName(const QString& t, int& pos, const char* const* names, int count, bool abbreviated) {
    // Tries the names in list order, each in full before its first three letters, matching
    // case-insensitively and advancing pos past the match; trying the full name first makes
    // "MARCH" consume five characters instead of three.
    for (int k = 0; k < count; ++k) {
        const QString full = QLatin1StringView(names[k]);
        for (const QString& n : {full, full.left(3)}) {
            if (abbreviated && n.size() != 3) continue;
            if (t.mid(pos, n.size()).compare(n, Qt::CaseInsensitive) == 0) {
                pos += static_cast<int>(n.size());
                return k;
            }
        }
    }
    return -1;
}

// TO_DATE(text, model). What the text leaves out is Oracle's default: this year, this month,
// day 1, midnight. Returns an invalid QDateTime with Oracle's error text on failure.
QDateTime parseDate(const QString& text, const QString& fmt, QString* error) {
    // Splits the model with the same dateElements used for output, so both directions accept the
    // same elements.
    QStringList el;
    if (!dateElements(fmt, &el)) {
        *error = QStringLiteral("ORA-01821: date format not recognized");
        return {};
    }
    // Read once, so the defaults and the century rules below agree on the current year.
    const QDate today = QDate::currentDate();
    // Defaults for anything the text leaves out: current year and month, day 1, midnight.
    int y = today.year(), mo = today.month(), d = 1, h = 0, mi = 0, s = 0;
    // Zero for dayOfYear and -1 for secondsOfDay mean the element was not given.
    int dayOfYear = 0, secondsOfDay = -1;
    qint64 julian = 0;
    bool pm = false, meridian = false, h12 = false;
    int pos = 0;
    const QString t = text.trimmed();
    auto fail = [&](const char* msg) {
        *error = QString::fromLatin1(msg);
        return QDateTime();
    };
    // Reads up to maxLen digits at pos and fails if none are found; a leading '+' or '-' is only
    // consumed when maxLen is over four, as for SYYYY, J and SSSSS.
    auto readInt = [&](int maxLen, qint64* v, int* len = nullptr) {
        qint64 n = 0;
        int k = 0;
        const bool neg = pos < t.size() && (t[pos] == u'-' || t[pos] == u'+') && maxLen > 4;
        if (neg) ++pos;
        while (pos < t.size() && k < maxLen && t[pos].isDigit()) {
            n = n * 10 + t[pos].digitValue();
            ++pos;
            ++k;
        }
        *v = neg && t[pos - k - 1] == u'-' ? -n : n;
        if (len) *len = k;
        return k > 0;
    };
    const char* notNumeric =
        "ORA-01858: a non-numeric character was found where a numeric was expected";
    for (const QString& e : el) {
        // Text shorter than the model is not an error: "15-03" with "DD-MM-YYYY" keeps the current
        // year.
        if (pos >= t.size()) break;  // the rest of the model takes its defaults
        const QString up = e.toUpper();
        qint64 v = 0;
        int len = 0;
        if (up == u"YYYY" || up == u"SYYYY" || up == u"RRRR" || up == u"RR" || up == u"YY" ||
            up == u"YYY" || up == u"Y") {
            const int width = up == u"SYYYY"               ? 5
                              : up == u"Y"                 ? 1
                              : up == u"YY" || up == u"RR" ? 2
                              : up == u"YYY"               ? 3
                                                           : 4;
            // RR and RRRR read up to four digits, so a full year is taken as written, and len
            // tells whether only two digits came.
            if (!readInt(up == u"RR" || up == u"RRRR" ? 4 : width, &v, &len))
                return fail(notNumeric);
            y = static_cast<int>(v);
            const int now = today.year();
            // With only two digits, RR keeps the current century, then moves back one when the
            // current year is in its first half and the digits are 50 or more, or forward one when
            // the current year is in its second half and the digits are below 50.
            if ((up == u"RR" || up == u"RRRR") && len <= 2) {
                y = now / 100 * 100 + y;
                if (now % 100 < 50 && y % 100 >= 50) y -= 100;
                if (now % 100 >= 50 && y % 100 < 50) y += 100;
            } else if (up == u"YY" || up == u"YYY" || up == u"Y") {
                // YY, YYY and Y replace only the current year's last two, three or one digits.
                int p = up == u"YY" ? 100 : up == u"YYY" ? 1000 : 10;
                y = now / p * p + y;
            }
            if (y == 0 || y < -4713 || y > 9999)
                return fail("ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
        } else if (up == u"MM") {
            if (!readInt(2, &v)) return fail(notNumeric);
            mo = static_cast<int>(v);
            if (mo < 1 || mo > 12) return fail("ORA-01843: not a valid month");
        } else if (up == u"MON" || up == u"MONTH") {
            // A month may be written in full or as its first three letters, in any case.
            const int k = readName(t, pos, kMonthNames, 12, false);
            if (k < 0) return fail("ORA-01843: not a valid month");
            mo = k + 1;
        } else if (up == u"DD") {
            if (!readInt(2, &v)) return fail(notNumeric);
            d = static_cast<int>(v);
            if (d < 1 || d > 31)
                return fail("ORA-01847: day of month must be between 1 and last day of month");
        } else if (up == u"DDD") {
            if (!readInt(3, &v)) return fail(notNumeric);
            dayOfYear = static_cast<int>(v);
        } else if (up == u"D") {
            if (!readInt(1, &v)) return fail(notNumeric);
            if (v < 1 || v > 7) return fail("ORA-01839: date not valid for month specified");
        } else if (up == u"DAY" || up == u"DY") {
            // The weekday name is only checked and consumed; it does not change the resulting
            // date.
            if (readName(t, pos, kDayNames, 7, false) < 0)
                return fail("ORA-01846: not a valid day of the week");
        } else if (up == u"HH24") {
            if (!readInt(2, &v)) return fail(notNumeric);
            h = static_cast<int>(v);
            if (h > 23) return fail("ORA-01850: hour must be between 0 and 23");
        } else if (up == u"HH" || up == u"HH12") {
            if (!readInt(2, &v)) return fail(notNumeric);
            h = static_cast<int>(v);
            // Marks the hour as 12-hour so the AM/PM conversion below applies even without an
            // AM/PM element.
            h12 = true;
            if (h < 1 || h > 12) return fail("ORA-01849: hour must be between 1 and 12");
        } else if (up == u"MI") {
            if (!readInt(2, &v)) return fail(notNumeric);
            mi = static_cast<int>(v);
            if (mi > 59) return fail("ORA-01851: minutes must be between 0 and 59");
        } else if (up == u"SS") {
            if (!readInt(2, &v)) return fail(notNumeric);
            s = static_cast<int>(v);
            if (s > 59) return fail("ORA-01852: seconds must be between 0 and 59");
        } else if (up == u"SSSSS") {
            if (!readInt(5, &v)) return fail(notNumeric);
            if (v > 86399) return fail("ORA-01853: seconds in day must be between 0 and 86399");
            secondsOfDay = static_cast<int>(v);
        } else if (up == u"AM" || up == u"PM" || up == u"A.M." || up == u"P.M.") {
            // The text is compared with exactly as many characters as the element has, so AM needs
            // AM or PM and A.M. needs A.M. or P.M.
            const QString rest = t.mid(pos, up.size()).toUpper();
            const QString am = up.size() == 2 ? QStringLiteral("AM") : QStringLiteral("A.M.");
            const QString pmText = up.size() == 2 ? QStringLiteral("PM") : QStringLiteral("P.M.");
            if (rest != am && rest != pmText) return fail("ORA-01855: AM/A.M. or PM/P.M. required");
            pm = rest == pmText;
            meridian = true;
            pos += static_cast<int>(up.size());
        } else if (up == u"J") {
            // A Julian day number, read into julian, which takes precedence over every other date
            // field below.
            if (!readInt(7, &julian)) return fail(notNumeric);
        } else if (up == u"IW" || up == u"WW" || up == u"W" || up == u"Q") {
            // Week and quarter elements can be written by TO_CHAR but cannot be read back into a
            // date.
            return fail("ORA-01820: format code cannot appear in date input format");
        } else if (up == u"FM" || up == u"FX") {
            continue;
        } else {
            // At any non-letter, non-digit character of the text the literal's length is skipped
            // whatever the characters are, so "15/03" matches the model "DD-MM".
            const QString lit = e.startsWith(u'"') ? e.mid(1) : e;
            // Oracle accepts any punctuation where the model has a separator.
            if (!t[pos].isLetterOrNumber())
                pos += static_cast<int>(lit.size());
            else if (t.mid(pos, lit.size()).compare(lit, Qt::CaseInsensitive) == 0)
                pos += static_cast<int>(lit.size());
            else
                return fail(notNumeric);
        }
    }
    // Text left over once the model is used up fails, so "15-03-2020 10" with "DD-MM-YYYY" is an
    // error.
    if (pos < t.size())
        return fail("ORA-01830: date format picture ends before converting entire input string");
    // In 12-hour form, PM turns 1 to 11 into 13 to 23 and keeps 12 as 12; AM turns 12 into 0.
    if ((h12 || meridian) && pm) h = h % 12 + 12;
    if ((h12 || meridian) && !pm && h == 12) h = 0;
    // SSSSS overrides HH, MI and SS: 3725 seconds gives 01:02:05.
    if (secondsOfDay >= 0) {
        h = secondsOfDay / 3600;
        mi = secondsOfDay / 60 % 60;
        s = secondsOfDay % 60;
    }
    QDate date;
    // A Julian day wins over a day of year, which wins over year, month and day.
    if (julian > 0) {
        date = QDate::fromJulianDay(julian);
    } else if (dayOfYear > 0) {
        // A day of year past the year's length fails, so 366 is only accepted in a leap year.
        if (dayOfYear > QDate(y, 1, 1).daysInYear())
            return fail("ORA-01848: day of year must be between 1 and 365 (366 for leap year)");
        date = QDate(y, 1, 1).addDays(dayOfYear - 1);
    } else {
        // The first of the month is built first to learn the month's length, so day 31 with month
        // 4 fails with ORA-01839 instead of yielding an invalid QDate.
        date = QDate(y, mo, 1);
        if (d > date.daysInMonth()) return fail("ORA-01839: date not valid for month specified");
        date = QDate(y, mo, d);
    }
    return naiveDateTime(date, QTime(h, mi, s));
}

// The session's NLS date format (set by the plant's SET_NLS_PARAMETERS), else Oracle's default.
QString nlsDateFormat(sqlite3_context* ctx) {
    // Any non-null session value is used as the model, even one dateElements later rejects;
    // callers then fall back or fail.
    const QVariant v = state(ctx)->session.value(QStringLiteral("NLS_DATE_FORMAT"));
    return v.isNull() ? QStringLiteral("DD-MON-RR") : v.toString();
}

// The engine's own text of a date, as a DATE column holds it: YYYY-MM-DD HH:MM:SS.
bool isStoredDate(sqlite3_value* v) {
    // Checks only the shape: exactly 19 bytes with digits and the separators '-', ' ' and ':' in
    // their places; whether month and day are valid is left to argDate.
    if (sqlite3_value_type(v) != SQLITE_TEXT || sqlite3_value_bytes(v) != 19) return false;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    for (int i = 0; i < 19; ++i) {
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? (p[i] < '0' || p[i] > '9') : p[i] != want) return false;
    }
    return true;
}

// A date as Oracle writes it without a format: in the session's NLS date format.
QString nlsDateText(sqlite3_context* ctx, sqlite3_value* v) {
    QDateTime dt;
    // A value that is not a valid date goes out as its raw text.
    if (!argDate(v, &dt)) return rawText(v);
    // If the session's format is not a valid model, the stored text form is used instead of
    // failing.
    return formatDate(dt, nlsDateFormat(ctx)).value_or(dateTimeText(dt));
}

// Oracle's text of a value that a text function meets: a date in the session's NLS date format.
QString valueText(sqlite3_context* ctx, sqlite3_value* v) {
    // Only text in the exact stored shape is reformatted by the NLS date format; every other value
    // goes through argText.
    return isStoredDate(v) ? nlsDateText(ctx, v) : argText(v);
}

// ---- the functions -----------------------------------------------------------------------------

std::optional<QString> settingValue(sqlite3* db, const char* name) {
    // Prepares the query on each call; a prepare failure, such as a missing table, gives nullopt,
    // as does a missing row.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT VALUE FROM \"ORA$SETTING\" WHERE NAME = ?1", -1, &st,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;  // no setting table yet
    }
    // SQLITE_STATIC is enough since name outlives the statement, which is finalized before return.
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    std::optional<QString> out;
    if (sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**) {
    // Local wall-clock time, cut to whole seconds, then moved by the clock offset setting read as
    // seconds; offset text that is not a number shifts by zero.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const auto off = settingValue(sqlite3_context_db_handle(ctx), kClockOffsetSetting);
    if (off) now = now.addSecs(off->toLongLong());
    resultDate(ctx, now);
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**) {
    // A USER set in the session wins, then the user setting in the database file, then a fixed
    // default name.
    const QVariant v = state(ctx)->session.value(QStringLiteral("USER"));
    if (!v.isNull()) return resultVariant(ctx, v);
    const auto s = settingValue(sqlite3_context_db_handle(ctx), kUserSetting);
    resultText(ctx, s ? *s : QStringLiteral("KORVA"));
}

// TRUNC(date, unit); an invalid QDateTime for an unknown unit. Weeks start on Sunday (D, DY,
// DAY), on Monday (IW), on the weekday of 1 January (WW) or of the month's first day (W).
QDateTime truncDate(const QDateTime& dt, const QString& unit) {
    // The unit is compared case-sensitively, so callers upper-case it first; an unknown unit
    // returns an invalid QDateTime.
    const QDate d = dt.date();
    const QTime t = dt.time();
    auto in = [&unit](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (unit == QLatin1StringView(n)) return true;
        return false;
    };
    if (in({"DD", "DDD", "J"})) return naiveDateTime(d);
    if (in({"MM", "MON", "MONTH", "RM"})) return naiveDateTime(QDate(d.year(), d.month(), 1));
    if (in({"YYYY", "SYYYY", "YEAR", "SYEAR", "YYY", "YY", "Y"}))
        return naiveDateTime(QDate(d.year(), 1, 1));
    if (unit == u"Q") return naiveDateTime(QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1));
    if (unit == u"IW") return naiveDateTime(d.addDays(1 - d.dayOfWeek()));
    // Goes back to the same weekday as 1 January: day 10 of the year gives (10 - 1) % 7 = 2, so
    // day 8.
    if (unit == u"WW") return naiveDateTime(d.addDays(-((d.dayOfYear() - 1) % 7)));
    if (unit == u"W") return naiveDateTime(d.addDays(-((d.day() - 1) % 7)));
    // dayOfWeek() % 7 counts days since Sunday: Sunday stays put, Monday goes back one day.
    if (in({"D", "DY", "DAY"})) return naiveDateTime(d.addDays(-(d.dayOfWeek() % 7)));
    // weekNumber writes the ISO year, which can differ from the calendar year near 1 January; the
    // ISO year starts on the Monday of the week holding 4 January.
    if (in({"IYYY", "IYY", "IY", "I"})) {
        int isoYear = d.year();
        d.weekNumber(&isoYear);
        const QDate jan4(isoYear, 1, 4);
        return naiveDateTime(jan4.addDays(1 - jan4.dayOfWeek()));
    }
    // Centuries start in years ending in 01: year 2000 truncates to 1901 and year 2001 to 2001.
    if (in({"CC", "SCC"})) return naiveDateTime(QDate((d.year() - 1) / 100 * 100 + 1, 1, 1));
    if (in({"HH", "HH12", "HH24"})) return naiveDateTime(d, QTime(t.hour(), 0));
    if (unit == u"MI") return naiveDateTime(d, QTime(t.hour(), t.minute()));
    return {};
}

// A stored date takes the date branch; anything else is rounded as a number, with the second
// argument as the digit count.
void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QDateTime dt;
    if (argDate(argv[0], &dt)) {  // ROUND(date[, unit]): the nearest day, month, year ...
        const QString unit = argc > 1 ? argText(argv[1]).toUpper() : QStringLiteral("DD");
        const QDate d = dt.date();
        const QTime t = dt.time();
        if (unit == u"DD" || unit == u"DDD" || unit == u"J")
            return resultDate(ctx, naiveDateTime(d.addDays(t.hour() >= 12 ? 1 : 0)));
        if (unit == u"MM" || unit == u"MON" || unit == u"MONTH")
            return resultDate(
                ctx, naiveDateTime(QDate(d.year(), d.month(), 1).addMonths(d.day() >= 16 ? 1 : 0)));
        if (unit == u"YYYY" || unit == u"YEAR" || unit == u"YY")
            return resultDate(
                ctx, naiveDateTime(QDate(d.year(), 1, 1).addYears(d.month() >= 7 ? 1 : 0)));
        if (unit == u"HH" || unit == u"HH24")
            return resultDate(
                ctx, naiveDateTime(d, QTime(t.hour(), 0)).addSecs(t.minute() >= 30 ? 3600 : 0));
        if (unit == u"MI")
            return resultDate(
                ctx,
                naiveDateTime(d, QTime(t.hour(), t.minute())).addSecs(t.second() >= 30 ? 60 : 0));
        if (unit == u"Q") {
            const QDateTime q = truncDate(dt, unit);
            // From the 16th of the quarter's second month, the date rounds up to the next quarter.
            return resultDate(ctx, dt >= q.addMonths(1).addDays(15) ? q.addMonths(3) : q);
        }
        // A week rounds up from its fourth day at noon.
        const QDateTime w = truncDate(dt.addSecs(84 * 3600), unit);
        // truncDate also accepts units such as CC or HH12 that have no rounding rule here; those,
        // and unknown units, fall through to ORA-01899.
        if (w.isValid() && (unit == u"IW" || unit == u"WW" || unit == u"W" || unit == u"D" ||
                            unit == u"DY" || unit == u"DAY"))
            return resultDate(ctx, w);
        return resultError(ctx, QStringLiteral("ORA-01899: bad precision specifier"));
    }
    Num n, dg;
    if (!argNum(ctx, argv[0], n)) return;
    if (argc > 1 && !argNum(ctx, argv[1], dg)) return;
    if (n.null || (argc > 1 && dg.null)) return sqlite3_result_null(ctx);
    // The digit count is clamped to -40..40, then truncated toward zero, so 2.7 digits means 2.
    const int digits = argc > 1 ? static_cast<int>(std::clamp(dg.real(), -40.0, 40.0)) : 0;
    // An integer already has no fraction, so rounding to zero or more decimals returns it
    // unchanged.
    if (n.isInt && digits >= 0) return resultNum(ctx, n);
    if (n.isInt) {
        // 10^19 does not fit 64 bits, and every 64-bit integer is below half of it, so these
        // counts always round to 0.
        if (digits <= -19) return sqlite3_result_int64(ctx, 0);
        qint64 p = 1;
        for (int k = 0; k < -digits; ++k) p *= 10;
        // Rounds half away from zero: 1250 to -2 gives q 12, rem 50, and 50 * 2 >= 100 lifts it to
        // 1300; -1250 gives rem -50 and becomes -1300.
        const qint64 q = n.i / p, rem = n.i % p;
        qint64 r = q * p;
        if (rem * 2 >= p) r += p;
        if (-rem * 2 >= p) r -= p;
        return sqlite3_result_int64(ctx, r);
    }
    // Fractional values are rounded by roundDecimal and always go out as doubles.
    sqlite3_result_double(ctx, roundDecimal(n.d, digits));
}

void fnTrunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QDateTime dt;
    if (argDate(argv[0], &dt)) {
        const QString unit = argc > 1 ? argText(argv[1]).toUpper() : QStringLiteral("DD");
        const QDateTime r = truncDate(dt, unit);
        if (!r.isValid())
            return resultError(ctx, QStringLiteral("ORA-01899: bad precision specifier"));
        return resultDate(ctx, r);
    }
    Num n, dg;
    if (!argNum(ctx, argv[0], n)) return;
    if (argc > 1 && !argNum(ctx, argv[1], dg)) return;
    if (n.null || (argc > 1 && dg.null)) return sqlite3_result_null(ctx);
    const int digits = argc > 1 ? static_cast<int>(std::clamp(dg.real(), -40.0, 40.0)) : 0;
    if (n.isInt && digits >= 0) return resultNum(ctx, n);
    // An integer truncated to tens or hundreds goes through truncDecimal and back to an integer:
    // 1299 with -2 gives 1200.
    const double r = truncDecimal(n.real(), digits);
    if (n.isInt) return sqlite3_result_int64(ctx, static_cast<qint64>(r));
    sqlite3_result_double(ctx, r);
}

void fnMod(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Num a, b;
    if (!argNum(ctx, argv[0], a) || !argNum(ctx, argv[1], b)) return;
    if (a.null || b.null) return sqlite3_result_null(ctx);
    if (b.real() == 0) return resultNum(ctx, a);  // MOD(n, 0) = n
    if (a.isInt && b.isInt) {
        // Any integer modulo -1 is 0, returned directly so the C++ % never sees INT64_MIN % -1,
        // which overflows.
        if (b.i == -1) return sqlite3_result_int64(ctx, 0);
        return sqlite3_result_int64(ctx, a.i % b.i);  // C++ keeps the dividend's sign
    }
    // Fractional or mixed operands go through decimalRemainder.
    sqlite3_result_double(ctx, decimalRemainder(a.real(), b.real()));
}

// Shared by ora_add and ora_sub, with sign +1 or -1 applied to the second operand. Date minus date
// gives days as a double, so 36 hours apart gives 1.5; a date plus or minus a number moves by that
// many days, rounded to whole seconds; two numbers add exactly through DecimalSum.
void fnArith(sqlite3_context* ctx, sqlite3_value** argv, int sign) {
    QDateTime da, db;
    // argDate returns false for an SQL null, so the null check after it still sees every null
    // operand.
    const bool isDa = argDate(argv[0], &da), isDb = argDate(argv[1], &db);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (isDa && isDb) {
        if (sign > 0) return resultError(ctx, QStringLiteral("ORA-00975: date + date not allowed"));
        return sqlite3_result_double(ctx, db.secsTo(da) / 86400.0);
    }
    if (isDa || isDb) {
        // A number minus a date is refused; date plus number, number plus date and date minus
        // number are all allowed.
        if (isDb && sign < 0)
            return resultError(ctx, QStringLiteral("ORA-00932: inconsistent datatypes"));
        Num n;
        if (!argNum(ctx, argv[isDa ? 1 : 0], n)) return;
        // Days become seconds rounded to the nearest second: 0.5 gives 43200.
        const qint64 secs = std::llround(n.real() * 86400.0);
        return resultDate(ctx, (isDa ? da : db).addSecs(sign * secs));
    }
    Num a, b;
    if (!argNum(ctx, argv[0], a) || !argNum(ctx, argv[1], b)) return;
    if (a.null || b.null) return sqlite3_result_null(ctx);
    DecimalSum s;
    a.isInt ? s.add(a.i) : s.add(a.d);
    b.isInt ? s.add(b.i, sign) : s.add(b.d, sign);
    // A sum that 64-bit integers and doubles cannot hold exactly is refused with ORA-01426 instead
    // of rounded.
    if (!s.exact()) return resultError(ctx, kInexact);
    resultNum(ctx, variantNum(s.sum()));
}

void fnAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    fnArith(ctx, argv, 1);
}
void fnSub(sqlite3_context* ctx, int, sqlite3_value** argv) {
    fnArith(ctx, argv, -1);
}

// A zero divisor fails with ORA-01476; two integers that divide evenly give an integer, so 6 / 3
// gives 2 while 7 / 2 gives 3.5 through decimalQuotient; a divisor of -1 takes the double path so
// INT64_MIN / -1 never runs.
void fnDiv(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Num a, b;
    if (!argNum(ctx, argv[0], a) || !argNum(ctx, argv[1], b)) return;
    if (a.null || b.null) return sqlite3_result_null(ctx);
    if (b.real() == 0)
        return resultError(ctx, QStringLiteral("ORA-01476: divisor is equal to zero"));
    if (a.isInt && b.isInt && b.i != -1 && a.i % b.i == 0)
        return sqlite3_result_int64(ctx, a.i / b.i);
    sqlite3_result_double(ctx, decimalQuotient(a.real(), b.real()));
}

void fnMul(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Num a, b;
    if (!argNum(ctx, argv[0], a) || !argNum(ctx, argv[1], b)) return;
    if (a.null || b.null) return sqlite3_result_null(ctx);
    qint64 r = 0;
    // The product of two integers stays an integer as long as it fits 64 bits.
    if (a.isInt && b.isInt && !__builtin_mul_overflow(a.i, b.i, &r))
        return sqlite3_result_int64(ctx, r);
    // An integer product that overflows is refused rather than turned into an inexact double.
    if (a.isInt && b.isInt) return resultError(ctx, kInexact);
    sqlite3_result_double(ctx, decimalProduct(a.real(), b.real()));
}

// ---- SUM and AVG over exact decimals (also as window functions) -------------------------------

// The aggregate's context holds a pointer: SQLite's memory is not aligned for the sum's 128-bit
// integer. xFinal, which SQLite calls once for every context it made, deletes it.
struct SumState {
    // Null until the first step allocates it, because SQLite zeroes a new aggregate context.
    DecimalSum* sum;
};

// With create false, sqlite3_aggregate_context does not allocate, so a group with no steps gets
// nullptr.
DecimalSum* sumState(sqlite3_context* ctx, bool create) {
    auto* st =
        static_cast<SumState*>(sqlite3_aggregate_context(ctx, create ? sizeof(SumState) : 0));
    if (st && !st->sum && create) st->sum = new DecimalSum;
    return st ? st->sum : nullptr;
}

// Shared by the step and the window's inverse step: sign +1 adds a row, -1 removes one. Nulls are
// skipped before the context is created, so they neither count nor make the state.
void sumStepImpl(sqlite3_context* ctx, sqlite3_value* v, int sign) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return;
    Num n;
    if (!argNum(ctx, v, n)) return;
    DecimalSum* sum = sumState(ctx, true);
    // Allocation of the aggregate context failed, reported to SQLite as out of memory.
    if (!sum) return sqlite3_result_error_nomem(ctx);
    n.isInt ? sum->add(n.i, sign) : sum->add(n.d, sign);
}

void fnSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sumStepImpl(ctx, argv[0], 1);
}
void fnSumInverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sumStepImpl(ctx, argv[0], -1);
}

// A group whose rows were all null, or all removed again by the window, gives null; AVG returns a
// double and SUM the exact variant. The value callbacks keep the state so the window can go on;
// only the final call frees it.
void sumResult(sqlite3_context* ctx, bool average, bool final) {
    DecimalSum* sum = sumState(ctx, false);
    if (!sum || sum->count() == 0) {
        sqlite3_result_null(ctx);
    } else if (average) {
        sqlite3_result_double(ctx, sum->average());
    } else {
        resultVariant(ctx, sum->sum());
    }
    if (final) delete sum;
}

void fnSumValue(sqlite3_context* ctx) {
    sumResult(ctx, false, false);
}
void fnSumFinal(sqlite3_context* ctx) {
    sumResult(ctx, false, true);
}
void fnAvgValue(sqlite3_context* ctx) {
    sumResult(ctx, true, false);
}
void fnAvgFinal(sqlite3_context* ctx) {
    sumResult(ctx, true, true);
}

// Nulls add nothing, so concatenating only nulls or empty texts gives null through resultText;
// stored dates join in the session's NLS date format.
void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QString s;
    for (int i = 0; i < argc; ++i) s += valueText(ctx, argv[i]);
    resultText(ctx, s);
}

bool inSet(QChar c, const QString& set) {
    return set.contains(c);
}

// Drops characters of the set from the chosen ends: LTRIM('xxaxb', 'x') gives 'axb'. The set
// defaults to one space, and a null text or null set gives null.
void trimImpl(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left, bool right) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const QString s = valueText(ctx, argv[0]);
    QString set = QStringLiteral(" ");
    if (argc > 1) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        set = argText(argv[1]);
    }
    int b = 0, e = static_cast<int>(s.size());
    if (left)
        while (b < e && inSet(s[b], set)) ++b;
    if (right)
        while (e > b && inSet(s[e - 1], set)) --e;
    resultText(ctx, s.mid(b, e - b));
}

void fnTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trimImpl(ctx, argc, argv, true, true);
}
void fnLtrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trimImpl(ctx, argc, argv, true, false);
}
void fnRtrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trimImpl(ctx, argc, argv, false, true);
}

// The width is truncated toward zero and capped at 32767; the pad text repeats and is cut to fit,
// so LPAD('7', 3, 'ab') gives 'ab7'. A null text or width gives null, as do an empty pad or a
// width below 1.
void padImpl(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool right) {
    Num w;
    if (!argNum(ctx, argv[1], w)) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || w.null) return sqlite3_result_null(ctx);
    const QString s = valueText(ctx, argv[0]);
    const QString pad = argc > 2 ? argText(argv[2]) : QStringLiteral(" ");
    const double wd = w.real();
    if (pad.isEmpty() || wd < 1) return sqlite3_result_null(ctx);
    const int width = static_cast<int>(std::min(wd, 32767.0));
    if (s.size() >= width) return resultText(ctx, s.left(width));  // longer values are cut
    QString fill;
    while (fill.size() < width - s.size()) fill += pad;
    fill.truncate(width - s.size());
    resultText(ctx, right ? s + fill : fill + s);
}

void fnRpad(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    padImpl(ctx, argc, argv, true);
}
void fnLpad(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    padImpl(ctx, argc, argv, false);
}

void fnUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultText(ctx, valueText(ctx, argv[0]).toUpper());
}
void fnLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultText(ctx, valueText(ctx, argv[0]).toLower());
}
// Counts UTF-16 code units of the text, with stored dates in their NLS form; an empty text gives
// null.
void fnLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString s = valueText(ctx, argv[0]);
    if (s.isEmpty()) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, s.size());
}

// The start is truncated toward zero; 0 counts as 1 and a negative start counts from the end, so
// SUBSTR('HELLO', -3) gives 'LLO'. A start outside the text, or a length below 1, gives null.
void fnSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Num st, len;
    if (!argNum(ctx, argv[1], st)) return;
    if (argc > 2 && !argNum(ctx, argv[2], len)) return;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || st.null || (argc > 2 && len.null))
        return sqlite3_result_null(ctx);
    const QString s = valueText(ctx, argv[0]);
    qint64 start = static_cast<qint64>(std::trunc(st.real()));
    const qint64 n = s.size();
    if (start == 0) start = 1;
    if (start < 0) start = n + start + 1;  // counts from the end
    if (start < 1 || start > n) return sqlite3_result_null(ctx);
    qint64 count = n - start + 1;
    if (argc > 2) {
        const double l = std::trunc(len.real());
        if (l < 1) return sqlite3_result_null(ctx);
        // The length is capped at the characters left from the start and at one billion before the
        // conversion to an integer.
        count = std::min<qint64>(count, static_cast<qint64>(std::min(l, 1e9)));
    }
    resultText(ctx, s.mid(start - 1, count));
}

// Position and occurrence default to 1; a null argument gives null, position 0 or an occurrence
// below 1 gives 0.
void fnInstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Num pos, occ;
    pos.null = false;
    pos.isInt = true;
    pos.i = 1;
    occ = pos;
    if (argc > 2 && !argNum(ctx, argv[2], pos)) return;
    if (argc > 3 && !argNum(ctx, argv[3], occ)) return;
    const QString s = valueText(ctx, argv[0]), sub = valueText(ctx, argv[1]);
    // s is null only for a null argument, while an empty or null search text gives null as well.
    if (s.isNull() || sub.isEmpty() || pos.null || occ.null) return sqlite3_result_null(ctx);
    qint64 p = static_cast<qint64>(pos.real());
    const qint64 o = static_cast<qint64>(occ.real());
    if (p == 0 || o < 1) return sqlite3_result_int64(ctx, 0);
    qsizetype found = -1;
    if (p > 0) {
        qsizetype from = p - 1;
        for (qint64 k = 0; k < o; ++k) {
            found = s.indexOf(sub, from);
            if (found < 0) break;
            // Each following search starts one character after the last match, so overlapping
            // matches count: INSTR('AAA', 'AA', 1, 2) gives 2.
            from = found + 1;
        }
    } else {
        // A negative position counts back from the end, so -1 searches backwards from the last
        // character.
        qsizetype from = s.size() + p;
        for (qint64 k = 0; k < o; ++k) {
            found = from < 0 ? -1 : s.lastIndexOf(sub, from);
            if (found < 0) break;
            from = found - 1;
        }
    }
    sqlite3_result_int64(ctx, found < 0 ? 0 : found + 1);
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    QString s = valueText(ctx, argv[0]);
    const QString from = argText(argv[1]);
    const QString to = argc > 2 ? argText(argv[2]) : QString();
    // An empty search text leaves the text as it was; a missing or null replacement deletes each
    // occurrence.
    if (!from.isEmpty()) s.replace(from, to);
    resultText(ctx, s);
}

// Used by DECODE for equality only: two numbers compare as doubles, a number and a text compare
// after the text becomes a number, and two non-numbers compare as texts by UTF-16 code units.
int compareValues(sqlite3_value* a, sqlite3_value* b) {
    const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    const bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT;
    const bool nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
    if (na && nb) {
        const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (na != nb) {  // Oracle converts the text to a number
        Num n;
        if (textToNum(na ? argText(b) : argText(a), n) && !n.null) {
            const double x = na ? sqlite3_value_double(a) : n.real();
            const double y = na ? n.real() : sqlite3_value_double(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // A text that is not a number, or is blank, never equals a number; 1 only marks them as
        // different.
        return 1;
    }
    return argText(a).compare(argText(b));
}

// DECODE(expr, search, result, ..., default): the first search equal to expr returns its result; a
// null search matches a null expr. DECODE(2, 1, 'a', 2, 'b', 'z') gives 'b'.
void fnDecode(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 3) return resultError(ctx, QStringLiteral("ORA-00938: not enough arguments"));
    const bool exprNull = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        const bool searchNull = sqlite3_value_type(argv[i]) == SQLITE_NULL;
        if ((exprNull && searchNull) ||
            (!exprNull && !searchNull && compareValues(argv[0], argv[i]) == 0))
            return sqlite3_result_value(ctx, argv[i + 1]);
    }
    // An argument left over after the pairs is the default; with no default and no match the
    // result is null.
    if (i < argc) return sqlite3_result_value(ctx, argv[i]);
    sqlite3_result_null(ctx);
}

// GREATEST and LEAST compare as the first argument's type: numbers when it is a number (a text
// that is none fails), texts otherwise. Null when any argument is.
void extremeImpl(sqlite3_context* ctx, int argc, sqlite3_value** argv, int want) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const int t0 = sqlite3_value_type(argv[0]);
    int best = 0;
    // A numeric first argument makes every argument a number; the first of equal values wins, and
    // the winner goes out as its number.
    if (t0 == SQLITE_INTEGER || t0 == SQLITE_FLOAT) {
        Num bestNum;
        if (!argNum(ctx, argv[0], bestNum)) return;
        for (int i = 1; i < argc; ++i) {
            Num n;
            if (!argNum(ctx, argv[i], n)) return;
            if ((want > 0 && n.real() > bestNum.real()) ||
                (want < 0 && n.real() < bestNum.real())) {
                bestNum = n;
                best = i;
            }
        }
        return resultNum(ctx, bestNum);
    }
    // Texts compare by UTF-16 code units; a winning first argument is returned as it came, keeping
    // its original type.
    QString bestText = argText(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString s = argText(argv[i]);
        const int c = s.compare(bestText);
        if ((want > 0 && c > 0) || (want < 0 && c < 0)) {
            bestText = s;
            best = i;
        }
    }
    if (best == 0) return sqlite3_result_value(ctx, argv[0]);
    resultText(ctx, bestText);
}

void fnGreatest(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    extremeImpl(ctx, argc, argv, 1);
}
void fnLeast(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    extremeImpl(ctx, argc, argv, -1);
}

// The value of a scalar subquery: Oracle fails on a second row. The context holds a copy of
// the first value; the final call frees it.
struct SingleState {
    // The first row's value, duplicated since the argument itself does not outlive the step call.
    sqlite3_value* value;
    // Starts at zero, because SQLite zeroes a new aggregate context.
    int rows;
};

void fnSingleStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* st = static_cast<SingleState*>(sqlite3_aggregate_context(ctx, sizeof(SingleState)));
    if (!st) return sqlite3_result_error_nomem(ctx);
    // The second row fails the whole statement with ORA-01427.
    if (++st->rows > 1)
        return resultError(
            ctx, QStringLiteral("ORA-01427: single-row subquery returns more than one row"));
    st->value = sqlite3_value_dup(argv[0]);
}

void fnSingleFinal(sqlite3_context* ctx) {
    // No rows means no context, or no value, and the result is null.
    auto* st = static_cast<SingleState*>(sqlite3_aggregate_context(ctx, 0));
    if (!st || !st->value) return sqlite3_result_null(ctx);
    // SQLite copies the value into the result, so the duplicate can be freed right after.
    sqlite3_result_value(ctx, st->value);
    sqlite3_value_free(st->value);
}

void fnNvl2(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NVL2 returns its second argument when the first is not null and its third when it is.
    sqlite3_result_value(ctx, argv[sqlite3_value_type(argv[0]) == SQLITE_NULL ? 2 : 1]);
}

// TO_CHAR of a stored date with a format of only YYYY, MM, DD, HH24, MI, SS and separators (the
// lists' times and dates, once per row): written straight from the stored text's fields, no
// date object, no format parser. False when the value or the format is anything else.
bool plainDateToChar(sqlite3_context* ctx, sqlite3_value* value, sqlite3_value* format) {
    // Both the value and the model must be text; anything else falls back to fnToChar's general
    // path.
    if (sqlite3_value_type(value) != SQLITE_TEXT || sqlite3_value_type(format) != SQLITE_TEXT)
        return false;
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int vn = sqlite3_value_bytes(value);
    const auto* f = reinterpret_cast<const char*>(sqlite3_value_text(format));
    const int fn = sqlite3_value_bytes(format);
    QDate d;
    QTime t;
    // A model of at most 64 bytes keeps the output within the buffer; the value must also parse as
    // a stored date.
    if (!v || !f || fn > 64 || !parseDateTimeText(QByteArrayView(v, vn), &d, &t)) return false;
    char out[64];  // no token is longer in the text than in the format
    int n = 0;
    auto put = [&](int x, int width) {
        // Writes exactly width digits from the right, zero-padded: 7 with width 2 gives "07".
        for (int k = width - 1; k >= 0; --k, x /= 10) out[n + k] = char('0' + x % 10);
        n += width;
    };
    // Matches a token at a model position without regard to case, since the model character is
    // upper-cased.
    auto is = [&](int at, const char* token) {
        const int len = static_cast<int>(std::strlen(token));
        if (at + len > fn) return false;
        for (int i = 0; i < len; ++i)
            if (std::toupper(static_cast<unsigned char>(f[at + i])) != token[i]) return false;
        return true;
    };
    for (int i = 0; i < fn;) {
        // HH24 is tested before any two-letter token, and each token is tested at every position
        // in the order shown.
        if (is(i, "YYYY")) {
            put(d.year(), 4), i += 4;
        } else if (is(i, "HH24")) {
            put(t.hour(), 2), i += 4;
        } else if (is(i, "MM")) {
            put(d.month(), 2), i += 2;
        } else if (is(i, "DD")) {
            put(d.day(), 2), i += 2;
        } else if (is(i, "MI")) {
            put(t.minute(), 2), i += 2;
        } else if (is(i, "SS")) {
            put(t.second(), 2), i += 2;
        } else if (std::strchr("/-:. ", f[i]) && f[i] != '\0') {
            out[n++] = f[i++];
        } else {
            return false;
        }
    }
    // An empty model produces nothing, so it goes to the general path instead.
    if (n == 0) return false;
    sqlite3_result_text(ctx, out, n, SQLITE_TRANSIENT);
    return true;
}

// Order of cases: null gives null, then the direct date path, then any date through formatDate or
// the NLS date format, then numbers, plain or through a number model.
void fnToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    if (argc == 2 && plainDateToChar(ctx, argv[0], argv[1])) return;
    QDateTime dt;
    if (argDate(argv[0], &dt)) {
        if (argc < 2) return resultText(ctx, nlsDateText(ctx, argv[0]));
        const auto s = formatDate(dt, argText(argv[1]));
        if (!s) return resultError(ctx, QStringLiteral("ORA-01821: date format not recognized"));
        return resultText(ctx, *s);
    }
    Num n;
    if (!argNum(ctx, argv[0], n)) return;
    // Without a model, integers print their digits and other numbers go through oracleNumberText.
    if (argc < 2) return resultText(ctx, n.isInt ? QString::number(n.i) : oracleNumberText(n.d));
    NumberChars def;
    const QVariant sess = state(ctx)->session.value(QStringLiteral("NLS_NUMERIC_CHARACTERS"));
    // The session's NLS characters are used only when exactly two characters long; a third
    // argument overrides them.
    if (!sess.isNull() && sess.toString().size() == 2)
        def = NumberChars{sess.toString()[0], sess.toString()[1]};
    const auto nls = parseNls(argc > 2 ? argText(argv[2]) : QString(), def);
    if (!nls) return resultError(ctx, QStringLiteral("ORA-12702: invalid NLS parameter string"));
    const auto s = formatNumber(n.real(), argText(argv[1]), *nls);
    if (!s) return resultError(ctx, QStringLiteral("ORA-01481: invalid number format model"));
    resultText(ctx, *s);
}

// A text as a date: a date written as stored, else read by the session's NLS date format.
void resultNlsDate(sqlite3_context* ctx, const QString& text) {
    QDateTime dt;
    // Text already in the stored form is taken as is, whatever the NLS format says.
    if (parseDateTimeText(text, &dt)) return resultDate(ctx, dt);
    QString err;
    dt = parseDate(text, nlsDateFormat(ctx), &err);
    if (!dt.isValid()) return resultError(ctx, err);
    resultDate(ctx, dt);
}

void fnToDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const QString text = argText(argv[0]);
    QDateTime dt;
    // Without a model, text in the stored form is taken as is, else it is read by the session's
    // NLS date format.
    if (argc < 2) return resultNlsDate(ctx, text);  // a date as it is, else in the NLS format
    // With a model, a value already in the stored form is returned as it is and the model is not
    // applied.
    if (argDate(argv[0], &dt)) return resultDate(ctx, dt);
    QString err;
    dt = parseDate(text, argText(argv[1]), &err);
    if (!dt.isValid()) return resultError(ctx, err);
    resultDate(ctx, dt);
}

// The text a column is compared with: when the column holds a date, the text as a date (read
// as Oracle reads it, by the session's NLS date format), else the text itself.
void fnDateOrText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Only a stored date compared with a text is converted; every other pair returns the second
    // argument as it came.
    if (!isStoredDate(argv[0]) || sqlite3_value_type(argv[1]) != SQLITE_TEXT)
        return sqlite3_result_value(ctx, argv[1]);
    resultNlsDate(ctx, rawText(argv[1]));
}

// A value written into a column: a fraction as Oracle's text of it, which a text column keeps
// and a number column reads back as the same number.
void fnStored(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Only floats are rewritten; integers, text, blobs and nulls go through unchanged.
    if (sqlite3_value_type(argv[0]) != SQLITE_FLOAT) return sqlite3_result_value(ctx, argv[0]);
    resultText(ctx, oracleNumberText(sqlite3_value_double(argv[0])));
}

// Blank text gives null; text that is not a number fails with ORA-01722.
void fnToNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Num n;
    if (!argNum(ctx, argv[0], n)) return;
    resultNum(ctx, n);
}

void fnAddMonths(sqlite3_context* ctx, int, sqlite3_value** argv) {
    QDateTime dt;
    Num n;
    // The month count is checked first, so its ORA-01722 wins over a first argument that is not a
    // date.
    if (!argNum(ctx, argv[1], n)) return;
    if (!argDate(argv[0], &dt) || n.null) return sqlite3_result_null(ctx);
    const QDate d = dt.date();
    // The month count is truncated toward zero; QDate::addMonths keeps the day where it can and
    // clamps it to the last day of a shorter month.
    QDate r = d.addMonths(static_cast<int>(n.real()));
    // The last day of a month maps to the last day of the target month: 30 April plus one month
    // gives 31 May.
    if (d.day() == d.daysInMonth()) r = QDate(r.year(), r.month(), r.daysInMonth());
    resultDate(ctx, naiveDateTime(r, dt.time()));
}

void fnLastDay(sqlite3_context* ctx, int, sqlite3_value** argv) {
    QDateTime dt;
    if (!argDate(argv[0], &dt)) return sqlite3_result_null(ctx);
    const QDate d = dt.date();
    // Keeps the time of day and moves only the day to the month's last.
    resultDate(ctx, naiveDateTime(QDate(d.year(), d.month(), d.daysInMonth()), dt.time()));
}

// LIKE with Oracle's case-sensitive matching; % and _ wildcards, optional escape.
bool likeMatch(const QString& s, const QString& p, QChar esc) {
    // Greedy matching with backtracking to the last '%': on a mismatch, the pattern resumes after
    // that '%' and the text one character further on.
    qsizetype si = 0, pi = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            const QChar c = p[pi];
            // The escape character makes the next pattern character match only itself; an escape
            // as the last pattern character is compared as an ordinary character.
            if (!esc.isNull() && c == esc && pi + 1 < p.size()) {
                if (s[si] == p[pi + 1]) {
                    si++;
                    pi += 2;
                    continue;
                }
            } else if (c == u'%') {
                starP = pi++;
                starS = si;
                continue;
            } else if (c == u'_' || c == s[si]) {
                si++;
                pi++;
                continue;
            }
        }
        if (starP < 0) return false;
        pi = starP + 1;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'%') ++pi;
    return pi == p.size();
}

void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const QString s = argText(argv[0]), p = argText(argv[1]);
    // Empty text is null, so LIKE with an empty text or pattern gives null rather than false.
    if (s.isEmpty() || p.isEmpty()) return sqlite3_result_null(ctx);
    QChar esc;
    if (argc > 2) {
        const QString e = argText(argv[2]);
        if (e.size() != 1)
            return resultError(ctx, QStringLiteral("ORA-01425: escape character "
                                                   "must be character string of "
                                                   "length 1"));
        esc = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(s, p, esc) ? 1 : 0);
}

// Tells a sequence that hit its limit from one that does not exist once the limited NEXTVAL update
// has changed no row.
bool sequenceExists(sqlite3* db, const QByteArray& name) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM \"ORA$SEQUENCE\" WHERE NAME = ?1", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.constData(), static_cast<int>(name.size()), SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// Draws through one cached UPDATE ... RETURNING per connection, prepared on first use. When the
// limited form cannot be prepared, the form without limits is tried; if that fails too, the
// sequence is reported missing.
void fnNextval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString name = argText(argv[0]).toUpper();
    sqlite3* db = sqlite3_context_db_handle(ctx);
    ConnState* conn = state(ctx);
    const QString missing = QStringLiteral("ORA-02289: sequence does not exist");
    // A number past MAXVALUE (MINVALUE when descending) is never drawn: no row changes then.
    if (!conn->nextval) {
        conn->nextvalLimits = true;
        if (sqlite3_prepare_v2(
                db,
                "UPDATE \"ORA$SEQUENCE\" SET VALUE = VALUE + INCREMENT WHERE NAME = ?1 "
                "AND (MAXVALUE IS NULL OR VALUE + INCREMENT <= MAXVALUE) "
                "AND (MINVALUE IS NULL OR VALUE + INCREMENT >= MINVALUE) RETURNING VALUE",
                -1, &conn->nextval, nullptr) != SQLITE_OK) {
            sqlite3_finalize(conn->nextval);
            conn->nextval = nullptr;
            conn->nextvalLimits = false;  // a file from before sequences had limits
            if (sqlite3_prepare_v2(
                    db,
                    "UPDATE \"ORA$SEQUENCE\" SET VALUE = VALUE + INCREMENT WHERE NAME = ?1 "
                    "RETURNING VALUE",
                    -1, &conn->nextval, nullptr) != SQLITE_OK) {
                sqlite3_finalize(conn->nextval);
                conn->nextval = nullptr;
                return resultError(ctx, missing);
            }
        }
    }
    sqlite3_stmt* st = conn->nextval;
    const QByteArray u = name.toUtf8();
    // SQLITE_STATIC is enough: both exit paths clear the bindings before u goes out of scope.
    sqlite3_bind_text(st, 1, u.constData(), static_cast<int>(u.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        // SQLITE_DONE means the update changed no row, so the sequence is missing or past its
        // limit; any other code keeps SQLite's own message.
        QString err = rc == SQLITE_DONE ? missing : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // With limits in the statement, a sequence that exists but changed no row has reached its
        // limit, which ORA-08004 reports.
        if (rc == SQLITE_DONE && conn->nextvalLimits && sequenceExists(db, u)) {
            err = QStringLiteral(
                      "ORA-08004: sequence %1.NEXTVAL exceeds MAXVALUE and cannot be instantiated")
                      .arg(name);
        }
        resultError(ctx, err);
        // A lock stays a lock for the statement that called us, not a missing sequence.
        if (rc != SQLITE_DONE) sqlite3_result_error_code(ctx, rc);
        return;
    }
    // Read before the statement is drained and reset, since the column is only valid while the row
    // is current.
    const qint64 v = sqlite3_column_int64(st, 0);
    // Steps to the statement's end so it is complete before the reset.
    sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // CURRVAL sees the new value at once, and the drawn record keeps it for drawnSequences.
    conn->currval.insert(name, v);
    conn->drawn.values.insert(name, v);
    sqlite3_result_int64(ctx, v);
}

void fnCurrval(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const QString name = argText(argv[0]).toUpper();
    // Read only from this connection's state, so another connection's NEXTVAL never defines
    // CURRVAL here.
    const auto it = state(ctx)->currval.constFind(name);
    if (it == state(ctx)->currval.constEnd())
        return resultError(ctx, QStringLiteral("ORA-08002: sequence %1.CURRVAL is not yet "
                                               "defined in this session")
                                    .arg(name));
    sqlite3_result_int64(ctx, *it);
}

void fnSessionSet(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The name is upper-cased and the value kept with its SQLite type; a null value is stored and
    // reads back as null.
    state(ctx)->session.insert(argText(argv[0]).toUpper(), argVariant(argv[1]));
    sqlite3_result_null(ctx);
}

void fnSessionGet(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // An unknown name gives an invalid QVariant, which resultVariant turns into null.
    resultVariant(ctx, state(ctx)->session.value(argText(argv[0]).toUpper()));
}

void fnRaise(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Fails the calling statement with the argument's text as the error message.
    resultError(ctx, argText(argv[0]));
}

using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// One function's registration: bounds of -1 mean any number of arguments, and deterministic sets
// SQLITE_DETERMINISTIC.
struct FnDef {
    const char* name;
    int minArgs;
    int maxArgs;
    Fn fn;
    bool deterministic;
};

// Entries marked false read the clock, the session or sequences, so SQLite must call them each
// time rather than reuse a result.
const FnDef kFunctions[] = {
    {"ora_sysdate", 0, 0, fnSysdate, false},
    {"ora_user", 0, 0, fnUser, false},
    {"ora_round", 1, 2, fnRound, true},
    {"ora_trunc", 1, 2, fnTrunc, true},
    {"ora_mod", 2, 2, fnMod, true},
    {"ora_add", 2, 2, fnAdd, true},
    {"ora_sub", 2, 2, fnSub, true},
    {"ora_div", 2, 2, fnDiv, true},
    {"ora_mul", 2, 2, fnMul, true},
    {"ora_concat", 1, -1, fnConcat, true},
    {"ora_trim", 1, 1, fnTrim, true},
    {"ora_ltrim", 1, 2, fnLtrim, true},
    {"ora_rtrim", 1, 2, fnRtrim, true},
    {"ora_rpad", 2, 3, fnRpad, true},
    {"ora_lpad", 2, 3, fnLpad, true},
    {"ora_upper", 1, 1, fnUpper, true},
    {"ora_lower", 1, 1, fnLower, true},
    {"ora_length", 1, 1, fnLength, true},
    {"ora_substr", 2, 3, fnSubstr, true},
    {"ora_instr", 2, 4, fnInstr, true},
    {"ora_replace", 2, 3, fnReplace, true},
    {"ora_decode", -1, -1, fnDecode, true},
    {"ora_nvl2", 3, 3, fnNvl2, true},
    {"ora_greatest", -1, -1, fnGreatest, true},
    {"ora_least", -1, -1, fnLeast, true},
    {"ora_to_char", 1, 3, fnToChar, false},  // reads the session's NLS characters
    {"ora_to_date", 1, 2, fnToDate, true},
    {"ora_to_number", 1, 1, fnToNumber, true},
    {"ora_stored", 1, 1, fnStored, true},
    {"ora_date_or_text", 2, 2, fnDateOrText, false},  // reads the session's NLS date format
    {"ora_add_months", 2, 2, fnAddMonths, true},
    {"ora_last_day", 1, 1, fnLastDay, true},
    {"ora_like", 2, 3, fnLike, true},
    {"ora_nextval", 1, 1, fnNextval, false},
    {"ora_currval", 1, 1, fnCurrval, false},
    {"ora_session_set", 2, 2, fnSessionSet, false},
    {"ora_raise", 1, 1, fnRaise, false},
};

// SUM and AVG share the step and inverse callbacks and differ only in their value and final
// callbacks.
struct AggregateDef {
    const char* name;
    void (*value)(sqlite3_context*);
    void (*final)(sqlite3_context*);
};

const AggregateDef kAggregates[] = {
    {"ora_sum", fnSumValue, fnSumFinal},
    {"ora_avg", fnAvgValue, fnAvgFinal},
};

}  // namespace

// Registers every function for the connection with one shared ConnState; a null handle or a
// connection that is already registered is left as it is.
void registerOracleFunctions(sqlite3* db) {
    if (!db) return;
    ConnState* st = nullptr;
    {
        std::lock_guard lock(g_statesMutex);
        if (g_states.contains(db)) return;  // already registered: keep the session state
        st = new ConnState;
        st->db = db;
        g_states.insert(db, st);
    }
    // ora_session_get owns the state: SQLite frees it when the connection closes.
    sqlite3_create_function_v2(db, "ora_session_get", 1, SQLITE_UTF8, st, fnSessionGet, nullptr,
                               nullptr, destroyState);
    // Each argument count is registered separately, so SQLite rejects a wrong count when the
    // statement is prepared.
    for (const FnDef& f : kFunctions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        // A negative bound registers one variadic form, which SQLite calls for any count.
        if (f.minArgs < 0 || f.maxArgs < 0) {
            sqlite3_create_function_v2(db, f.name, -1, flags, st, f.fn, nullptr, nullptr, nullptr);
            continue;
        }
        for (int n = f.minArgs; n <= f.maxArgs; ++n)
            sqlite3_create_function_v2(db, f.name, n, flags, st, f.fn, nullptr, nullptr, nullptr);
    }
    // Window functions, so ora_sum and ora_avg also work over sliding frames through the inverse
    // step.
    for (const AggregateDef& a : kAggregates)
        sqlite3_create_window_function(db, a.name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, st,
                                       fnSumStep, a.final, a.value, fnSumInverse, nullptr);
    // A plain aggregate with no value or inverse callback, so ora_single cannot run as a window
    // function.
    sqlite3_create_function_v2(db, "ora_single", 1, SQLITE_UTF8, st, nullptr, fnSingleStep,
                               fnSingleFinal, nullptr);
}

// The pointer is to the state's own member and stays valid only until destroyState frees that
// state.
DrawnSequences* drawnSequences(sqlite3* db) {
    std::lock_guard lock(g_statesMutex);
    ConnState* st = g_states.value(db);
    return st ? &st->drawn : nullptr;
}

// The next NEXTVAL on this connection prepares the statement again, so this can be called while
// the functions stay registered.
void releaseFunctionStatements(sqlite3* db) {
    std::lock_guard lock(g_statesMutex);
    ConnState* st = g_states.value(db);
    if (!st || !st->nextval) return;
    sqlite3_finalize(st->nextval);
    st->nextval = nullptr;
}

void unregisterOracleFunctions(sqlite3* db) {
    if (!db) return;
    {
        std::lock_guard lock(g_statesMutex);
        // The lock is let go before releaseFunctionStatements, which takes the same non-recursive
        // mutex itself.
        if (!g_states.contains(db)) return;
    }
    // The cached statement is finalized first, because the connection cannot close cleanly while
    // it is open.
    releaseFunctionStatements(db);
    for (const FnDef& f : kFunctions) {
        if (f.minArgs < 0 || f.maxArgs < 0) {
            // Null callbacks delete the function for that argument count; the counts match those
            // used at registration.
            sqlite3_create_function_v2(db, f.name, -1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
            continue;
        }
        for (int n = f.minArgs; n <= f.maxArgs; ++n)
            sqlite3_create_function_v2(db, f.name, n, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    }
    for (const AggregateDef& a : kAggregates)
        sqlite3_create_window_function(db, a.name, 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_single", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    // Last, as it owns the state that the others point to; SQLite runs destroyState.
    sqlite3_create_function_v2(db, "ora_session_get", 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
}

}  // namespace db::sqlite
