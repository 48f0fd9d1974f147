#pragma once

#include <QList>
#include <QString>

// One label printer of the classification labels: its port (empty: not used) and the piece
// codes it prints, comma-separated (1 hindquarter, 2 flank, 3 forequarter; empty: none).
struct TLayoutEtq {
    int Layout = 0;
    QString Porta;
    QString Pecas;
    bool Dianteiro = false;
    bool Traseiro = false;
    bool PontaAgulha = false;
};

using TALayoutEtq = QList<TLayoutEtq>;
