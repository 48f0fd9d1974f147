#pragma once

#include <QJsonValue>
#include <QString>
#include <vector>

// A JSON value written by our own rules, because the service's messages are fixed byte for
// byte: no whitespace, members in insertion order, reals as two-decimal strings, and every
// character outside a small safe set written as a \uXXXX escape.
class JsonValue {
  public:
    enum class Type { Null, Bool, Integer, Float, Number, String, Object, Array };

    JsonValue() = default;
    static JsonValue fromBool(bool b);
    static JsonValue fromInteger(qint64 i);
    static JsonValue fromFloat(double d);  // written as a string with two decimals
    static JsonValue fromString(const QString& s);
    static JsonValue object();
    static JsonValue array();
    // A parsed value written again: numbers stay numbers.
    static JsonValue fromQt(const QJsonValue& v);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    // Object member; a name already present (compared without letter case) keeps its position
    // and takes the new value.
    void set(const QString& name, const JsonValue& value);
    void append(const JsonValue& value);  // array element
    int size() const;
    const JsonValue* member(const QString& name) const;  // nullptr when absent
    // The value as plain text: a string's contents, a number in decimal, null as null.
    QString plainText() const;

    QString toText() const;
    static QString quote(const QString& s);  // a JSON string literal by the rules above

  private:
    struct Member;
    void write(QString& out) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_float = 0;
    QString m_text;  // string contents, or the text of a parsed number
    std::vector<Member> m_members;
    std::vector<JsonValue> m_items;
};

struct JsonValue::Member {
    QString name;
    JsonValue value;
};
