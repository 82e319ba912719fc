// The event log's line for a request the board did not carry out, which names the
// request by its function code, as its result carries it: "Call Modbus 0x05 function
// failed!".
#pragma once

#include <QCoreApplication>
#include <QString>

#include "boardlink/result.h"

inline QString callFailed(const boardlink::Result& result) {
    return QCoreApplication::translate("TForm1", "Call Modbus 0x%1 function failed!")
        .arg(QString::number(result.function(), 16).toUpper().rightJustified(2, QLatin1Char('0')));
}
