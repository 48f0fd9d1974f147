#pragma once

#include <QString>
#include <QVariant>

#include "search/pesquisa_base.h"

// What the caller of the multi-select search dialog hands it; each Open consumes it and puts the
// defaults back.
struct TParametrosPesquisa {
    QString Sql;
    QVariant ResultField = 1;      // which field's value is returned
    QVariant DefaultField = 2;     // 1-based column selected at first
    QVariant DefaultOperator = 3;  // 1-based operator selected at first
    QString nomeCampoAtivo;        // upper-case name of the 1/0 active flag; empty = no filter
    pgStyle Style = pgWordSearch;  // the dialog always shows its search bar
    bool utilizaMultiplasSelecao = false;  // rows ticked through a first field SEL of 0 or 1
};
