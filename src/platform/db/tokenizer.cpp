/*
 * Splits SQL text into tokens in one left-to-right scan: the character at the current position
 * picks a branch, and that branch consumes up to the end of its token. Each branch advances at
 * least one character and tokens follow each other with no gap, so joinTokens over the result
 * returns the input unchanged. findParams reads the Param tokens of that result, and joinTokens
 * puts edited token lists back together.
 */
#include "platform/db/tokenizer.h"

namespace db {

namespace {

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

}  // namespace

Tokens tokenize(const QString& sql) {
    Tokens out;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    // The token's text is the input span from start up to end, and start is kept as its position.
    auto push = [&](Token::Kind k, int start, int end) {
        out.append(Token{k, sql.mid(start, end - start), start});
    };
    while (i < n) {
        const int start = i;
        const QChar c = sql[i];
        if (c.isSpace()) {
            while (i < n && sql[i].isSpace()) ++i;
            push(Token::Space, start, i);
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n') ++i;
            push(Token::Comment, start, i);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : static_cast<int>(end) + 2;
            push(Token::Comment, start, i);
        } else if (c == u'\'' || c == u'"') {
            ++i;
            while (i < n) {
                // A doubled quote character is an escaped quote and does not end the token, so
                // 'it''s' is one String; with no closing quote the token runs to the end.
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == u'\'' ? Token::String : Token::QuotedName, start, i);
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit() &&
                                   !(i > 0 && sql[i - 1] == u'.'))) {  // 1..10 is a range
            while (i < n && sql[i].isDigit()) ++i;
            // A dot followed by another dot is not a decimal point. For "1..10" this gives Number
            // "1", Symbol ".", Symbol "." (the rule above rejects a digit after a dot after a dot)
            // and Number "10".
            if (i < n && sql[i] == u'.' && !(i + 1 < n && sql[i + 1] == u'.')) {
                ++i;
                while (i < n && sql[i].isDigit()) ++i;
            }
            // An exponent is taken only when digits follow the optional sign, so "1e" gives Number
            // "1" and then Word "e".
            if (i < n && (sql[i] == u'e' || sql[i] == u'E')) {
                int j = i + 1;
                if (j < n && (sql[j] == u'+' || sql[j] == u'-')) ++j;
                if (j < n && sql[j].isDigit()) {
                    i = j;
                    while (i < n && sql[i].isDigit()) ++i;
                }
            }
            push(Token::Number, start, i);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i])) ++i;
            push(Token::Word, start, i);
        } else if (c == u':' && i + 1 < n &&
                   (isWordChar(sql[i + 1]) && sql[i + 1] != u'$' && sql[i + 1] != u'#')) {
            // The colon stays in the text and paramName strips it; a digit may follow the colon,
            // so ":1" is a Param, while ":=" falls through to Symbol.
            ++i;
            while (i < n && isWordChar(sql[i])) ++i;
            push(Token::Param, start, i);
        } else {
            // Two-character operators are tried first; anything else, including a lone colon or an
            // unknown character, becomes a one-character Symbol.
            static const char* const kPairs[] = {"||", "<=", ">=", "<>", "!=", ":=", "=>", "**"};
            int len = 1;
            if (i + 1 < n) {
                const QString two = sql.mid(i, 2);
                for (const char* p : kPairs) {
                    if (two == QLatin1StringView(p)) {
                        len = 2;
                        break;
                    }
                }
            }
            i += len;
            push(Token::Symbol, start, i);
        }
    }
    return out;
}

QStringList findParams(const QString& sql) {
    QStringList names;
    for (const Token& t : tokenize(sql)) {
        if (t.kind != Token::Param) continue;
        const QString name = t.paramName();
        // The first spelling met is kept, so ":Id ... :ID" gives just "Id".
        if (!names.contains(name, Qt::CaseInsensitive)) names.append(name);
    }
    return names;
}

QString joinTokens(const Tokens& tokens) {
    QString s;
    for (const Token& t : tokens) s += t.text;
    return s;
}

}  // namespace db
