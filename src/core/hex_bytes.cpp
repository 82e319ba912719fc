#include "core/hex_bytes.h"

#include "core/integer_text.h"

namespace core {

QByteArray parseHexBytes(const QString& text) {
    QString cleaned = text;
    cleaned.remove(QLatin1Char(' '));
    const qsizetype count = cleaned.size() / 2;
    QByteArray bytes(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        // Going through integer text keeps the error message the user sees for any
        // other number, e.g. "'0x,0' is not a valid integer value".
        const QString pair = QStringLiteral("0x") + cleaned.mid(2 * i, 2);
        bytes[i] = char(integerText(pair));
    }
    return bytes;
}

QString formatHexBytes(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0xF]);
        text += QLatin1Char(' ');
    }
    return text;
}

}  // namespace core
