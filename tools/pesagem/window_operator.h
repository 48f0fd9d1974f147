#pragma once

#include <QString>

class QWidget;

// What an operator does to the weighing window, for the verbs that play one (the demo's
// scripted shift, the unattended station): find the window, answer the open message box,
// press a button. Called from timers on the UI thread.
class WindowOperator {
  public:
    // The visible weighing window, or nullptr.
    static QWidget* weighingWindow();
    // Answers the open message box or error window, Yes to a confirmation and OK to anything
    // else, and gives its text; a null string when neither is open.
    static QString answerDialog();
    // Closes the library's error window (every error the operator is shown, the station's own
    // among them) and gives its text; a null string when it is not open.
    static QString answerErrorWindow();
    // Presses the window's button of that object name from the event loop, not from inside the
    // caller: a click may open a modal dialog that the caller's next tick must be free to
    // answer. False when the window or the button is not there.
    static bool clickLater(const char* buttonName);
    // The caption of the window's button of that object name; null when there is none.
    static QString buttonText(const char* buttonName);
};
