/*
 * Holds a message's mapping entries in the order Add is called, each keyed by its dataset column
 * name. Each entry is owned through a unique_ptr, so a reference from Item stays valid when later
 * Adds grow the vector.
 */
#pragma once

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "traceability/de_dados_para_json.h"

// Ordered mapping list of a message: (column name, entry) pairs; owns its entries.
class TListaDeDadosParaJSON {
  public:
    // A repeated column name adds a new entry; nothing is merged or replaced.
    void Add(const QString& ANomeColunaDataSet, TJSONTipoCampo ATipo,
             const QString& ANomeColunaAPI) {
        m_items.emplace_back(ANomeColunaDataSet, std::make_unique<TDeDadosParaJSON>(
                                                     ANomeColunaDataSet, ATipo, ANomeColunaAPI));
    }
    int Count() const { return static_cast<int>(m_items.size()); }
    // No bounds check: i must be in 0..Count()-1.
    const QString& Key(int i) const { return m_items[static_cast<size_t>(i)].first; }
    const TDeDadosParaJSON& Item(int i) const { return *m_items[static_cast<size_t>(i)].second; }

  private:
    std::vector<std::pair<QString, std::unique_ptr<TDeDadosParaJSON>>> m_items;
};
