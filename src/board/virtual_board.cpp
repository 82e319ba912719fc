/*
 * Simulates an eight-relay Modbus RTU board on a pseudo-terminal and publishes it as a symlink in
 * a private directory. A serving thread polls the line, cuts the received bytes into frames,
 * journals and executes them under one mutex, then queues the replies with a due time and writes
 * them. Relay timers and event lines are handled in the same loop. Callers on other threads read
 * and change the shared state under that mutex, and a pipe wakes the loop when it should look
 * sooner. start() must succeed before a client can connect; stop() joins the thread before the
 * descriptors are closed.
 */
#include "virtual_board.h"

#include "rtu.h"

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vboard {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kChannels = 8;
// The register pairs of the eight channels just fit: channel 8 has its mode at 5 * 8 - 2 = 38 and
// its time at 39, the last register. More channels need more registers.
constexpr int kRegisters = 40;
// Upper bound on unframed input: once more bytes than this have piled up, takeFrames() stops
// waiting for silence and takes them as one frame.
constexpr std::size_t kMaxFrame = 256;
constexpr int kMaxAddress = 247;
// When the journal reaches this many frames, handleFrame() drops the older half, so the cost of
// erasing is spread over many requests.
constexpr std::size_t kJournalLimit = 100000;

// Exception codes of the protocol.
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;

// Channel register pair: mode code in the first register, time in 0.1 s in the second.
constexpr int modeRegister(int channel) { return 5 * channel - 2; }
// Timed on closes the relay now and opens it when the time runs out; timed off does the opposite.
constexpr std::uint16_t kModeTimedOn = 4;
constexpr std::uint16_t kModeTimedOff = 2;

// Sole owner of a file descriptor. It can be moved but not copied, so that no descriptor is closed
// twice.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // Without this test a self-move would close the descriptor and lose it.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Descriptor 0 is valid, so emptiness is marked by -1 and tested by sign.
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Reads a big-endian word: 0x01 0x2C gives 300. There is no bounds check, so the caller must know
// that at + 1 lies inside the vector.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void putWord(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Fills the fields of a journal entry that the bytes allow; a short or damaged frame
// keeps -1 wherever its bytes do not reach.
Frame decode(std::vector<std::uint8_t> bytes, bool crcOk)
{
    Frame f;
    f.time = Clock::now();
    f.crcOk = crcOk;
    if (!bytes.empty())
        f.slave = bytes[0];
    if (bytes.size() >= 2)
        f.function = bytes[1];
    const int fc = f.function;
    // In these functions bytes 2-3 hold an address and bytes 4-5 a second word, which is a count
    // or a value depending on the function.
    const bool hasAddress = (fc >= 0x01 && fc <= 0x06) || fc == 0x0F || fc == 0x10;
    if (hasAddress && bytes.size() >= 6) {
        f.address = word(bytes, 2);
        const std::uint16_t second = word(bytes, 4);
        if (fc == 0x05)
            f.values = {static_cast<std::uint16_t>(second == 0xFF00 ? 1 : 0)};
        else if (fc == 0x0F) {
            // Data starts at byte 7, after slave, function, address, count and byte count. Bits
            // are packed lowest first, so i = 9 is bit 1 of byte 8. The size test stops a count
            // that promises more than the frame holds.
            for (std::size_t i = 0; i < second && 7 + i / 8 < bytes.size(); ++i)
                f.values.push_back((bytes[7 + i / 8] >> (i % 8)) & 1);
        } else if (fc == 0x10) {
            for (std::size_t i = 0; i < second && 7 + 2 * i + 1 < bytes.size(); ++i)
                f.values.push_back(word(bytes, 7 + 2 * i));
        } else {
            // For the read functions this is the requested count; for 0x06 it is the value
            // written.
            f.values = {second};
        }
    }
    // Moved last, because the fields above are read from these bytes.
    f.bytes = std::move(bytes);
    return f;
}

std::string systemError(int err) { return std::strerror(err); }

}  // namespace

