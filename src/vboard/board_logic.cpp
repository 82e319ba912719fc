/*
 * Plays the part of a relay board on a Modbus RTU line. answerFrame() checks a request's CRC and
 * slave address, applies the board's fault, and lets an Executor carry out the bare request
 * against the BoardState. Register and coil changes are made there at once, while written coils
 * and timed switches are also listed in the Answer for the caller. decodeFrame() is separate: it
 * breaks a frame into journal fields and touches no board state.
 */
#include "vboard/board_logic.h"

#include <algorithm>

#include "vboard/rtu.h"

namespace vboard {

namespace {

// Exception codes of the protocol.
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;

// High byte first, as the protocol sends it: 0x01 0x2C gives 300. The caller must make sure that
// `at + 1` is inside the bytes.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

using Pdu = std::vector<std::uint8_t>;

// A refusal is the function code with its top bit set, then the reason: 0x03 comes back as 0x83.
Pdu exception(std::uint8_t fc, std::uint8_t code) {
    return {static_cast<std::uint8_t>(fc | 0x80), code};
}

void putWord(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Made for a single frame; it holds references, so the state and the answer must outlive it.
class Executor {
  public:
    Executor(BoardState& state, Answer& answer) : s(state), a(answer) {}

    // Carries out one request PDU (function code first) and returns the reply PDU.
    Pdu execute(const Pdu& pdu) {
        const std::uint8_t fc = pdu[0];
        // A frame ended by silence can carry a good CRC and still be cut short or padded.
        const bool fixedSize = fc >= 0x01 && fc <= 0x06;
        // Codes 0x01 to 0x06 take the code and two words, 5 bytes. The counted ones add a byte
        // count and that many bytes: two registers by 0x10 make 6 + 4 = 10. The handlers index
        // without further size checks, relying on this one.
        const bool counted = fc == 0x0F || fc == 0x10;
        if ((fixedSize && pdu.size() != 5) ||
            (counted && (pdu.size() < 6 || pdu.size() != 6u + pdu[5])))
            return exception(fc, kIllegalValue);
        switch (fc) {
            case 0x01:
            case 0x02:
                return readBits(pdu);
            case 0x03:
                return readRegisters(pdu);
            case 0x05:
                return writeOneCoil(pdu);
            case 0x06:
                return writeOneRegister(pdu);
            case 0x0F:
                return writeManyCoils(pdu);
            case 0x10:
                return writeManyRegisters(pdu);
            default:
                return exception(fc, kIllegalFunction);
        }
    }

  private:
    Pdu readBits(const Pdu& pdu) {
        const std::uint8_t fc = pdu[0];
        // Held as int, so the sum below cannot wrap at 16 bits: 65535 + 2000 stays 67535 and is
        // refused.
        const int addr = word(pdu, 1), count = word(pdu, 3);
        if (count < 1 || count > 2000) return exception(fc, kIllegalValue);
        if (addr + count > kChannels) return exception(fc, kIllegalAddress);
        Pdu reply{fc, static_cast<std::uint8_t>((count + 7) / 8)};
        std::uint8_t byte = 0;
        for (int i = 0; i < count; ++i) {
            const int at = addr + i;
            if (fc == 0x01 ? s.coils[static_cast<std::size_t>(at)] : s.input(at))
                byte |= static_cast<std::uint8_t>(1 << (i % 8));
            // A byte goes out when its eighth bit is in or the bits run out. Ten coils make two
            // bytes, lowest address in the lowest bit, with the six upper bits of the second left
            // 0.
            if (i % 8 == 7 || i == count - 1) {
                reply.push_back(byte);
                byte = 0;
            }
        }
        return reply;
    }

    Pdu readRegisters(const Pdu& pdu) {
        const std::uint8_t fc = pdu[0];
        const int addr = word(pdu, 1), count = word(pdu, 3);
        if (count < 1 || count > 125) return exception(fc, kIllegalValue);
        if (addr + count > kRegisters) return exception(fc, kIllegalAddress);
        Pdu reply{fc, static_cast<std::uint8_t>(2 * count)};
        // The WrongAddress fault alters only what is read back from register 0. The register
        // itself, by which answerFrame() recognises its frames, keeps its value.
        for (int i = 0; i < count; ++i)
            putWord(reply, addr + i == 0 && s.fault == Fault::WrongAddress
                               ? static_cast<std::uint16_t>(s.faultParam)
                               : s.registers[static_cast<std::size_t>(addr + i)]);
        return reply;
    }

    Pdu writeOneCoil(const Pdu& pdu) {
        const int addr = word(pdu, 1), value = word(pdu, 3);
        // Only these two values mean on and off; anything else is refused before the address is
        // looked at.
        if (value != 0xFF00 && value != 0x0000) return exception(pdu[0], kIllegalValue);
        if (addr >= kChannels) return exception(pdu[0], kIllegalAddress);
        writeCoil(addr, value == 0xFF00);
        return pdu;
    }

    Pdu writeOneRegister(const Pdu& pdu) {
        const int addr = word(pdu, 1);
        if (addr >= kRegisters) return exception(pdu[0], kIllegalAddress);
        // Takes the same path as a multiple write, so a single write to a mode register also
        // starts a switch, with the time already stored.
        if (const std::uint8_t code = writeRegisters(addr, {word(pdu, 3)}))
            return exception(pdu[0], code);
        return pdu;
    }

    Pdu writeManyCoils(const Pdu& pdu) {
        const int addr = word(pdu, 1), count = word(pdu, 3), byteCount = pdu[5];
        // The byte count must agree with the coil count: 10 coils need exactly 2 bytes. The limit
        // 0x7B0 is 1968 coils, or 246 bytes.
        if (count < 1 || count > 0x7B0 || byteCount != (count + 7) / 8)
            return exception(pdu[0], kIllegalValue);
        if (addr + count > kChannels) return exception(pdu[0], kIllegalAddress);
        // Done in rising order, so if coil 0 is coupled to coil 1, the pattern on, off first
        // switches both on and then applies coil 1's own off.
        for (int i = 0; i < count; ++i)
            writeCoil(addr + i, (pdu[static_cast<std::size_t>(6 + i / 8)] >> (i % 8)) & 1);
        return {pdu.begin(), pdu.begin() + 5};
    }

    Pdu writeManyRegisters(const Pdu& pdu) {
        const int addr = word(pdu, 1), count = word(pdu, 3), byteCount = pdu[5];
        if (count < 1 || count > 123 || byteCount != 2 * count)
            return exception(pdu[0], kIllegalValue);
        if (addr + count > kRegisters) return exception(pdu[0], kIllegalAddress);
        std::vector<std::uint16_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(word(pdu, static_cast<std::size_t>(6 + 2 * i)));
        if (const std::uint8_t code = writeRegisters(addr, values)) return exception(pdu[0], code);
        // The reply repeats only the function code, first address and count, without the data.
        return {pdu.begin(), pdu.begin() + 5};
    }

    BoardState& s;
    Answer& a;

    // The board answers as usual whatever the relay does.
    void setCoil(int index, bool on) { switchRelay(s, index, on); }

    // Lists the coil as written even if a stuck relay ignores it. Timed switches call setCoil()
    // directly and so do not appear in this list.
    void writeCoil(int index, bool on) {
        a.coilsWritten.push_back(index);
        setCoil(index, on);
    }

    // Returns an exception code, 0 when done.
    std::uint8_t writeRegisters(int first, const std::vector<std::uint16_t>& values) {
        const int last = first + static_cast<int>(values.size()) - 1;
        // Checked before anything is stored, so a refused write leaves all registers as they were.
        // The callers have already ensured a valid range and at least one value.
        if (first == 0 && (values[0] < 1 || values[0] > kMaxAddress))
            return kIllegalValue;  // the board must stay reachable at an address of its own
        for (std::size_t i = 0; i < values.size(); ++i)
            s.registers[static_cast<std::size_t>(first) + i] = values[i];
        // A write that reaches a mode register starts that channel's switch, with the time
        // register as it stands after the whole write (0x10 sets both at once).
        for (int ch = 1; ch <= kChannels; ++ch) {
            const int reg = modeRegister(ch);
            if (reg < first || reg > last) continue;
            const std::uint16_t mode = s.registers[static_cast<std::size_t>(reg)];
            // Other mode values are merely stored. Writing only the time register starts nothing
            // either, since the loop looks for mode registers in the range.
            if (mode != kModeTimedOn && mode != kModeTimedOff) continue;
            const bool startState = mode == kModeTimedOn;
            setCoil(ch - 1, startState);
            // The entry holds the channel's index, the state opposite to the one just set, and the
            // time from the register after the mode: a timed on switches on now and lists off.
            a.timedStarts.push_back(
                {ch - 1, !startState, s.registers[static_cast<std::size_t>(reg + 1)]});
        }
        return 0;
    }
};

// The seed stays in the board's state, so successive calls go on with the sequence, and the same
// starting seed gives the same bytes. The bytes are taken from bit 16 up because the low bits of
// such a generator repeat quickly.
std::vector<std::uint8_t> noise(BoardState& s, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < n; ++i) {
        s.noiseSeed = s.noiseSeed * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(s.noiseSeed >> 16));
    }
    return bytes;
}

}  // namespace

