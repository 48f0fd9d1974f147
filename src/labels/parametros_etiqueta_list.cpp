/*
 * Holds parameters in insertion order, owning each through unique_ptr; Add returns the new index,
 * and GetParam scans linearly, case-insensitively, returning the first match.
 */
#include "labels/parametros_etiqueta_list.h"

int TParametrosEtiquetaList::Add(PParametrosEtiqueta entry) {
    m_items.emplace_back(entry);
    return Count() - 1;
}

int TParametrosEtiquetaList::Add(const QString& nome, quint8 tipoDados, const db::Value& valor) {
    return Add(new TParametrosEtiqueta{nome, valor, tipoDados});
}

PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString& paramName) const {
    for (const auto& p : m_items)
        if (p->nome.compare(paramName, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}
