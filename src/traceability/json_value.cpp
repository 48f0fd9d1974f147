/*
 * Builds and writes JsonValue trees. The factories set the type tag and one payload field, and
 * fromQt converts a parsed Qt value recursively. set and append grow objects and arrays, and write
 * walks the tree into one string with no whitespace. A parsed number that is whole and below 9e15
 * in size becomes Integer; any other parsed number keeps its 17-digit text as Number and is
 * written unquoted. A value from fromFloat is written as a quoted two-decimal string. quote
 * escapes every character except letters, digits and a few ASCII signs.
 */
#include "traceability/json_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

JsonValue JsonValue::fromBool(bool b) {
    JsonValue v;
    v.m_type = Type::Bool;
    v.m_bool = b;
    return v;
}

JsonValue JsonValue::fromInteger(qint64 i) {
    JsonValue v;
    v.m_type = Type::Integer;
    v.m_int = i;
    return v;
}

JsonValue JsonValue::fromFloat(double d) {
    JsonValue v;
    v.m_type = Type::Float;
    v.m_float = d;
    return v;
}

JsonValue JsonValue::fromString(const QString& s) {
    JsonValue v;
    v.m_type = Type::String;
    v.m_text = s;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.m_type = Type::Object;
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.m_type = Type::Array;
    return v;
}

JsonValue JsonValue::fromQt(const QJsonValue& q) {
    switch (q.type()) {
        case QJsonValue::Bool:
            return fromBool(q.toBool());
        case QJsonValue::Double: {
            const double d = q.toDouble();
            // Whole doubles of this size are exact both as double and as qint64, so 3.0 becomes
            // Integer and is written 3, while 2.5 falls through and is written again as its text
            // 2.5.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return fromInteger(static_cast<qint64>(d));
            JsonValue v;
            v.m_type = Type::Number;
            v.m_text = QString::number(d, 'g', 17);
            return v;
        }
        case QJsonValue::String:
            return fromString(q.toString());
        case QJsonValue::Array: {
            JsonValue v = array();
            for (const QJsonValue& e : q.toArray()) v.append(fromQt(e));
            return v;
        }
        case QJsonValue::Object: {
            JsonValue v = object();
            const QJsonObject o = q.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) v.set(it.key(), fromQt(it.value()));
            return v;
        }
        default:
            // Null and Undefined, and any other type, give the default value, which is Null and is
            // written null.
            return JsonValue();
    }
}

// A linear scan: setting "Peso" after "PESO" keeps the name "PESO" in its first place and replaces
// only the value.
void JsonValue::set(const QString& name, const JsonValue& value) {
    for (Member& m : m_members) {
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) {
            m.value = value;
            return;
        }
    }
    m_members.push_back(Member{name, value});
}

void JsonValue::append(const JsonValue& value) {
    m_items.push_back(value);
}

int JsonValue::size() const {
    // Any type other than Object reports the element count, so a scalar gives 0.
    return static_cast<int>(m_type == Type::Object ? m_members.size() : m_items.size());
}

const JsonValue* JsonValue::member(const QString& name) const {
    for (const Member& m : m_members)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) return &m.value;
    return nullptr;
}

QString JsonValue::plainText() const {
    switch (m_type) {
        case Type::String:
            return m_text;
        case Type::Float:
            // Unlike write, the two-decimal text comes without quotes: 1.5 gives 1.50.
            return QString::number(m_float, 'f', 2);
        default:
            return toText();
    }
}

QString JsonValue::toText() const {
    QString out;
    write(out);
    return out;
}

void JsonValue::write(QString& out) const {
    switch (m_type) {
        case Type::Null:
            out += QLatin1String("null");
            break;
        case Type::Bool:
            out += m_bool ? QLatin1String("true") : QLatin1String("false");
            break;
        case Type::Integer:
            out += QString::number(m_int);
            break;
        case Type::Float:
            // fromFloat(1.5) is written as "1.50" with quotes, since digits and the dot pass quote
            // unchanged.
            out += quote(QString::number(m_float, 'f', 2));
            break;
        case Type::Number:
            out += m_text;
            break;
        case Type::String:
            out += quote(m_text);
            break;
        case Type::Object: {
            out += u'{';
            bool first = true;
            // Members come out in the order set first added them, with a comma before each member
            // but the first.
            for (const Member& m : m_members) {
                if (!first) out += u',';
                first = false;
                out += quote(m.name);
                out += u':';
                m.value.write(out);
            }
            out += u'}';
            break;
        }
        case Type::Array: {
            out += u'[';
            bool first = true;
            for (const JsonValue& e : m_items) {
                if (!first) out += u',';
                first = false;
                e.write(out);
            }
            out += u']';
            break;
        }
    }
}

QString JsonValue::quote(const QString& s) {
    static const QString kSafe = QStringLiteral("@!$'()*-._");
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    QChar prev;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            (u < 0x80 && kSafe.contains(c))) {
            out += c;
        } else if (u == '"' || u == '\\') {
            out += u'\\';
            out += c;
        } else if (u == '/' && prev == u'<') {
            out += QLatin1String("\\/");
        } else if (u == '\b') {
            out += QLatin1String("\\b");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\f') {
            out += QLatin1String("\\f");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else {
            out += QLatin1String("\\u");
            out += QStringLiteral("%1").arg(static_cast<uint>(u), 4, 16, QChar(u'0')).toUpper();
        }
        // prev holds the previous input character, not what was written, so the '<' check looks at
        // the source text.
        prev = c;
    }
    out += u'"';
    return out;
}
