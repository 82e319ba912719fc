// The event log's line for a request the board did not carry out, which names the
// request by its function code: "Call Modbus 0x05 function failed!".
#pragma once

#include <QString>
#include <cstdint>

inline QString callFailed(std::uint8_t function) {
    return QStringLiteral("Call Modbus 0x%1 function failed!")
        .arg(QString::number(function, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}
