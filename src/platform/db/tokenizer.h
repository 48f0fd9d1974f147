#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace db {

// Lexical tokens of an Oracle SQL or PL/SQL text. Joining every token's text gives the input back.
struct Token {
    enum Kind {
        Space,       // blanks and line breaks
        Comment,     // -- to end of line, or /* ... */
        String,      // '...' with '' inside
        QuotedName,  // "..."
        Number,      // 12, 1.5, .5, 1e3
        Word,        // identifiers and keywords (letters, digits, _ $ #)
        Param,       // :name or :1 (text keeps the colon)
        Symbol,      // operators and punctuation: || <= >= <> != := => and single characters
    };
    Kind kind;
    QString text;
    int pos;  // offset in the input

    bool isWord(QLatin1StringView w) const {
        return kind == Word && text.compare(w, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(QLatin1StringView s) const { return kind == Symbol && text == s; }
    bool isBlank() const { return kind == Space || kind == Comment; }
    QString paramName() const { return kind == Param ? text.mid(1) : QString(); }
};

using Tokens = QList<Token>;

// Never fails: an unterminated literal or comment runs to the end of the text.
Tokens tokenize(const QString& sql);

// Distinct parameter names in order of first appearance, as written (without the colon).
// Names compare without regard to letter case.
QStringList findParams(const QString& sql);

QString joinTokens(const Tokens& tokens);

}  // namespace db