// Everything behind the public class. The mutex is not recursive, so the state-change helpers and
// unpublish() expect it to be held already, while runTimers(), deliverEvents() and pollTimeout()
// take it themselves.
struct VirtualBoard::Impl {
    explicit Impl(Config c) : config(std::move(c)) {}

    // Constant after construction, which lets both the callers and the serving thread read it
    // without the lock.
    const Config config;

    mutable std::mutex mutex;
    mutable std::condition_variable journalChanged;
    // Everything below up to the serving thread's own state is guarded by `mutex`.
    std::array<bool, kChannels> coils{};
    std::array<bool, kChannels> inputs{};
    // Register 0 is the slave address the board answers to; a master can change it with an
    // ordinary register write.
    std::array<std::uint16_t, kRegisters> registers{};
    // A switch still to come on one channel: at `due` the relay goes to `endState`. The other two
    // fields mean nothing while `pending` is false.
    struct Timed {
        bool pending = false;
        Clock::time_point due;
        bool endState = false;
    };
    std::array<Timed, kChannels> timed{};
    std::vector<Frame> frames;
    Fault fault = Fault::None;
    // Meaning depends on the fault: the exception code for Exception, the delay in milliseconds
    // for Late, the number of bytes for Garbage.
    int faultParam = 0;
    bool wireSpeed = false;
    std::function<void(const std::string&)> sink;
    // Lines wait here until deliverEvents() can hand them over without holding the mutex.
    std::vector<std::string> events;
    bool serving = false;
    std::string tty;
    std::string link;  // the entry this board created, empty when none

    // These descriptors are set before the thread starts and closed after it is joined, so the
    // thread uses them without the lock.
    UniqueFd master;
    UniqueFd slave;  // held open so that the master never sees a hang-up between clients
    // Pipe that interrupts poll(): wake() writes a byte to one end and the serving thread watches
    // the other.
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Serving thread only.
    std::vector<std::uint8_t> rx;
    // Time of the latest read that brought bytes; it has meaning only while `rx` is not empty.
    Clock::time_point lastRx;
    // A finished answer waiting for its time. `paced` is fixed when the request is handled, so a
    // later setWireSpeed() does not alter answers already queued.
    struct Reply {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool paced;
    };
    std::deque<Reply> replies;
    // The fixed start makes the garbage bytes the same sequence for each new board object, so a
    // test run can be repeated.
    std::uint32_t noiseSeed = 0x2F6B1C3Du;

    // --- state changes (mutex held) ---
    void report(std::string line)
    {
        // Changes made while the board is stopped are not queued; nobody would deliver them.
        if (serving)
            events.push_back(std::move(line));
    }

    void setRelay(int index, bool on)
    {
        // Writing the state a relay already has produces no event.
        if (coils[index] == on)
            return;
        coils[index] = on;
        report("relay " + std::to_string(index + 1) + (on ? " on" : " off"));
    }

    void writeCoil(int index, bool on)
    {
        // A coil written by the master overrides whatever the channel was timing.
        timed[index].pending = false;
        setRelay(index, on);
    }

    std::string inputText() const
    {
        std::string s;
        for (bool in : inputs)
            s += in ? '1' : '0';
        return s;
    }

    // Returns an exception code, 0 when done.
    std::uint8_t writeRegisters(int first, const std::vector<std::uint16_t>& values)
    {
        // Index of the last register written, inclusive. `values` must not be empty and must fit
        // in the register array; execute() checks both before calling.
        const int last = first + static_cast<int>(values.size()) - 1;
        // Tested before anything is stored, so a refused write leaves the registers as they were,
        // even when it covers more than the address.
        if (first == 0 && (values[0] < 1 || values[0] > kMaxAddress))
            return kIllegalValue;  // the board must stay reachable at an address of its own
        const std::uint16_t oldAddress = registers[0];
        for (std::size_t i = 0; i < values.size(); ++i)
            registers[first + i] = values[i];
        if (first == 0 && registers[0] != oldAddress)
            report("address changed to " + std::to_string(registers[0]));
        // A write that reaches a mode register starts that channel's switch, with the time
        // register as it stands after the whole write (0x10 sets both at once).
        for (int ch = 1; ch <= kChannels; ++ch) {
            // Only the mode register triggers. Writing the time register alone stores the value
            // but neither starts a switch nor moves one already pending.
            const int reg = modeRegister(ch);
            if (reg < first || reg > last)
                continue;
            const std::uint16_t mode = registers[reg];
            // Any other mode is stored, but the relay and a pending switch on that channel are
            // left alone.
            if (mode != kModeTimedOn && mode != kModeTimedOff)
                continue;
            const bool startState = mode == kModeTimedOn;
            setRelay(ch - 1, startState);
            // Mode 4 with time 25 closes the relay now and opens it 2.5 s later. A new command
            // replaces a pending one, and time 0 is due at once.
            timed[ch - 1] = {true, Clock::now() + milliseconds(100) * registers[reg + 1], !startState};
        }
        return 0;
    }

