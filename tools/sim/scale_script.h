#pragma once

#include <QList>

// What the simulated scale weighs, reading by reading: for each carcass half the hook is empty,
// the weight rises, swings, settles and is taken off. Loops over its halves.
class ScaleScript {
  public:
    struct Reading {
        double weight = 0;
        bool stable = false;
    };

    ScaleScript() = default;
    explicit ScaleScript(QList<Reading> readings) : m_readings(std::move(readings)) {}

    // One half of the given weight: `settled` stable readings after the rise and the swing.
    static QList<Reading> half(double weight, int settled = 8);
    // Halves of the given weights, one after the other.
    static ScaleScript halves(const QList<double>& weights, int settled = 8);
    // A weight held steady (stable), for tests that want one number.
    static ScaleScript steady(double weight);

    Reading next();
    bool isEmpty() const { return m_readings.isEmpty(); }
    int size() const { return static_cast<int>(m_readings.size()); }

  private:
    QList<Reading> m_readings;
    int m_pos = 0;
};
