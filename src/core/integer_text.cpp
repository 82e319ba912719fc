/*
 * Turns text into a signed 32-bit integer in one pass. The prefix after any leading spaces chooses
 * hexadecimal or decimal, and a loop then takes digits up to the end of the text, so a trailing
 * space is refused too. parseIntegerText gives an empty result for bad text, which integerText
 * turns into an exception.
 */
#include "core/integer_text.h"

#include "core/conversion_error.h"

namespace core {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> parseIntegerText(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) ++i;

    bool hex = false;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') ||
                  text[i] == QLatin1Char('X'))) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }

    if (hex) {
        if (i == n) return std::nullopt;
        std::uint32_t value = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) return std::nullopt;
            // Counting starts at the first nonzero digit, so 0x000000001 is read as 1 while
            // 0x100000000 is refused at its ninth digit.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return std::nullopt;
            value = (value << 4) | std::uint32_t(d);
        }
        // The top bit becomes the sign: FFFFFFFF gives -1.
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n) return std::nullopt;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9') return std::nullopt;
        value = value * 10 + (u - '0');
        // Lets 2147483648 through because it is valid after a minus; the test after the loop
        // refuses it without one. Checking at each digit also keeps long text from overflowing 64
        // bits.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t integerText(const QString& text) {
    if (auto value = parseIntegerText(text)) return *value;
    throw ConversionError::notAnInteger(text);
}

}  // namespace core
