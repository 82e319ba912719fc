// Hex byte text: any text ends in bytes or a ConversionError naming the first bad pair;
// the bytes agree with a pair-by-pair reading through std::from_chars, and what the
// console shows parses back to the same bytes.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/conversion_error.h"
#include "core/hex_bytes.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// One pair of characters as a byte, or nothing when it is not two hex digits.
std::optional<std::uint8_t> pairValue(QChar high, QChar low) {
    char digits[2];
    for (int i = 0; i < 2; ++i) {
        const char16_t u = (i == 0 ? high : low).unicode();
        digits[i] = u < 0x7F ? char(u) : 'g';
    }
    std::uint8_t value = 0;
    const auto r = std::from_chars(digits, digits + 2, value, 16);
    if (r.ec != std::errc() || r.ptr != digits + 2) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString cleaned;
    for (const QChar c : text)
        if (c != QLatin1Char(' ')) cleaned += c;

    QByteArray expected;
    QString badPair;
    for (qsizetype i = 0; i + 1 < cleaned.size(); i += 2) {
        const auto value = pairValue(cleaned[i], cleaned[i + 1]);
        if (!value) {
            badPair = cleaned.mid(i, 2);
            break;
        }
        expected += char(*value);
    }

    try {
        const QByteArray bytes = core::parseHexBytes(text);
        check(badPair.isNull());
        check(bytes == expected);
        const QString shown = core::formatHexBytes(bytes);
        check(shown.size() == 3 * bytes.size());
        check(core::parseHexBytes(shown) == bytes);
        // Shown as typed, upper case, one space after each byte; a last single character dropped.
        QString typed;
        for (qsizetype i = 0; i + 1 < cleaned.size(); i += 2)
            typed += cleaned.mid(i, 2).toUpper() + QLatin1Char(' ');
        check(shown == typed);
    } catch (const core::ConversionError& e) {
        check(!badPair.isNull());
        check(e.message() == QStringLiteral("'0x%1' is not a valid integer value").arg(badPair));
    }
    return 0;
}
