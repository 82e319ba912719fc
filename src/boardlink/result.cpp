/*
 * Sorts errno values into failure kinds and puts each kind into words. The meaning of the code
 * depends on the kind, so classify() and reason() must agree on it: an exception number, an errno
 * or two packed ids. StaleReply, Refused, OtherTransaction and Disconnected never come from
 * classify(); callers build those directly.
 */
#include "boardlink/result.h"

#include <modbus.h>

#include <cerrno>
#include <cstdio>

#include "boardlink/socket.h"
#include "core/modbus_words.h"

namespace boardlink {

// Expects a real error: 0 would come out as PortError, not as success.
Result classify(int error) {
    if (error == ETIMEDOUT) return {Failure::TimedOut, 0};
    if (error == EMBBADCRC) return {Failure::BadCrc, 0};
    // Both bounds are strict: MODBUS_ENOBASE + 2 gives exception 2, while the library's own errors
    // start at MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX.
    if (error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX)
        return {Failure::Exception, error - MODBUS_ENOBASE};
    if (error == EMBBADDATA || error == EMBBADEXC || error == EMBUNKEXC || error == EMBMDATA ||
        error == EMBBADSLAVE)
        return {Failure::BadReply, error};
    return {Failure::PortError, error};
}

std::string Result::reason() const {
    char text[128];
    switch (failure_) {
        case Failure::None:
            return "ok";
        case Failure::TimedOut:
            return "no reply (time-out)";
        case Failure::BadCrc:
            return "reply with a bad CRC";
        case Failure::Exception:
            std::snprintf(text, sizeof text, "exception %02X: %s", code_,
                          core::exceptionName(code_).c_str());
            return text;
        case Failure::BadReply:
            return std::string("reply does not fit the request: ") + modbus_strerror(code_);
        case Failure::StaleReply:
            return "reply to an earlier request";
        case Failure::PortError:
            return "port error: " + core::systemErrorName(code_);
        case Failure::Refused:
            return "request refused: a frame has 2 to 254 bytes before its CRC";
        case Failure::OtherTransaction:
            // Unsigned before the shift, since a reply id from 0x8000 up makes the code negative;
            // 0x00050007 reads as reply 5, request 7.
            std::snprintf(text, sizeof text,
                          "reply with transaction id %u, not the request's %u: the gateway "
                          "is out of step",
                          unsigned(code_) >> 16, unsigned(code_) & 0xFFFF);
            return text;
        case Failure::Disconnected:
            return code_ == 0 ? "the gateway closed the connection"
                              : "no connection to the gateway: " + net::errorText(code_);
    }
    return "unknown failure";
}

}  // namespace boardlink
