// What a Modbus RTU frame on the line says: its CRC and its meaning
// in words for the relay board's register map and the standard functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_length.h"

namespace monitor {

using Bytes = std::vector<std::uint8_t>;

enum class CrcState { Ok, Bad, Missing };  // Missing: too short to carry one

CrcState crcState(const Bytes& frame);
bool crcOk(const Bytes& frame);

// How long a frame is (core/frame_length.h), for the frame cutter.
using core::replyLength;
using core::requestLength;

struct Meaning {
    CrcState crc = CrcState::Missing;
    bool broken = false;     // bad CRC, too short, or a length its function does not allow
    bool exception = false;  // an exception reply
    std::string text;        // the words, the fault first when there is one
};

Meaning describeRequest(const Bytes& frame);
// `request` is the request this reply answers, or null when there is none to match.
Meaning describeReply(const Bytes& frame, const Bytes* request);

std::string hexText(const Bytes& bytes);  // "01 02 00 00"

}  // namespace monitor
