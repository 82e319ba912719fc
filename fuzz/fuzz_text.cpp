// Fuzz target for the parsers of typed text: integer text and hex byte text. Any input
// must end in a value or a ConversionError, never in a crash, and a good hex text must
// give exactly half its cleaned length in bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/conversion_error.h"
#include "core/hex_bytes.h"
#include "core/integer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        core::integerText(text);
    } catch (const core::ConversionError&) {
    }
    try {
        const QByteArray bytes = core::parseHexBytes(text);
        QString cleaned = text;
        cleaned.remove(QLatin1Char(' '));
        if (bytes.size() != cleaned.size() / 2) std::abort();
        // What the console shows parses back to the same bytes.
        if (core::parseHexBytes(core::formatHexBytes(bytes)) != bytes) std::abort();
    } catch (const core::ConversionError&) {
    }
    return 0;
}
