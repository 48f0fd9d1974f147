#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "platform/db/value.h"

struct TEtiqueta;

// The named values a label layout's query may use, built from a label request in a fixed order.
// Template layouts and field layouts are offered slightly different sets. Values that need the
// database (station, production line, logged-in company) are read only when asked for.
class LayoutParameters {
  public:
    enum class Path { Template, FieldLayout };

    struct Offer {
        QString name;
        quint8 type;  // field-type code (TTipoDados)
        std::function<db::Value()> value;
    };

    // The request must outlive the offers.
    static QList<Offer> offers(const TEtiqueta& etiqueta, Path path);
};