    // Carries out one request PDU (function code first) and returns the reply PDU.
    std::vector<std::uint8_t> execute(const std::vector<std::uint8_t>& pdu)
    {
        const std::uint8_t fc = pdu[0];
        auto exception = [fc](std::uint8_t code) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(fc | 0x80), code};
        };
        // A frame ended by silence can carry a good CRC and still be cut short or padded.
        const bool fixedSize = fc >= 0x01 && fc <= 0x06;
        // A counted request is 6 bytes plus the data length in its last header byte: writing two
        // registers gives 6 + 4 = 10. The test for fewer than 6 bytes comes first, since pdu[5]
        // must exist before it is read.
        const bool counted = fc == 0x0F || fc == 0x10;
        if ((fixedSize && pdu.size() != 5) || (counted && (pdu.size() < 6 || pdu.size() != 6u + pdu[5])))
            return exception(kIllegalValue);
        std::vector<std::uint8_t> reply{fc};
        switch (fc) {
        case 0x01:
        case 0x02: {
            const int addr = word(pdu, 1), count = word(pdu, 3);
            // Count is checked before address, so a request wrong in both gets the illegal-value
            // code.
            if (count < 1 || count > 2000)
                return exception(kIllegalValue);
            // The sum is done in int, so a high address plus a count cannot wrap round to a small
            // number and pass.
            if (addr + count > kChannels)
                return exception(kIllegalAddress);
            const auto& bits = fc == 0x01 ? coils : inputs;
            // Rounds up to whole bytes: 3 coils take (3 + 7) / 8 = 1 byte, and 8 coils also take
            // 1.
            reply.push_back(static_cast<std::uint8_t>((count + 7) / 8));
            std::uint8_t byte = 0;
            for (int i = 0; i < count; ++i) {
                if (bits[addr + i])
                    byte |= static_cast<std::uint8_t>(1 << (i % 8));
                // Emits a byte when its eighth bit is done or the bits run out; unused high bits
                // of the last byte stay 0.
                if (i % 8 == 7 || i == count - 1) {
                    reply.push_back(byte);
                    byte = 0;
                }
            }
            return reply;
        }
        case 0x03: {
            const int addr = word(pdu, 1), count = word(pdu, 3);
            if (count < 1 || count > 125)
                return exception(kIllegalValue);
            if (addr + count > kRegisters)
                return exception(kIllegalAddress);
            reply.push_back(static_cast<std::uint8_t>(2 * count));
            for (int i = 0; i < count; ++i)
                putWord(reply, registers[addr + i]);
            return reply;
        }
        case 0x05: {
            const int addr = word(pdu, 1), value = word(pdu, 3);
            if (value != 0xFF00 && value != 0x0000)
                return exception(kIllegalValue);
            if (addr >= kChannels)
                return exception(kIllegalAddress);
            writeCoil(addr, value == 0xFF00);
            // A successful single write is answered with the request itself.
            return pdu;
        }
        case 0x06: {
            const int addr = word(pdu, 1);
            if (addr >= kRegisters)
                return exception(kIllegalAddress);
            // Goes through the same path as a multiple write, so setting a mode register alone
            // starts the switch with the time stored earlier.
            if (const std::uint8_t code = writeRegisters(addr, {word(pdu, 3)}))
                return exception(code);
            return pdu;
        }
        case 0x0F: {
            const int addr = word(pdu, 1), count = word(pdu, 3), byteCount = pdu[5];
            // The byte count must match the coil count exactly. With the size check above, this
            // keeps the bit reads below inside the PDU.
            if (count < 1 || count > 0x7B0 || byteCount != (count + 7) / 8)
                return exception(kIllegalValue);
            if (addr + count > kChannels)
                return exception(kIllegalAddress);
            for (int i = 0; i < count; ++i)
                writeCoil(addr + i, (pdu[6 + i / 8] >> (i % 8)) & 1);
            // The answer repeats function, address and count, which are the first five bytes,
            // without the data.
            return {pdu.begin(), pdu.begin() + 5};
        }
        case 0x10: {
            const int addr = word(pdu, 1), count = word(pdu, 3), byteCount = pdu[5];
            if (count < 1 || count > 123 || byteCount != 2 * count)
                return exception(kIllegalValue);
            if (addr + count > kRegisters)
                return exception(kIllegalAddress);
            std::vector<std::uint16_t> values;
            // Register data follows the six header bytes, so value i sits at offset 6 + 2 * i.
            for (int i = 0; i < count; ++i)
                values.push_back(word(pdu, 6 + 2 * i));
            if (const std::uint8_t code = writeRegisters(addr, values))
                return exception(code);
            return {pdu.begin(), pdu.begin() + 5};
        }
        default:
            return exception(kIllegalFunction);
        }
    }

    // --- serving thread ---
    milliseconds silence() const
    {
        // The 3.5-character gap ends a frame on a real line; a pseudo-terminal delivers a
        // master's write at once, so a wider gap costs nothing and survives a busy machine.
        const auto gap = milliseconds(35000 / std::max(config.baud, 1) + 1);
        // 35000 is 3.5 characters of 10 bits in milliseconds. At 9600 baud the gap is 3 + 1 = 4
        // ms, so the 20 ms floor applies; at 1200 baud it is 29 + 1 = 30 ms and is used as it is.
        return std::max(gap, milliseconds(20));
    }

    std::chrono::microseconds charTime() const
    {
        // Ten bits per character on the line: 10,000,000 / 9600 gives 1041 microseconds.
        return std::chrono::microseconds(10'000'000 / std::max(config.baud, 1));
    }

    // Journals one frame and, if it is intact and meant for this board, executes it and queues the
    // answer. Damaged frames and those for other slaves are journaled too, but get no reply.
    void handleFrame(std::vector<std::uint8_t> bytes)
    {
        const bool good = rtu::crcOk(bytes);
        const std::uint8_t slaveByte = bytes.empty() ? 0 : bytes[0];
        std::vector<std::uint8_t> pdu;
        if (good)
            pdu.assign(bytes.begin() + 1, bytes.end() - 2);

        std::optional<Reply> reply;
        {
            std::lock_guard lock(mutex);
            // A board left running for days must not grow without end: drop the older half.
            if (frames.size() >= kJournalLimit)
                frames.erase(frames.begin(), frames.begin() + kJournalLimit / 2);
            // Uses `bytes` up; the slave byte and the PDU were copied out above for the steps that
            // follow.
            frames.push_back(decode(std::move(bytes), good));
            journalChanged.notify_all();
            if (!good || (slaveByte != 0 && slaveByte != registers[0]) || fault == Fault::Silent)
                return;
            // The Exception fault answers without executing, so relays and registers do not
            // change. With BadCrc, Garbage and Late the request is carried out and only the answer
            // suffers.
            std::vector<std::uint8_t> answer;
            if (fault == Fault::Exception) {
                answer = {slaveByte, static_cast<std::uint8_t>(pdu[0] | 0x80),
                          static_cast<std::uint8_t>(faultParam)};
            } else {
                answer = execute(pdu);
                // The reply carries the request's slave byte: 00 for address 0, and the old
                // address for the write that has just changed it.
                answer.insert(answer.begin(), slaveByte);
            }
            rtu::appendCrc(answer);
            if (fault == Fault::BadCrc)
                answer.back() ^= 0xFF;
            if (fault == Fault::Garbage)
                answer = noise(static_cast<std::size_t>(faultParam));
            auto due = Clock::now();
            if (fault == Fault::Late)
                due += milliseconds(faultParam);
            // On a timed line the answer keeps the 3.5-character pause after the request: 1041 * 7
            // / 2 = 3643 microseconds at 9600 baud.
            if (wireSpeed)
                due += charTime() * 7 / 2;
            reply = Reply{due, std::move(answer), wireSpeed};
        }
        // The queue belongs to the serving thread, so the mutex is no longer needed here.
        replies.push_back(std::move(*reply));
    }

    std::vector<std::uint8_t> noise(std::size_t n)
    {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            // Linear congruential step; the unsigned arithmetic wraps by definition. The byte is
            // taken from the middle bits, as the lowest ones repeat with a short period.
            noiseSeed = noiseSeed * 1103515245u + 12345u;
            bytes.push_back(static_cast<std::uint8_t>(noiseSeed >> 16));
        }
        return bytes;
    }

    // Splits the received bytes into frames: by the length the function code gives when
    // the CRC confirms it, otherwise by the silence after the last byte.
    void takeFrames(Clock::time_point now)
    {
        // Loops because one read can bring several requests back to back.
        while (!rx.empty()) {
            // A result of 0 or -1 fails the test below and leaves the frame to be ended by
            // silence.
            const int len = rtu::requestLength(rx);
            if (len > 0 && static_cast<std::size_t>(len) <= rx.size() &&
                rtu::crcOk(std::vector<std::uint8_t>(rx.begin(), rx.begin() + len))) {
                std::vector<std::uint8_t> frame(rx.begin(), rx.begin() + len);
                rx.erase(rx.begin(), rx.begin() + len);
                handleFrame(std::move(frame));
                continue;
            }
            if (now - lastRx >= silence() || rx.size() > kMaxFrame) {
                handleFrame(std::move(rx));
                // A moved-from vector has no guaranteed content, so it is emptied explicitly
                // before new bytes are added.
                rx.clear();
            }
            break;
        }
    }

    void writeAll(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            // write() may accept only part of the data; the loop goes on from where it stopped.
            const ssize_t n = ::write(master.get(), data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;  // nobody drains the line: the reply is lost, as on a real wire
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void sendDueReplies(Clock::time_point now)
    {
        // Looks at the front only, so answers leave in the order of their requests, and a delayed
        // one holds back those behind it.
        while (!replies.empty() && replies.front().due <= now) {
            const Reply r = std::move(replies.front());
            replies.pop_front();
            if (!r.paced) {
                writeAll(r.bytes.data(), r.bytes.size());
                continue;
            }
            // Each byte is timed from a running deadline instead of a fixed sleep, so small delays
            // do not add up. The thread does nothing else meanwhile: ten bytes at 9600 baud take
            // about 10 ms.
            auto next = Clock::now();
            for (std::uint8_t b : r.bytes) {
                std::this_thread::sleep_until(next);
                writeAll(&b, 1);
                next += charTime();
            }
        }
    }

    void runTimers(Clock::time_point now)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < kChannels; ++i) {
            if (timed[i].pending && timed[i].due <= now) {
                // Cleared before switching, so that each timed command ends once.
                timed[i].pending = false;
                setRelay(i, timed[i].endState);
            }
        }
    }

    // Calls the sink with the mutex released, so the sink may use the board's locking methods. It
    // runs on the serving thread, so it must not call stop(), which joins that thread.
    void deliverEvents()
    {
        std::vector<std::string> lines;
        std::function<void(const std::string&)> target;
        {
            std::lock_guard lock(mutex);
            lines.swap(events);
            target = sink;
        }
        // With no sink set, the lines collected so far are dropped.
        if (target)
            for (const auto& line : lines)
                target(line);
    }

    // Milliseconds until the earliest of three deadlines: the silence that ends a partial frame,
    // the first queued reply, or a pending relay switch.
    int pollTimeout(Clock::time_point now)
    {
        std::optional<Clock::time_point> next;
        auto consider = [&next](Clock::time_point t) {
            if (!next || t < *next)
                next = t;
        };
        if (!rx.empty())
            consider(lastRx + silence());
        if (!replies.empty())
            consider(replies.front().due);
        {
            std::lock_guard lock(mutex);
            for (const auto& t : timed)
                if (t.pending)
                    consider(t.due);
        }
        if (!next)
            return 1000;
        if (*next <= now)
            return 0;
        // Rounded up: with 0.4 ms left, rounding down would give 0 and poll() would spin until the
        // deadline.
        const auto ms = std::chrono::ceil<milliseconds>(*next - now).count();
        return static_cast<int>(std::min<long long>(ms, 1000));
    }

    void serve()
    {
        while (!stopping) {
            // `revents` starts at 0, so when a signal interrupts poll() both branches below are
            // skipped and the loop just runs its timed work.
            pollfd fds[2] = {{master.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            const int rc = ::poll(fds, 2, pollTimeout(Clock::now()));
            if (rc < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                std::uint8_t drain[64];
                // The pipe is non-blocking, so this ends as soon as it is empty. Several wake-ups
                // merge into one pass.
                while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::uint8_t buf[512];
                ssize_t n;
                bool got = false;
                // Relies on the master being non-blocking: reads until nothing is left, so that
                // the silence is measured from the end of the burst.
                while ((n = ::read(master.get(), buf, sizeof buf)) > 0) {
                    rx.insert(rx.end(), buf, buf + n);
                    got = true;
                }
                if (got)
                    lastRx = Clock::now();
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    std::this_thread::sleep_for(milliseconds(10));  // no busy loop on a broken line
            }
            // One time is used for the whole pass. A reply created in takeFrames() is normally due
            // slightly after it and goes out on the next pass, which pollTimeout() starts without
            // waiting.
            const auto now = Clock::now();
            takeFrames(now);
            runTimers(now);
            sendDueReplies(now);
            deliverEvents();
        }
        // Hands over lines queued since the last pass, before stop() discards what remains.
        deliverEvents();
    }

    void wake()
    {
        if (wakeWrite) {
            const std::uint8_t b = 1;
            // The result can be ignored: if the pipe is full, a wake-up is already waiting in it.
            [[maybe_unused]] const ssize_t n = ::write(wakeWrite.get(), &b, 1);
        }
    }

    // --- publishing ---
    bool fail(std::string* error, std::string message)
    {
        // `error` may be null when the caller does not want the text. The constant false lets
        // callers report and return in one statement.
        if (error)
            *error = std::move(message);
        return false;
    }

    // Creates the directory if needed and accepts an existing one only if it is a real directory,
    // owned by this user and not writable by others, since ports published there could otherwise
    // be replaced.
    bool checkDirectory(const std::string& dir, std::string* error)
    {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create the virtual port directory " + dir + ": " + systemError(errno));
        struct stat st {};
        // lstat() does not follow a symlink, so a link in place of the directory is rejected by
        // the next test.
        if (::lstat(dir.c_str(), &st) != 0)
            return fail(error, "cannot examine the virtual port directory " + dir + ": " + systemError(errno));
        if (!S_ISDIR(st.st_mode))
            return fail(error, "the virtual port directory " + dir + " is not a directory; remove it or fix it");
        if (st.st_uid != ::geteuid())
            return fail(error, "the virtual port directory " + dir +
                                   " belongs to another user; refusing to publish ports in it");
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return fail(error, "the virtual port directory " + dir +
                                   " is writable by group or others; make it private (chmod 700) first");
        return true;
    }

    bool openPty(std::string* error)
    {
        // Local owners hold the descriptors until each step has succeeded; an early return closes
        // them and leaves the members untouched.
        UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!m)
            return fail(error, "cannot open a pseudo-terminal: " + systemError(errno));
        if (::grantpt(m.get()) != 0 || ::unlockpt(m.get()) != 0)
            return fail(error, "cannot unlock the pseudo-terminal: " + systemError(errno));
        char name[128];
        if (::ptsname_r(m.get(), name, sizeof name) != 0)
            return fail(error, "cannot name the pseudo-terminal: " + systemError(errno));
        // The slave side can be opened only after grantpt() and unlockpt(). O_NOCTTY keeps it from
        // becoming the process's controlling terminal.
        UniqueFd s(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!s)
            return fail(error, std::string("cannot open ") + name + ": " + systemError(errno));
        // Raw before any client comes: no echo of requests back to the master, no line editing.
        termios tio {};
        if (::tcgetattr(s.get(), &tio) != 0)
            return fail(error, std::string("cannot read the settings of ") + name + ": " + systemError(errno));
        ::cfmakeraw(&tio);
        if (::tcsetattr(s.get(), TCSANOW, &tio) != 0)
            return fail(error, std::string("cannot set ") + name + " to raw mode: " + systemError(errno));
        const int flags = ::fcntl(m.get(), F_GETFL);
        if (flags < 0 || ::fcntl(m.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            return fail(error, "cannot make the pseudo-terminal non-blocking: " + systemError(errno));
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail(error, "cannot create the board's wake-up pipe: " + systemError(errno));
        wakeRead = UniqueFd(pipeFds[0]);
        wakeWrite = UniqueFd(pipeFds[1]);
        master = std::move(m);
        slave = std::move(s);
        tty = name;
        return true;
    }

    void unpublish()
    {
        if (link.empty())
            return;
        // Only our own symlink goes: someone may have replaced it meanwhile.
        char target[256];
        // readlink() adds no terminating zero, so the length it returns is used to build the
        // string.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == tty)
            ::unlink(link.c_str());
        link.clear();
    }

    // Call only when the serving thread is not running, as it uses these without the lock.
    // Dropping partial input and queued answers gives a restarted board an empty line.
    void closeAll()
    {
        master.reset();
        slave.reset();
        wakeRead.reset();
        wakeWrite.reset();
        rx.clear();
        replies.clear();
    }
};

VirtualBoard::VirtualBoard(Config config) : d(std::make_unique<Impl>(std::move(config)))
{
    // Set here so that address() works before start(). Clamping only makes the value fit a
    // register; start() is what refuses anything outside 1 to 247. Registers are not reset on
    // restart, so an address changed by a master stays.
    d->registers[0] = static_cast<std::uint16_t>(std::clamp(d->config.address, 0, 0xFFFF));
}

VirtualBoard::~VirtualBoard() { stop(); }

std::string VirtualBoard::portDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString() + "/relayboard";
}

std::string VirtualBoard::portPath() const { return portDirectory() + "/" + d->config.name; }

std::string VirtualBoard::ttyPath() const
{
    std::lock_guard lock(d->mutex);
    return d->tty;
}

bool VirtualBoard::start(std::string* error)
{
    const Config& c = d->config;
    {
        std::lock_guard lock(d->mutex);
        if (d->serving)
            return d->fail(error, "the board is already serving on " + d->link);
    }
    // The name becomes the last part of the published path; a slash or a dot entry would lead
    // outside the port directory or to the directory itself.
    if (c.name.empty() || c.name == "." || c.name == ".." || c.name.find('/') != std::string::npos)
        return d->fail(error, "invalid board name \"" + c.name + "\": it must be a plain file name");
    if (c.address < 1 || c.address > kMaxAddress)
        return d->fail(error, "invalid slave address " + std::to_string(c.address) + ": use 1 to 247");
    if (c.baud <= 0)
        return d->fail(error, "invalid baud rate " + std::to_string(c.baud));

    const std::string dir = portDirectory();
    const std::string path = dir + "/" + c.name;
    if (!d->checkDirectory(dir, error))
        return false;
    struct stat st {};
    // lstat() also finds a symlink whose terminal is gone, so a stale entry is reported here and
    // not overwritten.
    if (::lstat(path.c_str(), &st) == 0)
        return d->fail(error, path + " already exists; another board may be serving under the name \"" + c.name +
                                  "\" (choose another name, or remove the entry if it is stale)");
    if (!d->openPty(error)) {
        d->closeAll();
        return false;
    }
    // symlink() fails on an existing entry, so a race with another board cannot replace it.
    if (::symlink(d->tty.c_str(), path.c_str()) != 0) {
        // Saved first, because the close() calls in closeAll() may change errno.
        const int err = errno;
        d->closeAll();
        return d->fail(error, "cannot publish " + path + ": " + systemError(err));
    }
    {
        std::lock_guard lock(d->mutex);
        d->link = path;
        d->serving = true;
        // `serving` is set before the thread runs, so events are queued from the first request on.
        d->events.clear();
    }
    // Must be cleared before the thread is created, or after an earlier stop() the loop would end
    // at once.
    d->stopping = false;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

// Can be called repeatedly or on a board that never started. Relays, inputs, registers and the
// journal keep their contents.
void VirtualBoard::stop()
{
    if (d->thread.joinable()) {
        // The flag is set before the wake-up, so the loop sees it when poll() returns. The mutex
        // is not held while joining, because the thread needs it to finish its pass.
        d->stopping = true;
        d->wake();
        d->thread.join();
    }
    std::lock_guard lock(d->mutex);
    d->serving = false;
    d->unpublish();
    // Switches still pending are forgotten, so those relays stay in their present state.
    for (auto& t : d->timed)
        t.pending = false;
    d->events.clear();
    d->closeAll();
}

bool VirtualBoard::running() const
{
    std::lock_guard lock(d->mutex);
    return d->serving;
}

bool VirtualBoard::relay(int n) const
{
    std::lock_guard lock(d->mutex);
    // Relays are numbered from 1 here; a number out of range reads as off.
    return n >= 1 && n <= kChannels && d->coils[n - 1];
}

void VirtualBoard::setInput(int n, bool on)
{
    if (n < 1 || n > kChannels)
        return;
    {
        std::lock_guard lock(d->mutex);
        if (d->inputs[n - 1] == on)
            return;
        d->inputs[n - 1] = on;
        d->report("inputs " + d->inputText());
    }
    // Without this the event line could wait up to a second for the idle poll to end.
    d->wake();
}

bool VirtualBoard::input(int n) const
{
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels && d->inputs[n - 1];
}

int VirtualBoard::address() const
{
    std::lock_guard lock(d->mutex);
    return d->registers[0];
}

std::uint16_t VirtualBoard::holdingRegister(int reg) const
{
    std::lock_guard lock(d->mutex);
    return reg >= 0 && reg < kRegisters ? d->registers[reg] : 0;
}

std::vector<Frame> VirtualBoard::journal() const
{
    std::lock_guard lock(d->mutex);
    // Returns a copy made under the lock, so the caller can go through it while new frames arrive.
    return d->frames;
}

void VirtualBoard::clearJournal()
{
    std::lock_guard lock(d->mutex);
    d->frames.clear();
}

bool VirtualBoard::waitForFrames(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    // Counts the frames now in the journal, not those that arrive after the call, so it returns at
    // once if there are enough already. Call clearJournal() first to wait for new ones. False
    // means the time ran out.
    return d->journalChanged.wait_for(lock, milliseconds(timeoutMs), [&] { return d->frames.size() >= count; });
}

void VirtualBoard::setFault(Fault fault, int param)
{
    std::lock_guard lock(d->mutex);
    if (fault == Fault::Exception && param <= 0)
        param = 6;  // server device busy
    if (fault == Fault::Garbage && param <= 0)
        param = 7;
    d->fault = fault;
    // A negative delay for Late becomes 0. The setting affects requests handled from now on;
    // answers already queued keep what they have.
    d->faultParam = std::max(param, 0);
}

void VirtualBoard::setWireSpeed(bool on)
{
    std::lock_guard lock(d->mutex);
    d->wireSpeed = on;
}

void VirtualBoard::setEventSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lock(d->mutex);
    // Lines still queued go to the new sink. The old one may be finishing a call at this moment,
    // because deliverEvents() works on its own copy.
    d->sink = std::move(sink);
}

}  // namespace vboard
