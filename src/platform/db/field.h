#pragma once

#include <QDateTime>
#include <QString>

#include "platform/db/value.h"

namespace db {

class DataSet;

// A column of the current record of a dataset. Reads and writes go through the dataset so that
// edits are seen by the cached-update machinery.
class Field {
  public:
    Field(DataSet* owner, int index, QString name, FieldType type, int size = 0)
        : m_owner(owner), m_index(index), m_name(std::move(name)), m_type(type), m_size(size) {}

    const QString& fieldName() const { return m_name; }
    int index() const { return m_index; }
    FieldType dataType() const { return m_type; }
    int size() const { return m_size; }
    void setDataType(FieldType t) { m_type = t; }

    Value value() const;
    Value oldValue() const;  // value before the pending edit
    bool isNull() const;
    QString asString() const;
    double asFloat() const;
    qint64 asInteger() const;
    QDateTime asDateTime() const;
    bool asBoolean() const { return asInteger() != 0; }

    void setValue(const Value& v);
    void setAsString(const QString& s) { setValue(s); }
    void setAsFloat(double d) { setValue(d); }
    void setAsInteger(qint64 i) { setValue(i); }
    void setAsDateTime(const QDateTime& d) { setValue(d); }
    void clear() { setValue(Value()); }

  private:
    DataSet* m_owner;
    int m_index;
    QString m_name;
    FieldType m_type;
    int m_size;
};

}  // namespace db
