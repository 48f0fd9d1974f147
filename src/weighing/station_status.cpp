/*
 * Builds the status strip as three elided labels, for scale, service and database, each with its
 * own level and colour, followed by a fixed identification label. set() is the single path that
 * changes a part. It skips unchanged input, restyles only on a change of level, and emits
 * changed() for the part. setScale() and setService() turn the scale link's state and the sender's
 * status into a level and text before calling set().
 */
#include "weighing/station_status.h"

#include <QHBoxLayout>

#include "platform/ui/elided_label.h"
#include "weighing/rastreabilidade_pesagem.h"

namespace {

// Text and background pairs with a contrast ratio of at least 4.5:1.
QString estilo(StationStatus::Level level) {
    // Neutral and any unlisted value fall through to the grey pair at the end.
    switch (level) {
        case StationStatus::Level::Ok:
            return QStringLiteral("color: #0B4F1C; background: #D7F2DC;");
        case StationStatus::Level::Warning:
            return QStringLiteral("color: #5C3B00; background: #FFE8A8;");
        case StationStatus::Level::Error:
            return QStringLiteral("color: #FFFFFF; background: #B00020;");
        case StationStatus::Level::Neutral:
            break;
    }
    return QStringLiteral("color: #202020; background: #ECECEC;");
}

}  // namespace

StationStatus::StationStatus(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnlStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(4);
    // Each part is stored with its object name, so one loop builds all three identical labels.
    const std::pair<Slot*, const char*> partes[] = {{&m_scale, "lblStatusBalanca"},
                                                    {&m_service, "lblStatusEcotrace"},
                                                    {&m_database, "lblStatusBanco"}};
    for (const auto& [s, nome] : partes) {
        s->label = new ui::ElidedLabel(this);
        s->label->setObjectName(QLatin1String(nome));
        s->label->setContentsMargins(6, 2, 6, 2);
        s->label->setStyleSheet(QStringLiteral("font-weight: bold; ") + estilo(Level::Neutral));
        // A stretch of 1 shares the free width equally among the three parts. The identification
        // label takes stretch 0 and keeps its natural size.
        row->addWidget(s->label, 1);
    }
    m_identification = new QLabel(this);
    m_identification->setObjectName(QStringLiteral("lblIdentificacao"));
    m_identification->setContentsMargins(6, 2, 6, 2);
    m_identification->setStyleSheet(estilo(Level::Neutral));
    row->addWidget(m_identification, 0);
}

void StationStatus::setIdentification(const QString& version, const QString& sha256,
                                      qint64 events) {
    // A negative count shows as "?".
    const QString contador = events < 0 ? QStringLiteral("?") : QString::number(events);
    // Only the first 8 hex digits of the checksum show; the tooltip carries all 64.
    m_identification->setText(
        QStringLiteral("Software %1 · %2 · eventos %3").arg(version, sha256.left(8), contador));
    m_identification->setToolTip(
        QStringLiteral("libpesagemabate.so %1, SHA-256 %2; contador de eventos de parâmetros: %3")
            .arg(version, sha256, contador));
}

QString StationStatus::identification() const {
    return m_identification->text();
}

StationStatus::Slot& StationStatus::slot(Part part) {
    // The non-const overload reuses the const lookup and casts the constness away, so the mapping
    // lives in one place.
    return const_cast<Slot&>(std::as_const(*this).slot(part));
}

const StationStatus::Slot& StationStatus::slot(Part part) const {
    switch (part) {
        case Part::Scale:
            return m_scale;
        case Part::Service:
            return m_service;
        case Part::Database:
            // Database, and any other value, maps to m_database.
            break;
    }
    return m_database;
}

void StationStatus::set(Part part, Level level, const QString& text) {
    Slot& s = slot(part);
    // Same level and same full text: nothing is redrawn and changed() is not emitted.
    if (s.level == level && s.label->fullText() == text) return;
    // The stylesheet is rebuilt only when the colour changes; text alone does not restyle.
    if (s.level != level)
        s.label->setStyleSheet(QStringLiteral("font-weight: bold; ") + estilo(level));
    s.level = level;
    s.label->setFullText(text);
    emit changed(part);
}

QString StationStatus::text(Part part) const {
    return slot(part).label->fullText();
}

StationStatus::Level StationStatus::level(Part part) const {
    return slot(part).level;
}

void StationStatus::setScale(ScaleLink::State state, const QString& text) {
    // Stopped keeps the neutral grey.
    Level nivel = Level::Neutral;
    switch (state) {
        case ScaleLink::State::Receiving:
            nivel = Level::Ok;
            break;
        case ScaleLink::State::Connecting:
        case ScaleLink::State::Silent:
            nivel = Level::Warning;
            break;
        case ScaleLink::State::Lost:
            nivel = Level::Error;
            break;
        case ScaleLink::State::Stopped:
            break;
    }
    set(Part::Scale, nivel, text);
}

void StationStatus::setService(const ecotrace::OutboxSender::Status& st) {
    // Before the sender knows its backlog and while nothing has failed, the service part keeps
    // what it had.
    if (!st.known && !st.failing) return;
    // A failure wins over entries set aside. With no failure and setAside 2 the part is amber;
    // with setAside 0 it is green.
    const Level nivel = st.failing               ? Level::Error
                        : st.counts.setAside > 0 ? Level::Warning
                                                 : Level::Ok;
    set(Part::Service, nivel,
        TRastreabilidadePesagem::TextoEstadoEnvio(st.counts.weights, st.counts.cancellations,
                                                  st.counts.setAside, st.counts.lastAccepted,
                                                  st.lastFailure));
}