// A stuck relay keeps its state, but its partner is still switched. `coupled` holds the partner's
// number counted from 1, with 0 for none: a 2 at index 0 means index 1. The partner's own coupling
// is not followed, so a pair coupled both ways does not loop.
void switchRelay(BoardState& state, int index, bool on) {
    const auto set = [&state, on](int i) {
        if (!state.stuck[static_cast<std::size_t>(i)])
            state.coils[static_cast<std::size_t>(i)] = on;
    };
    set(index);
    if (const int partner = state.coupled[static_cast<std::size_t>(index)]) set(partner - 1);
}

// Fills the fields of a journal entry that the bytes allow; a short or damaged frame
// keeps -1 wherever its bytes do not reach.
Frame decodeFrame(std::vector<std::uint8_t> bytes) {
    Frame f;
    f.time = std::chrono::steady_clock::now();
    f.crcOk = rtu::crcOk(bytes);
    if (!bytes.empty()) f.slave = bytes[0];
    if (bytes.size() >= 2) f.function = bytes[1];
    const int fc = f.function;
    const bool hasAddress = (fc >= 0x01 && fc <= 0x06) || fc == 0x0F || fc == 0x10;
    // Positions here are one higher than in the Executor, because the slave byte is still in
    // front. Six bytes are needed to reach the end of the second word.
    if (hasAddress && bytes.size() >= 6) {
        f.address = word(bytes, 2);
        const std::uint16_t second = word(bytes, 4);
        if (fc == 0x05)
            f.values = {static_cast<std::uint16_t>(second == 0xFF00 ? 1 : 0)};
        else if (fc == 0x0F) {
            // Bounded by the bytes present as well as by the claimed count, so a cut frame yields
            // fewer values instead of a read past its end.
            for (std::size_t i = 0; i < second && 7 + i / 8 < bytes.size(); ++i)
                f.values.push_back((bytes[7 + i / 8] >> (i % 8)) & 1);
        } else if (fc == 0x10) {
            for (std::size_t i = 0; i < second && 7 + 2 * i + 1 < bytes.size(); ++i)
                f.values.push_back(word(bytes, 7 + 2 * i));
        } else {
            // For the read codes this is the number of items asked for; for 0x06 it is the value
            // written.
            f.values = {second};
        }
    }
    // Moved last, since everything above still reads the bytes.
    f.bytes = std::move(bytes);
    return f;
}

