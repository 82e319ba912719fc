#include "vboard/virtual_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "pty/published_pty.h"
#include "vboard/mbap.h"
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

const char* transportName(Transport t) {
    switch (t) {
        case Transport::ModbusTcp:
            return "Modbus TCP";
        case Transport::RtuOverTcp:
            return "RTU over TCP";
        default:
            return "pseudo-terminal";
    }
}

// Exception 0x0B, gateway target device failed to respond, to the request `frame`.
std::vector<std::uint8_t> gatewayTargetFailed(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> reply{frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), 0x0B};
    rtu::appendCrc(reply);
    return reply;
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
    std::uint64_t framesBefore = 0;  // frames journalled and dropped since the last clear
    InFlightRecord record;
    GatewayFaults gateway;
    long accepted = 0;
    int open = 0;
    std::atomic<bool> wireSpeed{false};  // read by the serving thread without the mutex
    std::atomic<bool> echo{false};       // likewise
    std::function<void(const std::string&)> sink;
    std::vector<std::string> events;
    bool serving = false;
    bool lineLost = false;  // the serving thread ended by itself: see lose()
    pty::PublishedPty pty;  // opened before the serving thread starts, closed after it ends
    // Likewise the listening sockets; their ports are read under the mutex.
    struct Listener {
        Transport transport;
        UniqueFd fd;
        int port = 0;
        std::string bound;
    };
    std::vector<Listener> listeners;

    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // --- serving thread only, from here on ---
    struct Reply {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
        bool paced = false;  // the pseudo-terminal's wire speed: byte by byte at the baud rate
        int gapMs = -1;      // a gateway's split: one byte per write, this far apart
        std::size_t sent = 0;
        int answers = 1;  // the requests whose reply is done once these bytes are out
        std::vector<std::uint64_t> frames;  // their numbers in the journal
    };
    // One end that requests come in on: the pseudo-terminal, or one TCP connection.
    struct Conn {
        int id = 0;  // 0: the pseudo-terminal
        Transport transport = Transport::Pty;
        UniqueFd socket;  // TCP only
        std::string peer;
        std::vector<std::uint8_t> rx;
        Clock::time_point lastRx;
        // With wire pacing: when the last byte in `rx` has left the simulated line. The
        // pseudo-terminal hands over a whole request at once; a real line takes its time.
        Clock::time_point lineDone;
        Clock::time_point lastTraffic;  // for the gateway's idle time
        std::deque<Reply> replies;
        std::optional<Reply> held;  // the merge fault's reply waiting for the next one
        int awaiting = 0;           // requests in flight: see InFlightRecord
        bool gone = false;
    };
    Conn ptyConn;
    std::list<Conn> conns;  // TCP; a list, so that a Conn stays where it is
    int nextConnId = 1;
    int totalAwaiting = 0;
    GatewayFaults faultsNow;  // `gateway` as the serving thread read it this turn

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

    // Returns the frame's number, by which its reply finds it again.
    std::uint64_t journal(Frame frame) {
        // A board left running for days must not grow without end: drop the older half.
        if (frames.size() >= kJournalLimit) {
            frames.erase(frames.begin(), frames.begin() + kJournalLimit / 2);
            framesBefore += kJournalLimit / 2;
        }
        frames.push_back(std::move(frame));
        journalChanged.notify_all();
        return framesBefore + frames.size() - 1;
    }

    void stampReplied(const std::vector<std::uint64_t>& numbers, Clock::time_point at) {
        std::lock_guard lock(mutex);
        for (const std::uint64_t n : numbers)
            if (n >= framesBefore && n - framesBefore < frames.size())
                frames[static_cast<std::size_t>(n - framesBefore)].replied = at;
        journalChanged.notify_all();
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

    int fdOf(const Conn& c) const {
        return c.transport == Transport::Pty ? pty.fd() : c.socket.get();
    }

    // Frames that reached the board but are no request to answer: what was left when a
    // connection ended, or an MBAP stream out of step.
    void journalOnly(const Conn& c, std::vector<std::uint8_t> bytes, bool rtuFrame) {
        Frame f;
        if (rtuFrame) {
            f = decodeFrame(std::move(bytes));
        } else {
            f.time = Clock::now();
            if (bytes.size() >= 2) f.transactionId = mbap::transactionId(bytes);
            f.bytes = std::move(bytes);
        }
        f.transport = c.transport;
        f.connection = c.id;
        std::lock_guard lock(mutex);
        journal(std::move(f));
    }

    // The reply `rtu` (an RTU frame) as `c` carries it.
    std::vector<std::uint8_t> framed(const Conn& c, std::vector<std::uint8_t> rtu,
                                     const std::vector<std::uint8_t>& request, int tid) {
        if (c.transport != Transport::ModbusTcp || state.fault == Fault::Garbage) return rtu;
        if (state.fault == Fault::BadCrc) rtu = gatewayTargetFailed(request);
        auto id = static_cast<std::uint16_t>(tid);
        if (gateway.transactionId == GatewayFaults::TransactionId::Next) ++id;
        if (gateway.transactionId == GatewayFaults::TransactionId::Zero) id = 0;
        return mbap::fromRtu(rtu, id);
    }

    // `bytes`: an RTU frame (over Modbus TCP, as the gateway puts it on its line);
    // `lineEnd`: when its last byte left the simulated line; `tid`: its transaction id.
    void handleFrame(Conn& c, std::vector<std::uint8_t> bytes, Clock::time_point lineEnd,
                     int tid = -1) {
        std::optional<Reply> reply;
        {
            std::lock_guard lock(mutex);
            const BoardState before = state;
            Answer answer = answerFrame(state, bytes);
            Frame f = decodeFrame(bytes);
            f.transport = c.transport;
            f.connection = c.id;
            f.transactionId = tid;
            const std::uint64_t number = journal(std::move(f));
            const auto now = Clock::now();
            // A coil written by the master overrides whatever the channel was timing.
            for (int ch : answer.coilsWritten) timed[static_cast<std::size_t>(ch)].pending = false;
            for (const TimedStart& t : answer.timedStarts) {
                const auto ch = static_cast<std::size_t>(t.channel);
                timed[ch] = {true, now + milliseconds(t.tenths) * timerPercent[ch], t.endState};
            }
            reportChanges(before);
            if (answer.reply.empty()) return;
            Reply r;
            r.due = now;
            r.frames = {number};
            const bool tcp = c.transport != Transport::Pty;
            if (wireSpeed && !tcp) {
                r.due = std::max(now, lineEnd + charTime() * 7 / 2);
                r.paced = true;
            } else if (wireSpeed) {
                // The gateway hands the reply on once its line has carried all of it.
                r.due = std::max(now, lineEnd + charTime() * 7 / 2 +
                                          charTime() * static_cast<long>(answer.reply.size()));
            }
            if (state.fault == Fault::Late) r.due += milliseconds(state.faultParam);
            r.bytes = framed(c, std::move(answer.reply), bytes, tid);
            if (tcp && gateway.split) r.gapMs = std::max(gateway.splitGapMs, 0);
            if (c.awaiting > 0) ++record.overlaps;
            ++c.awaiting;
            ++totalAwaiting;
            record.mostOnOneConnection = std::max(record.mostOnOneConnection, c.awaiting);
            record.mostOnBoard = std::max(record.mostOnBoard, totalAwaiting);
            if (tcp && gateway.merge) {
                if (!c.held) {
                    c.held = std::move(r);
                    return;
                }
                Reply both = std::move(*c.held);
                c.held.reset();
                both.bytes.insert(both.bytes.end(), r.bytes.begin(), r.bytes.end());
                both.due = std::max(both.due, r.due);
                both.answers += r.answers;
                both.frames.insert(both.frames.end(), r.frames.begin(), r.frames.end());
                both.gapMs = r.gapMs;
                r = std::move(both);
            }
            reply = std::move(r);
        }
        c.replies.push_back(std::move(*reply));
    }

    // Splits the received bytes into frames: by the length the function code gives when
    // the CRC confirms it, otherwise by the silence after the last byte. Over Modbus TCP,
    // by the length in the MBAP header alone.
    void takeFrames(Conn& c, Clock::time_point now) {
        if (c.transport == Transport::ModbusTcp) return takeMbapFrames(c, now);
        while (!c.rx.empty()) {
            const int len = rtu::requestLength(c.rx);
            if (len > 0 && static_cast<std::size_t>(len) <= c.rx.size() &&
                rtu::crcOk(std::vector<std::uint8_t>(c.rx.begin(), c.rx.begin() + len))) {
                std::vector<std::uint8_t> frame(c.rx.begin(), c.rx.begin() + len);
                c.rx.erase(c.rx.begin(), c.rx.begin() + len);
                handleFrame(c, std::move(frame),
                            c.lineDone - charTime() * static_cast<long>(c.rx.size()));
                continue;
            }
            const auto quietSince = wireSpeed ? std::max(c.lastRx, c.lineDone) : c.lastRx;
            if (now - quietSince >= silence() || c.rx.size() > kMaxFrame) {
                handleFrame(c, std::move(c.rx), c.lineDone);
                c.rx.clear();
            }
            break;
        }
    }

    void takeMbapFrames(Conn& c, Clock::time_point now) {
        while (!c.rx.empty() && !c.gone) {
            const mbap::Cut cut = mbap::cut(c.rx);
            if (cut.kind == mbap::Cut::Kind::NeedMore) return;
            if (cut.kind == mbap::Cut::Kind::OutOfStep) {
                // Nothing after a broken header can be found again: the gateway hangs up.
                journalOnly(c, std::move(c.rx), false);
                c.rx.clear();
                endConnection(c, "the MBAP header is out of step (" + cut.why + ")");
                return;
            }
            std::vector<std::uint8_t> adu(c.rx.begin(),
                                          c.rx.begin() + static_cast<long>(cut.length));
            c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<long>(cut.length));
            std::vector<std::uint8_t> frame = mbap::toRtu(adu);
            const auto lineEnd = now + charTime() * static_cast<long>(frame.size());
            handleFrame(c, std::move(frame), lineEnd, mbap::transactionId(adu));
        }
    }

    void received(Conn& c, const std::uint8_t* data, std::size_t size, Clock::time_point now) {
        c.rx.insert(c.rx.end(), data, data + size);
        c.lastRx = now;
        c.lastTraffic = now;
        c.lineDone =
            (wireSpeed ? std::max(c.lineDone, now) : now) + charTime() * static_cast<long>(size);
    }

    // False when the connection is gone; a reply that nobody drains is lost, as on a wire.
    bool writeAll(const Conn& c, const std::uint8_t* data, std::size_t size) {
        const int fd = fdOf(c);
        const bool tcp = c.transport != Transport::Pty;
        while (size > 0) {
            const ssize_t n = tcp ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && tcp && errno != EAGAIN) return false;
            if (n <= 0) return true;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void replied(Conn& c, const Reply& r) {
        c.awaiting = std::max(c.awaiting - r.answers, 0);
        totalAwaiting = std::max(totalAwaiting - r.answers, 0);
        // The gateway's idle time, too, counts from the reply's last byte.
        const auto done = Clock::now();
        c.lastTraffic = done;
        stampReplied(r.frames, done);
    }

    void sendDueReplies(Conn& c, Clock::time_point now) {
        while (!c.gone && !c.replies.empty() && c.replies.front().due <= now) {
            Reply& r = c.replies.front();
            c.lastTraffic = now;
            if (r.gapMs >= 0) {
                // One byte a write; the next one after the gap, or at once without one.
                bool ok = true;
                do {
                    ok = writeAll(c, &r.bytes[r.sent], 1);
                    ++r.sent;
                } while (ok && r.gapMs == 0 && r.sent < r.bytes.size());
                if (!ok) return endConnection(c, "the master's end is gone");
                if (r.sent < r.bytes.size()) {
                    r.due = Clock::now() + milliseconds(r.gapMs);
                    return;
                }
            } else if (!r.paced) {
                if (!writeAll(c, r.bytes.data(), r.bytes.size()))
                    return endConnection(c, "the master's end is gone");
            } else {
                auto next = Clock::now();
                for (std::uint8_t b : r.bytes) {
                    std::this_thread::sleep_until(next);
                    writeAll(c, &b, 1);
                    next += charTime();
                }
            }
            replied(c, r);
            c.replies.pop_front();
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
        auto considerConn = [&](const Conn& c) {
            if (!c.rx.empty() && c.transport != Transport::ModbusTcp)
                consider((wireSpeed ? std::max(c.lastRx, c.lineDone) : c.lastRx) + silence());
            if (!c.replies.empty()) consider(c.replies.front().due);
            if (c.transport != Transport::Pty && faultsNow.idleCloseMs > 0)
                consider(c.lastTraffic + milliseconds(faultsNow.idleCloseMs));
        };
        if (config.pty) considerConn(ptyConn);
        for (const Conn& c : conns) considerConn(c);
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

    // --- TCP connections ---
    void acceptFrom(Listener& l) {
        for (;;) {
            std::string peer;
            UniqueFd fd = net::acceptFrom(l.fd.get(), &peer);
            if (!fd) return;
            Conn& c = conns.emplace_back();
            c.id = nextConnId++;
            c.transport = l.transport;
            c.socket = std::move(fd);
            c.peer = peer;
            c.lastTraffic = c.lastRx = c.lineDone = Clock::now();
            std::lock_guard lock(mutex);
            ++accepted;
            ++open;
            report("connection " + std::to_string(c.id) + " from " + peer + " (" +
                   transportName(c.transport) + ")");
        }
    }

    // Ends a connection: what it left unfinished is journalled, its replies are dropped.
    void endConnection(Conn& c, const std::string& why) {
        if (c.gone) return;
        c.gone = true;
        if (!c.rx.empty()) journalOnly(c, std::move(c.rx), c.transport == Transport::RtuOverTcp);
        c.rx.clear();
        int dropped = c.held ? c.held->answers : 0;
        for (const Reply& r : c.replies) dropped += r.answers;
        totalAwaiting = std::max(totalAwaiting - dropped, 0);
        c.replies.clear();
        c.held.reset();
        c.socket.reset();
        std::lock_guard lock(mutex);
        --open;
        report("connection " + std::to_string(c.id) + " closed: " + why);
    }

    void readConnection(Conn& c, short revents, Clock::time_point now) {
        if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
        std::uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::recv(c.socket.get(), buf, sizeof buf, 0);
            if (n > 0) {
                const auto size = static_cast<std::size_t>(n);
                // A transparent gateway passes its line's echo on; a translating one cannot.
                if (echo && c.transport == Transport::RtuOverTcp) writeAll(c, buf, size);
                received(c, buf, size, now);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            takeFrames(c, now);  // whatever came before the end is still served, if whole
            return endConnection(c, n == 0 ? "the master hung up"
                                           : "the master's end failed: " + systemError(errno));
        }
    }

    // The gateway's own idle time: a connection that has said nothing for it is closed.
    void closeIdle(Conn& c, Clock::time_point now) {
        const int idle = faultsNow.idleCloseMs;
        if (idle > 0 && now - c.lastTraffic >= milliseconds(idle))
            endConnection(c, "idle for " + std::to_string(idle) + " ms (the gateway's idle time)");
    }

    // A held reply waits for the next only while the merge fault lasts.
    void releaseHeld(Conn& c) {
        if (c.held && !faultsNow.merge) {
            c.replies.push_back(std::move(*c.held));
            c.held.reset();
        }
    }

    bool readPty() {
        std::uint8_t buf[512];
        ssize_t n;
        bool got = false;
        while ((n = ::read(pty.fd(), buf, sizeof buf)) > 0) {
            // The adapter's echo leaves while the request is still coming in.
            if (echo) writeAll(ptyConn, buf, static_cast<std::size_t>(n));
            received(ptyConn, buf, static_cast<std::size_t>(n), Clock::now());
            got = true;
        }
        const int err = errno;
        if (!got && n == 0) {
            lose("the pseudo-terminal " + pty.tty() + " has no more input");
            return false;
        }
        // EIO is a pseudo-terminal whose other side is closed: a client may open it again.
        if (!got && n < 0 && err == EIO)
            std::this_thread::sleep_for(milliseconds(10));  // no busy loop meanwhile
        else if (!got && n < 0 && err != EAGAIN && err != EINTR) {
            lose("cannot read the pseudo-terminal " + pty.tty() + ": " + systemError(err));
            return false;
        }
        return true;
    }

    void serve() {
        enum class Kind { Wake, Pty, Listen, Conn };
        struct Slot {
            Kind kind;
            Listener* listener = nullptr;
            Conn* conn = nullptr;
        };
        std::vector<pollfd> fds;
        std::vector<Slot> slots;
        while (!stopping) {
            {
                std::lock_guard lock(mutex);
                faultsNow = gateway;
            }
            fds.clear();
            slots.clear();
            fds.push_back({wakeRead.get(), POLLIN, 0});
            slots.push_back({Kind::Wake});
            if (config.pty) {
                fds.push_back({pty.fd(), POLLIN, 0});
                slots.push_back({Kind::Pty});
            }
            for (Listener& l : listeners) {
                fds.push_back({l.fd.get(), POLLIN, 0});
                slots.push_back({Kind::Listen, &l});
            }
            for (Conn& c : conns) {
                fds.push_back({c.socket.get(), POLLIN, 0});
                slots.push_back({Kind::Conn, nullptr, &c});
            }
            const int rc = ::poll(fds.data(), fds.size(), pollTimeout(Clock::now()));
            if (rc < 0 && errno != EINTR) {
                lose("cannot wait for the board's line: " + systemError(errno));
                break;
            }
            const auto now = Clock::now();
            bool lost = false;
            for (std::size_t i = 0; i < fds.size() && rc > 0 && !lost; ++i) {
                const short ev = fds[i].revents;
                switch (slots[i].kind) {
                    case Kind::Wake:
                        if (ev & POLLIN) {
                            std::uint8_t drain[64];
                            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
                            }
                        }
                        break;
                    case Kind::Pty:
                        if (ev & POLLNVAL) {
                            lose("the pseudo-terminal " + pty.tty() + " was closed");
                            lost = true;
                        } else if (ev & (POLLIN | POLLHUP | POLLERR)) {
                            lost = !readPty();
                        }
                        break;
                    case Kind::Listen:
                        if (ev & POLLIN) acceptFrom(*slots[i].listener);
                        break;
                    case Kind::Conn:
                        readConnection(*slots[i].conn, ev, now);
                        break;
                }
            }
            if (lost) break;
            const auto later = Clock::now();
            if (config.pty) {
                takeFrames(ptyConn, later);
                sendDueReplies(ptyConn, later);
            }
            for (Conn& c : conns) {
                if (c.gone) continue;
                takeFrames(c, later);
                releaseHeld(c);
                sendDueReplies(c, later);
                closeIdle(c, later);
            }
            conns.remove_if([](const Conn& c) { return c.gone; });
            runTimers(later);
            deliverEvents();
        }
        for (Conn& c : conns) endConnection(c, "the board stopped");
        conns.clear();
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

    bool openListeners(std::string* error) {
        const std::pair<Transport, const std::optional<ListenAddress>*> wanted[] = {
            {Transport::ModbusTcp, &config.tcp}, {Transport::RtuOverTcp, &config.rtuTcp}};
        for (const auto& [transport, address] : wanted) {
            if (!*address) continue;
            Listener l{transport, {}, 0, {}};
            std::string why;
            l.fd = net::listenOn(**address, &l.port, &l.bound, &why);
            if (!l.fd) return fail(error, why + " (" + transportName(transport) + ")");
            listeners.push_back(std::move(l));
        }
        return true;
    }

    void closeAll() {
        pty.close();
        listeners.clear();
        wakeRead.reset();
        wakeWrite.reset();
        ptyConn = Conn{};
        conns.clear();
        totalAwaiting = 0;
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

int VirtualBoard::boundPort(Transport transport) const {
    std::lock_guard lock(d->mutex);
    for (const auto& l : d->listeners)
        if (l.transport == transport) return l.port;
    return 0;
}

std::string VirtualBoard::boundAddress(Transport transport) const {
    std::lock_guard lock(d->mutex);
    for (const auto& l : d->listeners)
        if (l.transport == transport) return l.bound;
    return {};
}

long VirtualBoard::connectionsAccepted() const {
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

int VirtualBoard::openConnections() const {
    std::lock_guard lock(d->mutex);
    return d->open;
}

bool VirtualBoard::start(std::string* error) {
    const Config& c = d->config;
    std::lock_guard lock(d->mutex);
    if (d->serving) return d->fail(error, "the board is already serving");
    if (c.address < 1 || c.address > kMaxAddress)
        return d->fail(error,
                       "invalid slave address " + std::to_string(c.address) + ": use 1 to 247");
    if (c.baud <= 0) return d->fail(error, "invalid baud rate " + std::to_string(c.baud));
    if (!c.pty && !c.tcp && !c.rtuTcp)
        return d->fail(error, "the board has nowhere to serve: no pseudo-terminal and no TCP");
    if ((c.pty && !d->pty.open(c.name, error)) || !d->openListeners(error) ||
        !d->openWakePipe(error)) {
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
    d->framesBefore += d->frames.size();
    d->frames.clear();
    d->record = {};
}

InFlightRecord VirtualBoard::inFlight() const {
    std::lock_guard lock(d->mutex);
    return d->record;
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

void VirtualBoard::setGatewayFaults(const GatewayFaults& faults) {
    {
        std::lock_guard lock(d->mutex);
        d->gateway = faults;
        d->gateway.splitGapMs = std::max(faults.splitGapMs, 0);
        d->gateway.idleCloseMs = std::max(faults.idleCloseMs, 0);
    }
    d->wake();  // a held reply goes, an idle time starts counting
}

GatewayFaults VirtualBoard::gatewayFaults() const {
    std::lock_guard lock(d->mutex);
    return d->gateway;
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
