#pragma once

#include <QString>

// How a carcass half is named to people: "Lote 2, sequência 30, banda A" on the operator's
// screen, in the technician's log and in the station's own messages alike, so one half is found
// by one text everywhere. The lot is the number the operator reads in the lists.
QString halfName(const QString& lot, qint64 sequence, const QString& half);
// half: 1 for half A, 2 for half B, as the service and the label records number them.
QString halfName(const QString& lot, qint64 sequence, int half);
// With the half's weight: "Lote 2, sequência 30, banda A: 124,5 kg".
QString halfName(const QString& lot, qint64 sequence, const QString& half, double kg);
QString halfName(const QString& lot, qint64 sequence, int half, double kg);
