// Hex byte text: how the user types a byte string ("01 0F 00 ...") and how a reply is shown.
#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Spaces (0x20) are removed wherever they stand; the rest is read in pairs, a last single
// character ignored. The first pair that is not two hex digits raises ConversionError
// quoting "0x" and the pair.
QByteArray parseHexBytes(const QString& text);

// Each byte as two upper-case hex digits followed by one space.
QString formatHexBytes(const QByteArray& bytes);

}  // namespace core
