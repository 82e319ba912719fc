#include "monitor/frame_text.h"

#include <cstdio>

#include "core/crc16.h"
#include "core/register_map.h"

namespace monitor {

namespace {

int word(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

std::string hex2(int v) {
    char s[8];
    std::snprintf(s, sizeof s, "%02X", v & 0xFF);
    return s;
}

std::string hex4(int v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

std::string range(int first, int count) {
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

std::string functionName(int fc) {
    switch (fc) {
        case 0x01:
            return "read coils";
        case 0x02:
            return "read discrete inputs";
        case 0x03:
            return "read holding registers";
        case 0x04:
            return "read input registers";
        case 0x05:
            return "write coil";
        case 0x06:
            return "write register";
        case 0x07:
            return "read exception status";
        case 0x08:
            return "diagnostics";
        case 0x0B:
            return "get comm event counter";
        case 0x0C:
            return "get comm event log";
        case 0x0F:
            return "write coils";
        case 0x10:
            return "write registers";
        case 0x11:
            return "report server id";
        case 0x14:
            return "read file record";
        case 0x15:
            return "write file record";
        case 0x16:
            return "mask write register";
        case 0x17:
            return "read/write registers";
        case 0x18:
            return "read FIFO queue";
        case 0x2B:
            return "encapsulated interface transport";
        default:
            return {};
    }
}

bool handledFunction(int fc) { return (fc >= 0x01 && fc <= 0x06) || fc == 0x0F || fc == 0x10; }

// The board's own name for a holding register, empty for one it does not use.
std::string registerName(int reg) {
    if (reg == core::kAddressRegister) return "address";
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        if (reg == core::channelRegister(relay)) return "relay " + std::to_string(relay) + " mode";
        if (reg == core::channelRegister(relay) + 1)
            return "relay " + std::to_string(relay) + " time";
    }
    return {};
}

std::string modeText(int mode) {
    if (mode == core::kModeTimedClose) return "on for the time";
    if (mode == core::kModeTimedDisconnect) return "off for the time";
    return "mode " + std::to_string(mode);
}

std::string secondsText(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// A register value as the board reads it: the mode code or time of a channel, the address.
std::string registerValue(int reg, int value) {
    const std::string name = registerName(reg);
    if (name.empty()) return "register " + std::to_string(reg) + " = " + std::to_string(value);
    std::string text =
        "register " + std::to_string(reg) + " = " + std::to_string(value) + " (" + name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, " mode") == 0)
        text += ": " + modeText(value);
    else if (name.size() > 5 && name.compare(name.size() - 5, 5, " time") == 0)
        text += ": " + secondsText(value);
    return text + ")";
}

// "relays 1-8", "inputs 3" for a range of coils or discrete inputs; empty past the board's eight.
std::string channelsOf(const char* what, int first, int count) {
    if (first < 0 || count < 1 || first + count > core::kChannelCount) return {};
    if (count == 1) return std::string(what) + " " + std::to_string(first + 1);
    return std::string(what) + "s " + std::to_string(first + 1) + "-" +
           std::to_string(first + count);
}

std::string bitRangeText(int fc, int first, int count) {
    std::string text = functionName(fc) + " " + range(first, count);
    const std::string channels = channelsOf(fc == 0x02 ? "input" : "relay", first, count);
    if (!channels.empty())
        text += " (" + channels + ")";
    else if (first + count > core::kChannelCount)
        text += " (beyond the board's eight)";
    return text;
}

std::string registerRangeText(int fc, int first, int count) {
    std::string text = functionName(fc) + " " + range(first, count);
    if (fc == 0x03 && count == 1 && !registerName(first).empty())
        text += " (" + registerName(first) + ")";
    return text;
}

// "1,3 on" for the set bits among `count` bits from `data`, numbered from `firstNumber`.
std::string setBits(const Bytes& b, std::size_t data, int count, int firstNumber) {
    std::string on;
    for (int i = 0; i < count; ++i) {
        if ((b[data + i / 8] >> (i % 8)) & 1)
            on += (on.empty() ? "" : ",") + std::to_string(firstNumber + i);
    }
    return on.empty() ? "none on" : on + " on";
}

// The words for a request without its CRC check; `b` is the whole frame.
std::string requestBody(const Bytes& b, std::string& fault) {
    const int fc = b[1];
    const std::size_t n = b.size();
    if (!handledFunction(fc)) {
        const std::string name = functionName(fc);
        if (name.empty())
            return "unknown function " + hex2(fc) +
                   (fc & 0x80 ? " (an exception code from a master?)" : "");
        return name + " (function " + hex2(fc) + ", not used by this board)";
    }
    const int expected = requestLength(b);
    if (expected <= 0 || static_cast<int>(n) != expected) {
        fault = "length " + std::to_string(n) + " does not fit " + functionName(fc) +
                (expected > 0 ? " (" + std::to_string(expected) + " bytes)" : "");
        return functionName(fc);
    }
    const int addr = word(b, 2), second = word(b, 4);
    if (second == 0 && fc != 0x05 && fc != 0x06) {
        fault = "a count of 0";
        return functionName(fc) + " from " + std::to_string(addr);
    }
    switch (fc) {
        case 0x01:
        case 0x02:
            return bitRangeText(fc, addr, second);
        case 0x03:
        case 0x04:
            return registerRangeText(fc, addr, second);
        case 0x05: {
            std::string text = "write coil " + std::to_string(addr) + " = ";
            if (second == 0xFF00)
                text += "ON";
            else if (second == 0x0000)
                text += "OFF";
            else {
                text += hex4(second);
                fault = "value " + hex4(second) + " is neither ON (FF00) nor OFF (0000)";
            }
            const std::string relay = channelsOf("relay", addr, 1);
            return relay.empty() ? text : text + " (" + relay + ")";
        }
        case 0x06:
            return "write " + registerValue(addr, second);
        case 0x0F: {
            const int byteCount = b[6];
            if (byteCount * 8 < second) {
                fault = "byte count " + std::to_string(byteCount) + " is short for " +
                        std::to_string(second) + " coils";
                return "write coils " + range(addr, second);
            }
            std::string text = "write coils " + range(addr, second) + " = ";
            for (int i = 0; i < second; ++i) text += (b[7 + i / 8] >> (i % 8)) & 1 ? '1' : '0';
            if (!channelsOf("relay", addr, second).empty())
                text += " (relays " + setBits(b, 7, second, addr + 1) + ")";
            return text;
        }
        case 0x10: {
            const int byteCount = b[6];
            if (byteCount != 2 * second) {
                fault = "byte count " + std::to_string(byteCount) + " does not fit " +
                        std::to_string(second) + " registers";
                return "write registers " + range(addr, second);
            }
            std::string text = "write registers " + range(addr, second) + " =";
            for (int i = 0; i < second; ++i)
                text += (i ? ", " : " ") + std::to_string(word(b, 7 + 2 * i));
            // A channel's mode and time written together start its timed switch.
            for (int relay = 1; relay <= core::kChannelCount; ++relay) {
                const int mode = core::channelRegister(relay);
                if (mode >= addr && mode + 1 < addr + second)
                    text += " (relay " + std::to_string(relay) + ": " +
                            modeText(word(b, 7 + 2 * (mode - addr))) + ", " +
                            secondsText(word(b, 7 + 2 * (mode + 1 - addr))) + ")";
            }
            if (second == 1 && !registerName(addr).empty()) text += " (" + registerName(addr) + ")";
            return text;
        }
    }
    return {};
}

std::string replyBody(const Bytes& b, const Bytes* request, std::string& fault, bool& exception) {
    const int fc = b[1];
    const std::size_t n = b.size();
    if (fc & 0x80) {
        exception = true;
        if (n != 5) {
            fault = "length " + std::to_string(n) + " does not fit an exception reply (5 bytes)";
            return "exception to function " + hex2(fc & 0x7F);
        }
        return "exception " + hex2(b[2]) + ": " + exceptionName(b[2]);
    }
    if (!handledFunction(fc)) {
        const std::string name = functionName(fc);
        return "reply to " + (name.empty() ? "unknown function " + hex2(fc)
                                           : name + " (function " + hex2(fc) + ")");
    }
    const int expected = replyLength(b);
    if (expected <= 0 || static_cast<int>(n) != expected) {
        fault = "length " + std::to_string(n) + " does not fit a reply to " + functionName(fc) +
                (expected > 0 ? " (" + std::to_string(expected) + " bytes)" : "");
        return "reply to " + functionName(fc);
    }
    // What the request asked for, when there is a matching request to ask.
    const bool matched = request && request->size() >= 6 && (*request)[1] == fc;
    const int askedAddr = matched ? word(*request, 2) : -1;
    const int askedCount = matched ? word(*request, 4) : -1;
    switch (fc) {
        case 0x01:
        case 0x02: {
            const int byteCount = b[2];
            const char* what = fc == 0x01 ? "relays" : "inputs";
            if (!matched)
                return std::string("reply: ") + (fc == 0x01 ? "coil" : "input") + " bits " +
                       hexText(Bytes(b.begin() + 3, b.end() - 2));
            if (byteCount != (askedCount + 7) / 8)
                fault = "byte count " + std::to_string(byteCount) + " does not fit " +
                        std::to_string(askedCount) + " bits";
            const int count = std::min(askedCount, byteCount * 8);
            if (!channelsOf(what, askedAddr, askedCount).empty())
                return std::string("reply: ") + what + " " + setBits(b, 3, count, askedAddr + 1);
            return std::string("reply: ") + (fc == 0x01 ? "coils " : "discrete inputs ") +
                   setBits(b, 3, count, askedAddr);
        }
        case 0x03:
        case 0x04: {
            const int count = b[2] / 2;
            if (matched && b[2] != 2 * askedCount)
                fault = "byte count " + std::to_string(b[2]) + " does not fit " +
                        std::to_string(askedCount) + " registers";
            if (!matched || count < 1) {
                std::string text = "reply: register values";
                for (int i = 0; i < count; ++i)
                    text += (i ? ", " : " ") + std::to_string(word(b, 3 + 2 * i));
                return text;
            }
            if (count == 1)
                return "reply: " + (fc == 0x03 ? registerValue(askedAddr, word(b, 3))
                                               : "input register " + std::to_string(askedAddr) +
                                                     " = " + std::to_string(word(b, 3)));
            std::string text = "reply: registers " + range(askedAddr, count) + " =";
            for (int i = 0; i < count; ++i)
                text += (i ? ", " : " ") + std::to_string(word(b, 3 + 2 * i));
            return text;
        }
        case 0x05:
        case 0x06:
            if (request && *request != b && request->size() == b.size())
                fault = "the echo differs from the request";
            return "reply: done, " + std::string(fc == 0x05 ? "coil " : "register ") +
                   std::to_string(word(b, 2)) + " = " +
                   (fc == 0x05 ? (word(b, 4) == 0xFF00 ? "ON"
                                  : word(b, 4) == 0    ? "OFF"
                                                       : hex4(word(b, 4)))
                               : std::to_string(word(b, 4)));
        default:  // 0x0F, 0x10
            if (matched && (word(b, 2) != askedAddr || word(b, 4) != askedCount))
                fault = "the reply names other " + std::string(fc == 0x0F ? "coils" : "registers") +
                        " than the request";
            return "reply: done, " + std::string(fc == 0x0F ? "coils " : "registers ") +
                   range(word(b, 2), word(b, 4));
    }
}

Meaning finish(Meaning m, const Bytes& frame, std::string body, const std::string& fault) {
    std::string prefix = "slave " + std::to_string(frame[0]) + ": ";
    if (m.crc == CrcState::Bad) {
        const std::uint16_t crc =
            core::Crc16(frame.data(), static_cast<std::uint16_t>(frame.size() - 2));
        m.broken = true;
        m.text = "CRC wrong (should be " + hex2(crc >> 8) + " " + hex2(crc) + "); reads as " +
                 prefix + body;
        return m;
    }
    if (!fault.empty()) {
        m.broken = true;
        m.text = fault + "; " + prefix + body;
        return m;
    }
    m.text = prefix + body;
    return m;
}

Meaning tooShort(const Bytes& frame) {
    Meaning m;
    m.broken = true;
    m.text = frame.empty() ? "empty frame"
                           : "too short for a frame (" + std::to_string(frame.size()) + " byte" +
                                 (frame.size() == 1 ? ")" : "s)");
    return m;
}

}  // namespace

CrcState crcState(const Bytes& frame) {
    if (frame.size() < 4) return CrcState::Missing;
    const std::uint16_t crc =
        core::Crc16(frame.data(), static_cast<std::uint16_t>(frame.size() - 2));
    const bool ok =
        frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
    return ok ? CrcState::Ok : CrcState::Bad;
}

bool crcOk(const Bytes& frame) { return crcState(frame) == CrcState::Ok; }

int requestLength(const Bytes& b) {
    if (b.size() < 2) return 0;
    switch (b[1]) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
            return 8;
        case 0x0F:
        case 0x10:
            return b.size() < 7 ? 0 : 9 + b[6];
        default:
            return -1;
    }
}

int replyLength(const Bytes& b) {
    if (b.size() < 2) return 0;
    if (b[1] & 0x80) return 5;
    switch (b[1]) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
            return b.size() < 3 ? 0 : 5 + b[2];
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
            return 8;
        default:
            return -1;
    }
}

