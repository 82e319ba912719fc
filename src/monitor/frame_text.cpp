/*
 * Turns the raw bytes of one Modbus RTU frame into a sentence, with flags for a malformed frame
 * and for an exception reply. A frame passes a minimum size test and a CRC check, then its
 * function code picks a row of kServed, whose request or reply function words the fields. Those
 * functions index the bytes directly, so the exact length test ahead of the call has to stay
 * there. A problem travels back in a `fault` string beside the body text, and finish() joins the
 * two with the slave number. Nothing is kept between calls: the caller supplies the request a
 * reply is matched to.
 */
#include "monitor/frame_text.h"

#include <algorithm>
#include <cstdio>

#include "core/crc16.h"
#include "core/frame_length.h"
#include "core/modbus_words.h"
#include "core/register_map.h"

namespace monitor {

namespace {

using core::exceptionName;
using core::functionName;

// Modbus sends the high byte first, so 01 F4 reads as 500. There is no bounds check: the caller
// must know that at + 1 is still inside the frame.
int word(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// The mask keeps the low byte, so finish() can pass a whole CRC and get its second half:
// hex2(0x12AB) is "AB".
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

// The last number is inclusive: first 4 and count 3 give "4..6". A request's zero count is turned
// away in requestBody() before it gets here.
std::string range(int first, int count) {
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// The board's own name for a holding register, empty for one it does not use.
std::string registerName(int reg) {
    if (reg == core::kAddressRegister) return "address";
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        // The mode register of a channel comes first and its time register right after it. The
        // endings " mode" and " time" are more than display text: registerValue() tests for them
        // to choose how a value is worded, so both places must change together.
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

// Division and remainder keep the one decimal exact without floating point: 25 gives "2.5 s" and 7
// gives "0.7 s".
std::string secondsText(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// A register value as the board reads it: the mode code or time of a channel, the address.
std::string registerValue(int reg, int value) {
    const std::string name = registerName(reg);
    if (name.empty()) return "register " + std::to_string(reg) + " = " + std::to_string(value);
    std::string text =
        "register " + std::to_string(reg) + " = " + std::to_string(value) + " (" + name;
    // The size test comes first because size() - 5 would wrap around for a shorter name. A time
    // register of relay 3 holding 25 ends in "(relay 3 time: 2.5 s)"; the address register matches
    // neither ending and gets its name alone.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, " mode") == 0)
        text += ": " + modeText(value);
    else if (name.size() > 5 && name.compare(name.size() - 5, 5, " time") == 0)
        text += ": " + secondsText(value);
    return text + ")";
}

// "relays 1-8", "inputs 3" for a range of coils or discrete inputs; empty past the board's eight.
std::string channelsOf(const char* what, int first, int count) {
    // Addresses count from 0 and the board's channels from 1: first 0 with count 8 gives "relays
    // 1-8", while first 7 with count 2 would reach a ninth channel and gives an empty string.
    // Callers also use that emptiness as the test for a range that fits the board.
    if (first < 0 || count < 1 || first + count > core::kChannelCount) return {};
    if (count == 1) return std::string(what) + " " + std::to_string(first + 1);
    return std::string(what) + "s " + std::to_string(first + 1) + "-" +
           std::to_string(first + count);
}

std::string bitRangeText(int fc, int first, int count) {
    std::string text = functionName(fc) + " " + range(first, count);
    const std::string channels =
        channelsOf(fc == core::fc::kReadDiscreteInputs ? "input" : "relay", first, count);
    if (!channels.empty())
        text += " (" + channels + ")";
    else if (first + count > core::kChannelCount)
        text += " (beyond the board's eight)";
    return text;
}

std::string registerRangeText(int fc, int first, int count) {
    std::string text = functionName(fc) + " " + range(first, count);
    // Names belong to holding registers only; an input register with the same number lies in a
    // separate table.
    if (fc == core::fc::kReadHoldingRegisters && count == 1 && !registerName(first).empty())
        text += " (" + registerName(first) + ")";
    return text;
}

// "1,3 on" for the set bits among `count` bits from `data`, numbered from `firstNumber`.
std::string setBits(const Bytes& b, std::size_t data, int count, int firstNumber) {
    // Modbus packs the lowest address into the lowest bit, so item i is bit i % 8 of byte i / 8. A
    // data byte of 05 with firstNumber 1 gives "1,3 on". The caller must make sure that `count`
    // bits are present from `data` on.
    std::string on;
    for (int i = 0; i < count; ++i) {
        if ((b[data + i / 8] >> (i % 8)) & 1)
            on += (on.empty() ? "" : ",") + std::to_string(firstNumber + i);
    }
    return on.empty() ? "none on" : on + " on";
}

// One request or reply of a function the board serves, in words; each may set `fault`.
std::string readBitsRequest(const Bytes& b, std::string&) {
    return bitRangeText(b[1], word(b, 2), word(b, 4));
}

std::string readRegistersRequest(const Bytes& b, std::string&) {
    return registerRangeText(b[1], word(b, 2), word(b, 4));
}

std::string writeCoilRequest(const Bytes& b, std::string& fault) {
    const int addr = word(b, 2), value = word(b, 4);
    std::string text = "write coil " + std::to_string(addr) + " = ";
    // The protocol allows just these two values for a coil. Another one is still shown, in hex,
    // and also becomes the fault.
    if (value == 0xFF00)
        text += "ON";
    else if (value == 0x0000)
        text += "OFF";
    else {
        text += hex4(value);
        fault = "value " + hex4(value) + " is neither ON (FF00) nor OFF (0000)";
    }
    const std::string relay = channelsOf("relay", addr, 1);
    return relay.empty() ? text : text + " (" + relay + ")";
}

std::string writeRegisterRequest(const Bytes& b, std::string&) {
    return "write " + registerValue(word(b, 2), word(b, 4));
}

std::string writeCoilsRequest(const Bytes& b, std::string& fault) {
    const int addr = word(b, 2), count = word(b, 4), byteCount = b[6];
    // This test has to precede the loop below, which takes `count` bits on trust: 10 coils need 2
    // bytes, so a byte count of 1 offers 8 bits and stops here.
    if (byteCount * 8 < count) {
        fault = "byte count " + std::to_string(byteCount) + " is short for " +
                std::to_string(count) + " coils";
        return "write coils " + range(addr, count);
    }
    std::string text = "write coils " + range(addr, count) + " = ";
    // Digits appear in address order, lowest coil first, which is the reverse of how the byte is
    // usually written: 05 for 8 coils prints 10100000.
    for (int i = 0; i < count; ++i) text += (b[7 + i / 8] >> (i % 8)) & 1 ? '1' : '0';
    if (!channelsOf("relay", addr, count).empty())
        text += " (relays " + setBits(b, 7, count, addr + 1) + ")";
    return text;
}

std::string writeRegistersRequest(const Bytes& b, std::string& fault) {
    const int addr = word(b, 2), count = word(b, 4), byteCount = b[6];
    // Registers are two bytes each, so the byte count must match exactly. Returning here keeps the
    // loops below from reading values that the byte count does not cover.
    if (byteCount != 2 * count) {
        fault = "byte count " + std::to_string(byteCount) + " does not fit " +
                std::to_string(count) + " registers";
        return "write registers " + range(addr, count);
    }
    std::string text = "write registers " + range(addr, count) + " =";
    for (int i = 0; i < count; ++i) text += (i ? ", " : " ") + std::to_string(word(b, 7 + 2 * i));
    // A channel's mode and time written together start its timed switch.
    for (int relay = 1; relay <= core::kChannelCount; ++relay) {
        // The note needs both registers inside the written range, hence mode + 1 < addr + count.
        // With addr equal to the mode register and count 2, the mode is read at byte 7 and the
        // time at byte 9. A write that covers several relays gets one note for each.
        const int mode = core::channelRegister(relay);
        if (mode >= addr && mode + 1 < addr + count)
            text += " (relay " + std::to_string(relay) + ": " +
                    modeText(word(b, 7 + 2 * (mode - addr))) + ", " +
                    secondsText(word(b, 7 + 2 * (mode + 1 - addr))) + ")";
    }
    if (count == 1 && !registerName(addr).empty()) text += " (" + registerName(addr) + ")";
    return text;
}

// What the request asked for, when there is a matching request to ask.
struct Asked {
    const Bytes* request;  // null when there is none
    // Can be false with a request present, when that request has another function code or is too
    // short. addr and count are then -1 and must not be used. For a single write, count holds the
    // value written, not a count.
    bool matched;
    int addr;
    int count;
};

std::string readBitsReply(const Bytes& b, const Asked& asked, std::string& fault) {
    const int fc = b[1], byteCount = b[2];
    const char* what = fc == core::fc::kReadCoils ? "relays" : "inputs";
    // Without the request, neither the first address nor the number of bits is known, and padding
    // bits look like real ones. So the data bytes are shown raw, without the three leading bytes
    // and the two of the CRC.
    if (!asked.matched)
        return std::string("reply: ") + (fc == core::fc::kReadCoils ? "coil" : "input") + " bits " +
               hexText(Bytes(b.begin() + 3, b.end() - 2));
    // Bits are rounded up to whole bytes: 10 bits need (10 + 7) / 8 = 2 bytes.
    if (byteCount != (asked.count + 7) / 8)
        fault = "byte count " + std::to_string(byteCount) + " does not fit " +
                std::to_string(asked.count) + " bits";
    // The smaller of the two counts keeps setBits() within the data the reply declares, even after
    // a mismatch was noted above.
    const int count = std::min(asked.count, byteCount * 8);
    // Only the emptiness of channelsOf() matters here. A range that fits the board is numbered as
    // relays or inputs from 1, another one by its protocol addresses from 0.
    if (!channelsOf(what, asked.addr, asked.count).empty())
        return std::string("reply: ") + what + " " + setBits(b, 3, count, asked.addr + 1);
    return std::string("reply: ") + (fc == core::fc::kReadCoils ? "coils " : "discrete inputs ") +
           setBits(b, 3, count, asked.addr);
}

std::string registerValues(const Bytes& b, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ", " : " ") + std::to_string(word(b, 3 + 2 * i));
    return text;
}

std::string readRegistersReply(const Bytes& b, const Asked& asked, std::string& fault) {
    // The count comes from the reply's own byte count, not from the request, so the values read
    // stay within what the reply declares when the two disagree.
    const int fc = b[1], count = b[2] / 2;
    if (asked.matched && b[2] != 2 * asked.count)
        fault = "byte count " + std::to_string(b[2]) + " does not fit " +
                std::to_string(asked.count) + " registers";
    if (!asked.matched || count < 1) return "reply: register values" + registerValues(b, count);
    if (count == 1)
        return "reply: " + (fc == core::fc::kReadHoldingRegisters
                                ? registerValue(asked.addr, word(b, 3))
                                : "input register " + std::to_string(asked.addr) + " = " +
                                      std::to_string(word(b, 3)));
    return "reply: registers " + range(asked.addr, count) + " =" + registerValues(b, count);
}

std::string writeOneReply(const Bytes& b, const Asked& asked, std::string& fault) {
    const int fc = b[1], value = word(b, 4);
    // A normal reply to a single write repeats the request byte for byte, CRC included, so whole
    // frames can be compared. A request of another length is left out of the comparison.
    if (asked.request && *asked.request != b && asked.request->size() == b.size())
        fault = "the echo differs from the request";
    const std::string valueText = fc == core::fc::kWriteSingleRegister ? std::to_string(value)
                                  : value == 0xFF00                    ? "ON"
                                  : value == 0                         ? "OFF"
                                                                       : hex4(value);
    return "reply: done, " + std::string(fc == core::fc::kWriteSingleCoil ? "coil " : "register ") +
           std::to_string(word(b, 2)) + " = " + valueText;
}

std::string writeManyReply(const Bytes& b, const Asked& asked, std::string& fault) {
    const int fc = b[1];
    // This reply carries only the start address and the count, not the data, so these two are all
    // that can be checked against the request.
    if (asked.matched && (word(b, 2) != asked.addr || word(b, 4) != asked.count))
        fault = "the reply names other " +
                std::string(fc == core::fc::kWriteMultipleCoils ? "coils" : "registers") +
                " than the request";
    return "reply: done, " +
           std::string(fc == core::fc::kWriteMultipleCoils ? "coils " : "registers ") +
           range(word(b, 2), word(b, 4));
}

// The functions the board serves, each with its request and its reply in words.
struct Served {
    int fc;
    std::string (*request)(const Bytes& b, std::string& fault);
    std::string (*reply)(const Bytes& b, const Asked& asked, std::string& fault);
};

// A function added here also needs a length above 0 from core::requestLength() and
// core::replyLength(); otherwise its frames are reported as a length fault and its two functions
// are not called.
const Served kServed[] = {
    {core::fc::kReadCoils, readBitsRequest, readBitsReply},
    {core::fc::kReadDiscreteInputs, readBitsRequest, readBitsReply},
    {core::fc::kReadHoldingRegisters, readRegistersRequest, readRegistersReply},
    {core::fc::kReadInputRegisters, readRegistersRequest, readRegistersReply},
    {core::fc::kWriteSingleCoil, writeCoilRequest, writeOneReply},
    {core::fc::kWriteSingleRegister, writeRegisterRequest, writeOneReply},
    {core::fc::kWriteMultipleCoils, writeCoilsRequest, writeManyReply},
    {core::fc::kWriteMultipleRegisters, writeRegistersRequest, writeManyReply},
};

// Null means the function is not in the table; callers then describe the frame by its code alone.
const Served* served(int fc) {
    for (const Served& s : kServed)
        if (s.fc == fc) return &s;
    return nullptr;
}

std::string lengthFault(std::size_t n, const std::string& what, int expected) {
    return "length " + std::to_string(n) + " does not fit " + what +
           (expected > 0 ? " (" + std::to_string(expected) + " bytes)" : "");
}

// The words for a request without its CRC check; `b` is the whole frame.
std::string requestBody(const Bytes& b, std::string& fault) {
    const int fc = b[1];
    const Served* function = served(fc);
    // A function outside the table is named but sets no fault, so with a good CRC the frame does
    // not count as broken.
    if (!function) {
        const std::string name = functionName(fc);
        if (name.empty())
            return "unknown function " + hex2(fc) +
                   (fc & core::fc::kExceptionBit ? " (an exception code from a master?)" : "");
        return name + " (function " + hex2(fc) + ", not used by this board)";
    }
    const int expected = core::requestLength(b);
    if (expected <= 0 || static_cast<int>(b.size()) != expected) {
        fault = lengthFault(b.size(), functionName(fc), expected);
        return functionName(fc);
    }
    // In a single write these two bytes are the value, where 0 is legitimate (OFF, or a register
    // set to 0). In the other served requests they are a count, which must be at least 1.
    if (word(b, 4) == 0 && !core::isSingleWrite(fc)) {
        fault = "a count of 0";
        return functionName(fc) + " from " + std::to_string(word(b, 2));
    }
    return function->request(b, fault);
}

std::string exceptionBody(const Bytes& b, std::string& fault) {
    // An exception reply is the slave, the function with its top bit set, one code and two CRC
    // bytes. Clearing the bit recovers the function asked for: 83 becomes 03.
    if (b.size() != 5) {
        fault = "length " + std::to_string(b.size()) + " does not fit an exception reply (5 bytes)";
        return "exception to function " + hex2(b[1] & ~core::fc::kExceptionBit);
    }
    return "exception " + hex2(b[2]) + ": " + exceptionName(b[2]);
}

std::string replyBody(const Bytes& b, const Bytes* request, std::string& fault, bool& exception) {
    const int fc = b[1];
    // The bit is tested before the table lookup, because a code such as 83 has no row in kServed
    // and would be worded as an unknown function.
    exception = fc & core::fc::kExceptionBit;
    if (exception) return exceptionBody(b, fault);
    const Served* function = served(fc);
    if (!function) {
        const std::string name = functionName(fc);
        return "reply to " + (name.empty() ? "unknown function " + hex2(fc)
                                           : name + " (function " + hex2(fc) + ")");
    }
    const int expected = core::replyLength(b);
    if (expected <= 0 || static_cast<int>(b.size()) != expected) {
        fault = lengthFault(b.size(), "a reply to " + functionName(fc), expected);
        return "reply to " + functionName(fc);
    }
    // Six bytes guarantee that the words at 2 and 4 exist, and the same function code guarantees
    // that they mean what the reply function expects.
    const bool matched = request && request->size() >= 6 && (*request)[1] == fc;
    const Asked asked{request, matched, matched ? word(*request, 2) : -1,
                      matched ? word(*request, 4) : -1};
    return function->reply(b, asked, fault);
}

Meaning finish(Meaning m, const Bytes& frame, std::string body, const std::string& fault) {
    std::string prefix = "slave " + std::to_string(frame[0]) + ": ";
    // A wrong CRC takes precedence and the fault is not shown: any byte may be damaged, so a
    // complaint about a field would mislead. The words stay, introduced by "reads as".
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
    // Slave, function and two CRC bytes make four, the least a frame can have. Both describe
    // functions apply the same limit before they touch the function code.
    if (frame.size() < 4) return CrcState::Missing;
    const std::uint16_t crc =
        core::Crc16(frame.data(), static_cast<std::uint16_t>(frame.size() - 2));
    // The high half of the computed value is compared with the byte sent first; finish() prints
    // the expected CRC in the same order.
    const bool ok =
        frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
    return ok ? CrcState::Ok : CrcState::Bad;
}

bool crcOk(const Bytes& frame) { return crcState(frame) == CrcState::Ok; }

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
    // An earlier fault is kept, and the addresses are compared only under a good CRC, since a
    // damaged byte could look like another slave. The exception bit is masked, so 83 counts as an
    // answer to a request for 03.
    if (fault.empty() && request && request->size() >= 2 && m.crc == CrcState::Ok) {
        if (frame[0] != (*request)[0])
            fault = "slave " + std::to_string(frame[0]) + " answers a request to slave " +
                    std::to_string((*request)[0]);
        else if ((frame[1] & ~core::fc::kExceptionBit) != (*request)[1])
            fault = "function " + hex2(frame[1] & ~core::fc::kExceptionBit) +
                    " answers a request for " + hex2((*request)[1]);
    }
    return finish(m, frame, std::move(body), fault);
}

std::string hexText(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s += (s.empty() ? "" : " ") + hex2(b);
    return s;
}

}  // namespace monitor
