#pragma once

#include <QByteArray>

struct TParametrizacaoPeriferico;

// How the simulated scale lays out what it sends: positional frames (start character, then a
// fixed-length body with the weight, a stability character and an end character) or Tru-Test
// answers to "{RW}" ("[12.5]" settled, "[U12.5]" unsettled, zero-padded to the frame length).
struct ScaleFrameLayout {
    int startChar = 2;     // STX
    int frameLength = 16;  // body length after the start character
    int weightPos = 4;     // 1-based within the body
    int weightLength = 6;
    int decimals = 1;
    int stabPos = 1;  // 0: no stability character
    char stableChar = 'E';
    char unstableChar = 'I';
    int endChar = 13;  // CR as the body's last character; 0: none
    bool truTest = false;

    // The layout a station's parameters describe.
    static ScaleFrameLayout fromParametros(const TParametrizacaoPeriferico& p);

    QByteArray frame(double weight, bool stable) const;          // start character + body
    QByteArray truTestAnswer(double weight, bool stable) const;  // with CR LF
    QByteArray weightField(double weight) const;
};
