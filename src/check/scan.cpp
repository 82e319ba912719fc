/*
 * Looks for a board by reading its address register at one rate and address after another, and
 * returns at the first answer. A link is made and set up for each rate in each pass; if that
 * fails, the scan ends with an error text instead of trying the next rate.
 */
#include "check/scan.h"

#include "boardlink/board_link.h"
#include "boardlink/ports.h"
#include "core/register_map.h"

namespace check {

ScanResult scanForBoard(const QString& device, const QList<int>& bauds, bool echo,
                        const std::function<void(long, long, int, int)>& progress) {
    ScanResult scan;
    constexpr int kLastAddress = 247;
    // The most requests a scan can need: three rates make 3 * 248 = 744.
    const long total = long(bauds.size()) * (1 + kLastAddress);
    // One pass asks address 0 only, the second every own address: a board at an unknown
    // rate is then found with one request per rate.
    for (const bool ownAddresses : {false, true}) {
        for (const int baud : bauds) {
            const auto link = boardlink::BoardLink::create(device, baud);
            if (!link) {
                scan.error = QStringLiteral("%1: cannot be used as a serial port").arg(device);
                return scan;
            }
            if (const int error = link->connect()) {
                scan.error = boardlink::openFailureReason(device, error);
                return scan;
            }
            link->setResponseTimeout(kScanResponseTimeout);
            link->setEchoExpected(echo);
            const int first = ownAddresses ? 1 : core::kBroadcastSlave;
            const int last = ownAddresses ? kLastAddress : core::kBroadcastSlave;
            for (int address = first; address <= last; ++address) {
                // Called before the request is counted, so the first call reports 0 done.
                if (progress) progress(scan.requests, total, baud, address);
                link->setSlave(address);
                int registerValue = -1;
                ++scan.requests;
                if (link->readAddressRegister(registerValue)) {
                    scan.found = true;
                    scan.echo = link->echoes();
                    scan.baud = baud;
                    // An answer at address 0 does not tell the board's own address, so it is taken
                    // from the register; in the second pass it is the address asked.
                    scan.address = address == core::kBroadcastSlave ? registerValue : address;
                    return scan;
                }
            }
        }
    }
    // Brings the progress to its end when nothing was found; a hit or an error returns without
    // this call.
    if (progress) progress(total, total, 0, 0);
    return scan;
}

}  // namespace check
