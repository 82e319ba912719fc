#include "vboard/virtual_board.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

#include "pty/published_pty.h"
#include "vboard/rtu.h"

namespace vboard {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kJournalLimit = 100000;

using pty::UniqueFd;

std::string systemError(int err) { return std::strerror(err); }

std::array<int, kChannels> filled(int value) {
    std::array<int, kChannels> a{};
    a.fill(value);
    return a;
}

std::string bitText(const BoardState& s, bool inputs) {
    std::string text;
    for (int i = 0; i < kChannels; ++i)
        text += (inputs ? s.input(i) : s.coils[static_cast<std::size_t>(i)]) ? '1' : '0';
    return text;
}

}  // namespace

struct VirtualBoard::Impl {
    explicit Impl(Config c) : config(std::move(c)) {}

    const Config config;

    mutable std::mutex mutex;
    mutable std::condition_variable journalChanged;
    // Everything below up to the serving thread's own state is guarded by `mutex`.
    BoardState state;
    struct Timed {
        bool pending = false;
        Clock::time_point due;
        bool endState = false;
    };
    std::array<Timed, kChannels> timed{};
    std::array<bool, kChannels> noReturn{};
    std::array<int, kChannels> timerPercent = filled(100);
    std::vector<Frame> frames;
    std::atomic<bool> wireSpeed{false};  // read by the serving thread without the mutex
    std::atomic<bool> echo{false};       // likewise
    std::function<void(const std::string&)> sink;
    std::vector<std::string> events;
    bool serving = false;
    bool lineLost = false;  // the serving thread ended by itself: see lose()
    pty::PublishedPty pty;  // opened before the serving thread starts, closed after it ends

    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Serving thread only.
    std::vector<std::uint8_t> rx;
    Clock::time_point lastRx;
    // With wire pacing: when the last byte in `rx` has left the simulated line. The
    // pseudo-terminal hands over a whole request at once; a real line takes its time.
    Clock::time_point lineDone;
    struct Reply {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool paced;
    };
    std::deque<Reply> replies;

    // --- state changes (mutex held) ---
    void report(std::string line) {
        if (serving) events.push_back(std::move(line));
    }

    // Reports what a change to `state` did, as a person watching the board would see it.
    void reportChanges(const BoardState& before) {
        if (state.registers[0] != before.registers[0])
            report("address changed to " + std::to_string(state.registers[0]));
        for (std::size_t i = 0; i < kChannels; ++i)
            if (state.coils[i] != before.coils[i])
                report("relay " + std::to_string(i + 1) + (state.coils[i] ? " on" : " off"));
        const std::string inputs = bitText(state, true);
        if (inputs != bitText(before, true)) report("inputs " + inputs);
    }

    // --- serving thread ---
    milliseconds silence() const {
        // The 3.5-character gap ends a frame on a real line; a pseudo-terminal delivers a
        // master's write at once, so a wider gap costs nothing and survives a busy machine.
        const auto gap = milliseconds(35000 / std::max(config.baud, 1) + 1);
        return std::max(gap, milliseconds(20));
    }

    std::chrono::microseconds charTime() const {
        return std::chrono::microseconds(10'000'000 / std::max(config.baud, 1));
    }

    // `lineEnd`: when the frame's last byte left the simulated line.
    void handleFrame(std::vector<std::uint8_t> bytes, Clock::time_point lineEnd) {
        std::optional<Reply> reply;
        {
            std::lock_guard lock(mutex);
            // A board left running for days must not grow without end: drop the older half.
            if (frames.size() >= kJournalLimit)
                frames.erase(frames.begin(), frames.begin() + kJournalLimit / 2);
            const BoardState before = state;
            Answer answer = answerFrame(state, bytes);
            frames.push_back(decodeFrame(std::move(bytes)));
            journalChanged.notify_all();
            const auto now = Clock::now();
            // A coil written by the master overrides whatever the channel was timing.
            for (int ch : answer.coilsWritten) timed[static_cast<std::size_t>(ch)].pending = false;
            for (const TimedStart& t : answer.timedStarts) {
                const auto ch = static_cast<std::size_t>(t.channel);
                timed[ch] = {true, now + milliseconds(t.tenths) * timerPercent[ch], t.endState};
            }
            reportChanges(before);
            if (answer.reply.empty()) return;
            auto due = now;
            if (wireSpeed) due = std::max(now, lineEnd + charTime() * 7 / 2);
            if (state.fault == Fault::Late) due += milliseconds(state.faultParam);
            reply = Reply{due, std::move(answer.reply), wireSpeed};
        }
        replies.push_back(std::move(*reply));
    }

