// Integer text: any text ends in a value or a ConversionError, and both agree with a
// second reading of the rules built on std::from_chars.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversion_error.h"
#include "core/integer_text.h"

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The rules once more, on other machinery: strip, pick the base, let from_chars read
// the digits, then apply the range.
std::optional<std::int32_t> expected(const QString& text) {
    std::string s;
    for (const QChar c : text) {
        if (c.unicode() > 0x7E) return std::nullopt;  // nothing outside ASCII belongs to an integer
        s += char(c.unicode());
    }
    std::string_view rest(s);
    const std::size_t first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(first);

    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (!startsWith(rest, prefix)) continue;
        rest.remove_prefix(prefix.size());
        if (rest.empty()) return std::nullopt;
        const std::size_t significant = rest.find_first_not_of('0');
        if (significant == std::string_view::npos) return 0;
        const std::string_view digits = rest.substr(significant);
        if (digits.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
        std::int32_t asSigned;
        std::memcpy(&asSigned, &value, sizeof value);
        return asSigned;
    }

    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // from_chars reads a sign of its own into a signed type: unsigned takes digits only.
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
    if (rest.empty() || r.ec != std::errc() || r.ptr != rest.data() + rest.size())
        return std::nullopt;
    if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<std::int32_t> value = core::parseIntegerText(text);
    check(value == expected(text));
    try {
        check(core::integerText(text) == *value);
    } catch (const core::ConversionError& e) {
        check(!value);
        check(e.message() == QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    if (value) {
        // What the program writes back into a field reads as the same number.
        check(core::parseIntegerText(QString::number(*value)) == value);
        check(core::parseIntegerText(QStringLiteral("$") +
                                     QString::number(std::uint32_t(*value), 16)) == value);
    }
    return 0;
}
