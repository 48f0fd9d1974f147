#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "labels/parametros_etiqueta.h"

// Ordered list of label parameters; owns its entries. A name may be added twice: lookups find
// the first.
class TParametrosEtiquetaList {
  public:
    TParametrosEtiquetaList() = default;
    TParametrosEtiquetaList(const TParametrosEtiquetaList&) = delete;
    TParametrosEtiquetaList& operator=(const TParametrosEtiquetaList&) = delete;

    // Takes ownership of the entry and returns its index.
    int Add(PParametrosEtiqueta entry);
    int Add(const QString& nome, quint8 tipoDados, const db::Value& valor);

    int Count() const { return static_cast<int>(m_items.size()); }
    PParametrosEtiqueta Get(int index) const {
        return m_items.at(static_cast<size_t>(index)).get();
    }
    PParametrosEtiqueta Items(int index) const { return Get(index); }
    // The first entry whose name equals paramName without regard to letter case, or nullptr.
    PParametrosEtiqueta GetParam(const QString& paramName) const;
    PParametrosEtiqueta Params(const QString& paramName) const { return GetParam(paramName); }

  private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> m_items;
};