    // Splits the received bytes into frames: by the length the function code gives when
    // the CRC confirms it, otherwise by the silence after the last byte.
    void takeFrames(Clock::time_point now) {
        while (!rx.empty()) {
            const int len = rtu::requestLength(rx);
            if (len > 0 && static_cast<std::size_t>(len) <= rx.size() &&
                rtu::crcOk(std::vector<std::uint8_t>(rx.begin(), rx.begin() + len))) {
                std::vector<std::uint8_t> frame(rx.begin(), rx.begin() + len);
                rx.erase(rx.begin(), rx.begin() + len);
                handleFrame(std::move(frame), lineDone - charTime() * static_cast<long>(rx.size()));
                continue;
            }
            const auto quietSince = wireSpeed ? std::max(lastRx, lineDone) : lastRx;
            if (now - quietSince >= silence() || rx.size() > kMaxFrame) {
                handleFrame(std::move(rx), lineDone);
                rx.clear();
            }
            break;
        }
    }

    void received(const std::uint8_t* data, std::size_t size, Clock::time_point now) {
        rx.insert(rx.end(), data, data + size);
        lastRx = now;
        lineDone =
            (wireSpeed ? std::max(lineDone, now) : now) + charTime() * static_cast<long>(size);
    }

    void writeAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(pty.fd(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // nobody drains the line: the reply is lost, as on a real wire
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void sendDueReplies(Clock::time_point now) {
        while (!replies.empty() && replies.front().due <= now) {
            const Reply r = std::move(replies.front());
            replies.pop_front();
            if (!r.paced) {
                writeAll(r.bytes.data(), r.bytes.size());
                continue;
            }
            auto next = Clock::now();
            for (std::uint8_t b : r.bytes) {
                std::this_thread::sleep_until(next);
                writeAll(&b, 1);
                next += charTime();
            }
        }
    }

    void runTimers(Clock::time_point now) {
        std::lock_guard lock(mutex);
        const BoardState before = state;
        for (std::size_t i = 0; i < kChannels; ++i) {
            if (timed[i].pending && timed[i].due <= now) {
                timed[i].pending = false;
                // A relay that never returns from its timed switch, or one stuck, stays put.
                if (!noReturn[i]) switchRelay(state, static_cast<int>(i), timed[i].endState);
            }
        }
        reportChanges(before);
    }

    void deliverEvents() {
        std::vector<std::string> lines;
        std::function<void(const std::string&)> target;
        {
            std::lock_guard lock(mutex);
            lines.swap(events);
            target = sink;
        }
        if (target)
            for (const auto& line : lines) target(line);
    }

    int pollTimeout(Clock::time_point now) {
        std::optional<Clock::time_point> next;
        auto consider = [&next](Clock::time_point t) {
            if (!next || t < *next) next = t;
        };
        if (!rx.empty()) consider((wireSpeed ? std::max(lastRx, lineDone) : lastRx) + silence());
        if (!replies.empty()) consider(replies.front().due);
        {
            std::lock_guard lock(mutex);
            for (const auto& t : timed)
                if (t.pending) consider(t.due);
        }
        if (!next) return 1000;
        if (*next <= now) return 0;
        const auto ms = std::chrono::ceil<milliseconds>(*next - now).count();
        return static_cast<int>(std::min<long long>(ms, 1000));
    }

    // The board's end of the line is gone for good (closed, or no terminal any more):
    // say so once and stop serving, rather than spin on a descriptor that never recovers.
    void lose(const std::string& why) {
        std::lock_guard lock(mutex);
        report("line lost: " + why + "; the board no longer serves");
        lineLost = true;
    }

    void serve() {
        while (!stopping) {
            pollfd fds[2] = {{pty.fd(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            const int rc = ::poll(fds, 2, pollTimeout(Clock::now()));
            if (rc < 0 && errno != EINTR) {
                lose("cannot wait for the pseudo-terminal: " + systemError(errno));
                break;
            }
            if (fds[1].revents & POLLIN) {
                std::uint8_t drain[64];
                while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
                }
            }
            if (fds[0].revents & POLLNVAL) {
                lose("the pseudo-terminal " + pty.tty() + " was closed");
                break;
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::uint8_t buf[512];
                ssize_t n;
                bool got = false;
                while ((n = ::read(pty.fd(), buf, sizeof buf)) > 0) {
                    // The adapter's echo leaves while the request is still coming in.
                    if (echo) writeAll(buf, static_cast<std::size_t>(n));
                    received(buf, static_cast<std::size_t>(n), Clock::now());
                    got = true;
                }
                const int err = errno;
                if (!got && n == 0) {
                    lose("the pseudo-terminal " + pty.tty() + " has no more input");
                    break;
                }
                // EIO is a pseudo-terminal whose other side is closed: a client may open it again.
                if (!got && n < 0 && err == EIO)
                    std::this_thread::sleep_for(milliseconds(10));  // no busy loop meanwhile
                else if (!got && n < 0 && err != EAGAIN && err != EINTR) {
                    lose("cannot read the pseudo-terminal " + pty.tty() + ": " + systemError(err));
                    break;
                }
            }
            const auto now = Clock::now();
            takeFrames(now);
            runTimers(now);
            sendDueReplies(now);
            deliverEvents();
        }
        deliverEvents();
    }

    void wake() {
        if (wakeWrite) {
            const std::uint8_t b = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeWrite.get(), &b, 1);
        }
    }

    // --- publishing ---
    bool fail(std::string* error, std::string message) {
        if (error) *error = std::move(message);
        return false;
    }

    // The serving thread waits on the terminal and on this pipe, which a change made by
    // another thread writes to, so that the change is served at once.
    bool openWakePipe(std::string* error) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail(error, "cannot create the board's wake-up pipe: " + systemError(errno));
        wakeRead = UniqueFd(pipeFds[0]);
        wakeWrite = UniqueFd(pipeFds[1]);
        return true;
    }

    void closeAll() {
        pty.close();
        wakeRead.reset();
        wakeWrite.reset();
        rx.clear();
        replies.clear();
    }
};

VirtualBoard::VirtualBoard(Config config) : d(std::make_unique<Impl>(std::move(config))) {
    d->state.registers[0] = static_cast<std::uint16_t>(std::clamp(d->config.address, 0, 0xFFFF));
}

VirtualBoard::~VirtualBoard() { stop(); }

std::string VirtualBoard::portDirectory() { return pty::portDirectory(); }

std::string VirtualBoard::portPath() const { return portDirectory() + "/" + d->config.name; }

std::string VirtualBoard::ttyPath() const {
    std::lock_guard lock(d->mutex);
    return d->pty.tty();
}

bool VirtualBoard::start(std::string* error) {
    const Config& c = d->config;
    std::lock_guard lock(d->mutex);
    if (d->serving) return d->fail(error, "the board is already serving on " + d->pty.link());
    if (c.address < 1 || c.address > kMaxAddress)
        return d->fail(error,
                       "invalid slave address " + std::to_string(c.address) + ": use 1 to 247");
    if (c.baud <= 0) return d->fail(error, "invalid baud rate " + std::to_string(c.baud));
    if (!d->pty.open(c.name, error) || !d->openWakePipe(error)) {
        d->closeAll();
        return false;
    }
    d->serving = true;
    d->lineLost = false;
    d->events.clear();
    d->stopping = false;
    d->thread = std::thread([this] { d->serve(); });
    return true;
}

void VirtualBoard::stop() {
    if (d->thread.joinable()) {
        d->stopping = true;
        d->wake();
        d->thread.join();
    }
    std::lock_guard lock(d->mutex);
    d->serving = false;
    for (auto& t : d->timed) t.pending = false;
    d->events.clear();
    d->closeAll();
}

bool VirtualBoard::running() const {
    std::lock_guard lock(d->mutex);
    return d->serving && !d->lineLost;
}

bool VirtualBoard::relay(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels && d->state.coils[static_cast<std::size_t>(n - 1)];
}

void VirtualBoard::setInput(int n, bool on) {
    if (n < 1 || n > kChannels) return;
    {
        std::lock_guard lock(d->mutex);
        const BoardState before = d->state;
        d->state.inputs[static_cast<std::size_t>(n - 1)] = on;
        d->reportChanges(before);
    }
    d->wake();
}

bool VirtualBoard::input(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels && d->state.input(n - 1);
}

int VirtualBoard::address() const {
    std::lock_guard lock(d->mutex);
    return d->state.registers[0];
}

std::uint16_t VirtualBoard::holdingRegister(int reg) const {
    std::lock_guard lock(d->mutex);
    return reg >= 0 && reg < kRegisters ? d->state.registers[static_cast<std::size_t>(reg)] : 0;
}

std::vector<Frame> VirtualBoard::journal() const {
    std::lock_guard lock(d->mutex);
    return d->frames;
}

void VirtualBoard::clearJournal() {
    std::lock_guard lock(d->mutex);
    d->frames.clear();
}

bool VirtualBoard::waitForFrames(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    return d->journalChanged.wait_for(lock, milliseconds(timeoutMs),
                                      [&] { return d->frames.size() >= count; });
}

void VirtualBoard::setFault(Fault fault, int param) {
    std::lock_guard lock(d->mutex);
    if (fault == Fault::Exception && param <= 0) param = 6;  // server device busy
    if (fault == Fault::Garbage && param <= 0) param = 7;
    d->state.fault = fault;
    d->state.faultParam = std::max(param, 0);
}

void VirtualBoard::setWireSpeed(bool on) {
    std::lock_guard lock(d->mutex);
    d->wireSpeed = on;
}

void VirtualBoard::setEcho(bool on) { d->echo = on; }

bool VirtualBoard::echo() const { return d->echo; }

void VirtualBoard::setStuck(int n, bool stuck) {
    if (n < 1 || n > kChannels) return;
    std::lock_guard lock(d->mutex);
    d->state.stuck[static_cast<std::size_t>(n - 1)] = stuck;
}

bool VirtualBoard::stuck(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels && d->state.stuck[static_cast<std::size_t>(n - 1)];
}

void VirtualBoard::setNoReturn(int n, bool on) {
    if (n < 1 || n > kChannels) return;
    std::lock_guard lock(d->mutex);
    d->noReturn[static_cast<std::size_t>(n - 1)] = on;
}

bool VirtualBoard::noReturn(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels && d->noReturn[static_cast<std::size_t>(n - 1)];
}

void VirtualBoard::setCoupled(int n, int partner) {
    if (n < 1 || n > kChannels || partner < 0 || partner > kChannels || partner == n) return;
    std::lock_guard lock(d->mutex);
    d->state.coupled[static_cast<std::size_t>(n - 1)] = partner;
}

int VirtualBoard::coupled(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels ? d->state.coupled[static_cast<std::size_t>(n - 1)] : 0;
}

void VirtualBoard::setTimerPercent(int n, int percent) {
    if (n < 1 || n > kChannels || percent < 1) return;
    std::lock_guard lock(d->mutex);
    d->timerPercent[static_cast<std::size_t>(n - 1)] = percent;
}

int VirtualBoard::timerPercent(int n) const {
    std::lock_guard lock(d->mutex);
    return n >= 1 && n <= kChannels ? d->timerPercent[static_cast<std::size_t>(n - 1)] : 100;
}

void VirtualBoard::setLoopback(bool on) {
    {
        std::lock_guard lock(d->mutex);
        const BoardState before = d->state;
        d->state.loopback = on;
        d->reportChanges(before);
    }
    d->wake();
}

bool VirtualBoard::loopback() const {
    std::lock_guard lock(d->mutex);
    return d->state.loopback;
}

void VirtualBoard::setEventSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(d->mutex);
    d->sink = std::move(sink);
}

}  // namespace vboard