Answer answerFrame(BoardState& state, const std::vector<std::uint8_t>& frame) {
    Answer answer;
    if (!rtu::crcOk(frame)) return answer;
    const std::uint8_t slave = frame[0];
    // Address 0 reaches the board whatever register 0 holds. A frame for another address, like one
    // with a bad CRC, gets an empty reply, which stands for silence.
    if ((slave != 0 && slave != state.registers[0]) || state.fault == Fault::Silent) return answer;
    const std::vector<std::uint8_t> pdu(frame.begin() + 1, frame.end() - 2);
    std::vector<std::uint8_t> reply;
    // The request is not carried out under this fault: no relay or register changes, and only the
    // refusal goes back.
    if (state.fault == Fault::Exception) {
        reply = {slave, static_cast<std::uint8_t>(pdu[0] | 0x80),
                 static_cast<std::uint8_t>(state.faultParam)};
    } else {
        reply = Executor(state, answer).execute(pdu);
        // The reply carries the request's slave byte: 00 for address 0, and the old
        // address for the write that has just changed it.
        reply.insert(reply.begin(), slave);
    }
    rtu::appendCrc(reply);
    // Both this fault and the next spoil only the reply; the request has been carried out by now,
    // so the relays have switched. Flipping every bit of the last byte guarantees that the CRC no
    // longer matches.
    if (state.fault == Fault::BadCrc) reply.back() ^= 0xFF;
    // The length comes from the fault's parameter, held between 1 and kMaxFrame, so 0 or a
    // negative number still gives one byte.
    if (state.fault == Fault::Garbage)
        reply = noise(state,
                      std::min(static_cast<std::size_t>(std::max(state.faultParam, 1)), kMaxFrame));
    answer.reply = std::move(reply);
    return answer;
}

}  // namespace vboard
