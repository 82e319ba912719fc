// Integer text: the one conversion from a control's text to a signed 32-bit integer.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace core {

// Leading spaces (0x20 only) are skipped and nothing may follow the number.
// Decimal: optional sign, digits, within the 32-bit signed range.
// Hexadecimal: "$", "x", "X", "0x" or "0X", then up to eight significant digits
// (leading zeros do not count), no sign, the 32 bits read as a signed value.
std::optional<std::int32_t> parseIntegerText(const QString& text);

// As parseIntegerText, but raises ConversionError naming the whole text.
std::int32_t integerText(const QString& text);

}  // namespace core
