#include "platform/format_settings.h"

#include <QLocale>
#include <charconv>
#include <string>

namespace {
struct Settings {
    QChar decimal;
    QChar thousand;
    // A fixed default, not taken from the locale.
    QString shortDate = QStringLiteral("dd/mm/yyyy");
    Settings() {
        const QLocale sys = QLocale::system();
        const QString d = sys.decimalPoint();
        const QString g = sys.groupSeparator();
        // A separator that is not exactly one character falls back to '.' for decimals and ',' for
        // thousands.
        decimal = d.size() == 1 ? d.at(0) : QChar(u'.');
        thousand = g.size() == 1 ? g.at(0) : QChar(u',');
    }
};

Settings& settings() {
    static Settings s;
    return s;
}

// ASCII digits only; other Unicode digits end the number.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
}  // namespace

QChar FormatSettings::decimalSeparator() {
    return settings().decimal;
}
void FormatSettings::setDecimalSeparator(QChar c) {
    settings().decimal = c;
}
QChar FormatSettings::thousandSeparator() {
    return settings().thousand;
}
void FormatSettings::setThousandSeparator(QChar c) {
    settings().thousand = c;
}
QString FormatSettings::shortDateFormat() {
    return settings().shortDate;
}
void FormatSettings::setShortDateFormat(const QString& format) {
    settings().shortDate = format;
}

bool FormatSettings::toDouble(const QString& text, double* value) {
    return toDouble(text, decimalSeparator(), value);
}

// Example: " -1,5e3 " with separator ',' is rebuilt as "-1.5e3" and yields -1500.
bool FormatSettings::toDouble(const QString& text, QChar sep, double* value) {
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text.at(i) == u' ') ++i;
    while (end > i && text.at(end - 1) == u' ') --end;
    // Rebuilt in a fixed form for from_chars (locale-independent), after checking the shape.
    std::string c;
    c.reserve(static_cast<size_t>(end - i) + 1);
    // A leading '+' is accepted but dropped, because from_chars rejects it.
    if (i < end && (text.at(i) == u'+' || text.at(i) == u'-')) {
        if (text.at(i) == u'-') c.push_back('-');
        ++i;
    }
    int digits = 0;
    bool sepSeen = false;
    for (; i < end; ++i) {
        const QChar ch = text.at(i);
        if (isDigit(ch)) {
            c.push_back(static_cast<char>(ch.unicode()));
            ++digits;
        } else if (ch == sep && !sepSeen) {
            c.push_back('.');
            sepSeen = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < end && (text.at(i) == u'e' || text.at(i) == u'E')) {
        c.push_back('e');
        ++i;
        if (i < end && (text.at(i) == u'+' || text.at(i) == u'-'))
            c.push_back(text.at(i++) == u'-' ? '-' : '+');
        int expDigits = 0;
        for (; i < end && isDigit(text.at(i)); ++i, ++expDigits)
            c.push_back(static_cast<char>(text.at(i).unicode()));
        // "1e" and "1e+" fail: an exponent needs at least one digit.
        if (expDigits == 0) return false;
    }
    if (i != end) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
    // Values out of double range come back as an error and return false.
    if (ec != std::errc() || ptr != c.data() + c.size()) return false;
    // A null value pointer only checks whether the text is a valid number.
    if (value) *value = v;
    return true;
}
