#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

#include "scale/scale_link.h"
#include "traceability/outbox.h"

namespace ui {
class ElidedLabel;
}

// The status strip under the window's header: what the operator must always see of the scale,
// the EcoTrace service and the plant database. Each part is one elided line with its whole text
// in the tooltip, so no message can resize the window. It only shows; the classes that watch the
// scale, the sender and the database tell it what to show.
class StationStatus : public QFrame {
    Q_OBJECT
  public:
    enum class Part { Scale, Service, Database };
    enum class Level { Neutral, Ok, Warning, Error };

    explicit StationStatus(QWidget* parent = nullptr);

    void set(Part part, Level level, const QString& text);
    // The scale connection's state and text, at the level its state calls for.
    void setScale(ScaleLink::State state, const QString& text);
    // The EcoTrace backlog: failing in red, entries set aside in amber, else green; nothing
    // until the sender has something to say.
    void setService(const ecotrace::OutboxSender::Status& status);
    QString text(Part part) const;
    Level level(Part part) const;

    // The software's identification and the parameter event counter, at the strip's end, as a
    // weighing instrument shows them ("Software 0.1.0 · 1a2b3c4d · eventos 3"); the whole
    // checksum in the tooltip. A negative count: the event log cannot be read.
    void setIdentification(const QString& version, const QString& sha256, qint64 events);
    QString identification() const;

  signals:
    void changed(StationStatus::Part part);

  private:
    struct Slot {
        ui::ElidedLabel* label = nullptr;
        Level level = Level::Neutral;
    };
    Slot& slot(Part part);
    const Slot& slot(Part part) const;

    Slot m_scale, m_service, m_database;
    QLabel* m_identification = nullptr;  // short and fixed: never elided
};
