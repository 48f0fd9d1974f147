#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "platform/db/value.h"

struct TEtiqueta;
namespace db {
class Database;
}

// The named values a label layout's query may use, built from a label request in a fixed order.
// Template layouts and field layouts are offered slightly different sets. Values that need the
// database (station, production line, logged-in company) are read on the session given, only
// when asked for.
class LayoutParameters {
  public:
    enum class Path { Template, FieldLayout };

    struct Offer {
        QString name;
        quint8 type;  // field-type code (TTipoDados)
        std::function<db::Value()> value;
    };

    // The session and the request must outlive the offers.
    static QList<Offer> offers(db::Database& base, const TEtiqueta& etiqueta, Path path);
};