Meaning describeRequest(const Bytes& frame) {
    if (frame.size() < 4) return tooShort(frame);
    Meaning m;
    m.crc = crcState(frame);
    std::string fault;
    std::string body = requestBody(frame, fault);
    return finish(m, frame, std::move(body), fault);
}

Meaning describeReply(const Bytes& frame, const Bytes* request) {
    if (frame.size() < 4) return tooShort(frame);
    Meaning m;
    m.crc = crcState(frame);
    std::string fault;
    std::string body = replyBody(frame, request, fault, m.exception);
    if (fault.empty() && request && request->size() >= 2 && m.crc == CrcState::Ok) {
        if (frame[0] != (*request)[0])
            fault = "slave " + std::to_string(frame[0]) + " answers a request to slave " +
                    std::to_string((*request)[0]);
        else if ((frame[1] & 0x7F) != (*request)[1])
            fault = "function " + hex2(frame[1] & 0x7F) + " answers a request for " +
                    hex2((*request)[1]);
    }
    return finish(m, frame, std::move(body), fault);
}

std::string hexText(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s += (s.empty() ? "" : " ") + hex2(b);
    return s;
}

std::string exceptionName(int code) {
    switch (code) {
        case 0x01:
            return "illegal function";
        case 0x02:
            return "illegal data address";
        case 0x03:
            return "illegal data value";
        case 0x04:
            return "server device failure";
        case 0x05:
            return "acknowledge";
        case 0x06:
            return "server device busy";
        case 0x08:
            return "memory parity error";
        case 0x0A:
            return "gateway path unavailable";
        case 0x0B:
            return "gateway target device failed to respond";
        default:
            return "unknown exception code";
    }
}

}  // namespace monitor
