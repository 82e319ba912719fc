// Finding a board whose address or baud rate is unknown.
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <functional>

namespace check {

// A board answers within a few character times; a scan waits this long for each
// address, so that trying them all stays within minutes.
constexpr std::chrono::milliseconds kScanResponseTimeout{50};

struct ScanResult {
    bool found = false;
    int baud = 0;
    int address = 0;
    long requests = 0;
    QString error;      // the port could not be opened: why, as the window says it
    bool echo = false;  // the line hands back what it sends: a fact of the line
};

// Asks at each baud rate of `bauds` for the address register at address 0 (a board
// answers there whatever its address), then for addresses 1 to 247 at each rate;
// stops at the first answer. `progress` hears (requests done, requests in all, baud,
// address) before each request.
// `echo`: the line is known to echo (the check's --echo).
ScanResult scanForBoard(const QString& device, const QList<int>& bauds, bool echo,
                        const std::function<void(long, long, int, int)>& progress = {});

}  // namespace check
