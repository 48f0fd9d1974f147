#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace ui {

// Every message box goes through one replaceable service. The default shows Qt message boxes;
// tests install a DialogRecorder that answers from a script and records what was shown.
class Dialogs {
  public:
    enum class Kind { Information, Warning, Error, Confirmation };
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8 };
    using Buttons = int;

    virtual ~Dialogs();

    // Shows one modal message and returns the button pressed. With no buttons given, a
    // confirmation offers Yes and No, the other kinds OK.
    virtual Button show(Kind kind, const QString& caption, const QString& text,
                        Buttons buttons = 0) = 0;
    // The same with a detail under the main text (which half, which weight). A service that
    // has no place for it shows it after the text.
    virtual Button showDetailed(Kind kind, const QString& caption, const QString& text,
                                const QString& detail, Buttons buttons = 0);

    // The installed service (the Qt one unless replaced). Not owned; nullptr restores the default.
    static Dialogs& instance();
    static void install(Dialogs* dialogs);

    static void information(const QString& caption, const QString& text);
    static void warning(const QString& caption, const QString& text);
    static void error(const QString& caption, const QString& text);
    static bool confirm(const QString& caption, const QString& text);  // true on Yes
    static bool confirm(const QString& caption, const QString& text, const QString& detail);

    static Buttons defaultButtons(Kind kind);
};

// Shows QMessageBox dialogs; carriage returns in the text break lines. An error with only OK goes
// to the error presenter when one is set (the library's error window), so the station's own
// errors look like the errors the application's handler shows.
class QtDialogs : public Dialogs {
  public:
    using ErrorPresenter = void (*)(const QString& text, const QString& detail);

    Button show(Kind kind, const QString& caption, const QString& text,
                Buttons buttons = 0) override;
    Button showDetailed(Kind kind, const QString& caption, const QString& text,
                        const QString& detail, Buttons buttons = 0) override;

    // nullptr: errors are message boxes again.
    static void setErrorPresenter(ErrorPresenter presenter);
};

// Test double: installs itself for its lifetime, records each dialog and answers from a queue
// (the first button offered when the queue is empty).
class DialogRecorder : public Dialogs {
  public:
    struct Entry {
        Kind kind;
        QString caption;
        QString text;
        QString detail;
    };

    DialogRecorder();
    ~DialogRecorder() override;
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    Button show(Kind kind, const QString& caption, const QString& text,
                Buttons buttons = 0) override;
    Button showDetailed(Kind kind, const QString& caption, const QString& text,
                        const QString& detail, Buttons buttons = 0) override;

    void answer(Button b) { m_answers.append(b); }
    const QList<Entry>& entries() const { return m_entries; }
    // Runs as each dialog is shown, before it is answered: a fault injected while the operator
    // decides.
    std::function<void(const Entry&)> onShow;
    void clear() { m_entries.clear(); }

  private:
    Dialogs* m_previous = nullptr;
    QList<Entry> m_entries;
    QList<Button> m_answers;
};

}  // namespace ui
