#include "core/crc16.h"

#include <array>

namespace core {

namespace {

struct CrcTables {
    std::array<std::uint8_t, 256> hi{};
    std::array<std::uint8_t, 256> lo{};
};

// Both tables follow from the reflected polynomial 0xA001: r(i) is i shifted right
// eight times, XORed with the polynomial whenever a 1 falls out.
constexpr CrcTables makeTables() {
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int step = 0; step < 8; ++step) r = (r & 1u) ? (r >> 1) ^ 0xA001u : r >> 1;
        t.hi[i] = std::uint8_t(r & 0xFFu);
        t.lo[i] = std::uint8_t(r >> 8);
    }
    return t;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables.hi[1] == 0xC1 && kTables.hi[2] == 0x81 && kTables.hi[3] == 0x40);
static_assert(kTables.lo[1] == 0xC0 && kTables.lo[2] == 0xC1 && kTables.lo[4] == 0xC3);

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length) {
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint8_t index = data[i] ^ hi;
        hi = kTables.hi[index] ^ lo;
        lo = kTables.lo[index];
    }
    return std::uint16_t(hi << 8 | lo);
}

}  // namespace core
