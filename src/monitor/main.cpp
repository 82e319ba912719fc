// relay-line-monitor: sits between a Modbus master and a real serial port, passes every
// byte both ways unchanged, and shows each frame on the line with its meaning.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "monitor/line_ends.h"
#include "monitor/line_log.h"

using namespace monitor;

namespace {

const char* const kUsage =
    "usage: relay-line-monitor --device DEVICE [--baud B] [--name NAME] [--output FILE] [--csv]\n"
    "                          [--quiet] [--timeout MS]\n"
    "Passes every byte between a Modbus master and the serial port DEVICE unchanged and prints\n"
    "one line per frame: time, direction, bytes, CRC, reply time and meaning. The master opens\n"
    "the monitor's own port, published as NAME in the virtual port directory.\n"
    "  --device DEVICE  the real port (/dev/ttyUSB0), or a virtual board's entry\n"
    "  --baud B         line speed, 8N1 (default: 9600)\n"
    "  --name NAME      entry name of the monitor's port (default: monitor)\n"
    "  --output FILE    also write every line to FILE as it happens\n"
    "  --csv            write FILE as CSV (without --output: standard output)\n"
    "  --quiet          print only notices and the summary, not the frames\n"
    "  --timeout MS     a reply later than this counts as missing (default: 500)\n"
    "Stops on SIGINT or SIGTERM and prints a summary.\n";

bool parseInt(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 100'000'000L) return false;
    out = static_cast<int>(v);
    return true;
}

struct Options {
    std::string device;
    int baud = 9600;
    std::string name = "monitor";
    std::string output;
    bool csv = false;
    bool quiet = false;
    int timeoutMs = 500;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Where the lines go: standard output (unless quiet) and the file, each flushed per line
// so that a monitor stopped by a signal has lost nothing.
class Output {
  public:
    explicit Output(const Options& o) : options_(o) {}

    bool openFile(std::string* error) {
        if (options_.output.empty()) return true;
        file_.reset(std::fopen(options_.output.c_str(), "w"));
        if (!file_) {
            *error = "cannot write " + options_.output + ": " + std::strerror(errno);
            return false;
        }
        if (options_.csv) put(file_.get(), csvHeader());
        return true;
    }

    void line(const Line& line) {
        const bool csvOnStdout = options_.csv && options_.output.empty();
        if (!options_.quiet || line.kind == Line::Kind::Notice)
            put(stdout, csvOnStdout ? csvLine(line) : textLine(line));
        if (file_) put(file_.get(), options_.csv ? csvLine(line) : textLine(line));
    }
    void lines(const std::vector<Line>& all) {
        for (const Line& l : all) line(l);
    }
    void notice(std::string text) { line(noticeLine(std::move(text))); }

    void summary(const Summary& s) {
        const std::string text = summaryText(s);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (file_ && !options_.csv) {
            std::fputs(text.c_str(), file_.get());
            std::fflush(file_.get());
        }
    }

  private:
    static void put(std::FILE* f, const std::string& s) {
        std::fputs(s.c_str(), f);
        std::fputc('\n', f);
        std::fflush(f);
    }

    const Options& options_;
    std::unique_ptr<std::FILE, FileCloser> file_;
};

// Bytes on their way to one end; what the end does not take at once waits for POLLOUT.
class Sender {
  public:
    static constexpr std::size_t kLimit = 1 << 16;

    // False when the bytes could not all be kept (the end is gone or stuck).
    bool send(int fd, const std::uint8_t* data, std::size_t size) {
        if (queue_.empty())
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                data += n;
                size -= static_cast<std::size_t>(n);
            }
        if (queue_.size() + size > kLimit) return false;
        queue_.insert(queue_.end(), data, data + size);
        return true;
    }
    void drain(int fd) {
        while (!queue_.empty()) {
            const ssize_t n = ::write(fd, queue_.data(), queue_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            queue_.erase(queue_.begin(), queue_.begin() + n);
        }
    }
    bool waiting() const { return !queue_.empty(); }
    void clear() { queue_.clear(); }

  private:
    Bytes queue_;
};

timespec timeoutUntil(std::optional<Clock::time_point> due, Clock::time_point now) {
    if (!due) return {1, 0};
    const auto left = std::max(Clock::duration::zero(),
                               std::min<Clock::duration>(*due - now, std::chrono::seconds(1)));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would be handed to a port by the next open.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd)
            return 1;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--device" && hasValue) {
            o.device = argv[++i];
        } else if (arg == "--baud" && hasValue && parseInt(argv[i + 1], o.baud) &&
                   baudSupported(o.baud)) {
            ++i;
        } else if (arg == "--name" && hasValue) {
            o.name = argv[++i];
        } else if (arg == "--output" && hasValue) {
            o.output = argv[++i];
        } else if (arg == "--timeout" && hasValue && parseInt(argv[i + 1], o.timeoutMs) &&
                   o.timeoutMs > 0) {
            ++i;
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else {
            std::fprintf(stderr, "relay-line-monitor: bad argument \"%s\"\n%s", arg.c_str(),
                         kUsage);
            return 2;
        }
    }
    if (o.device.empty()) {
        std::fprintf(stderr, "relay-line-monitor: --device is needed\n%s", kUsage);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Signals are read through a descriptor so that the summary and the symlink's removal
    // happen in ordinary code. A shell starts background jobs with SIGINT ignored: take
    // the defaults back so that "kill -INT" still stops us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    UniqueFd signals(signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals) {
        std::perror("relay-line-monitor: signalfd");
        return 1;
    }

    Output out(o);
    std::string error;
    if (!out.openFile(&error)) {
        std::fprintf(stderr, "relay-line-monitor: %s\n", error.c_str());
        return 1;
    }
    UniqueFd port = openSerialPort(o.device, o.baud, &error);
    if (!port) {
        std::fprintf(stderr, "relay-line-monitor: %s\n", error.c_str());
        return 1;
    }
    PublishedPty pty;
    if (!pty.open(o.name, &error)) {
        std::fprintf(stderr, "relay-line-monitor: %s\n", error.c_str());
        return 1;
    }
    out.notice("monitoring " + o.device + " at " + std::to_string(o.baud) +
               " 8N1; masters connect to " + pty.link() + " (" + pty.tty() + ")");

    FrameCutter cutter(silenceFor(o.baud));
    LineLog log(std::chrono::milliseconds(o.timeoutMs));
    Sender toPort, toMaster;
    std::optional<Clock::time_point> reopenAt;
    bool droppedNoticeShown = false;
    bool unreadNoticeShown = false;
    constexpr auto kReopenEvery = std::chrono::milliseconds(200);

    // A frame does not go on across a master or a port coming and going: show it before
    // saying so.
    const auto endFrame = [&] {
        if (auto f = cutter.flush()) out.lines(log.frame(*f));
    };
    const auto lose = [&](const std::string& why) {
        port.reset();
        toPort.clear();
        reopenAt = Clock::now() + kReopenEvery;
        droppedNoticeShown = false;
        out.notice("port " + o.device + " lost (" + why + "); keeping " + pty.link() +
                   " open and waiting for the port to come back");
    };

    for (;;) {
        pollfd fds[4] = {
            {signals.get(), POLLIN, 0},
            {pty.fd(), static_cast<short>(POLLIN | (toMaster.waiting() ? POLLOUT : 0)), 0},
            {port ? port.get() : -1, static_cast<short>(POLLIN | (toPort.waiting() ? POLLOUT : 0)),
             0},
            {pty.watchFd(), POLLIN, 0}};
        const auto due = earliest(earliest(cutter.deadline(), log.deadline()), reopenAt);
        const timespec wait = timeoutUntil(due, Clock::now());
        if (::ppoll(fds, 4, &wait, nullptr) < 0 && errno != EINTR) {
            std::perror("relay-line-monitor: poll");
            break;
        }
        if (fds[0].revents & POLLIN) break;
        const auto now = Clock::now();
        const auto wallNow = WallClock::now();
        std::vector<Frame> frames;
        std::uint8_t buf[4096];

        // Before the port's bytes are read: they go to the master only while it is there.
        if (fds[3].revents & POLLIN) {
            const auto changes = pty.takeMasterChanges();
            endFrame();
            if (changes.closes > 0) out.notice("a master closed " + pty.link());
            if (!pty.masterPresent()) toMaster.clear();
            if (changes.discarded > 0)
                out.notice("dropped " + std::to_string(changes.discarded) +
                           " bytes that the last master left unread");
            if (changes.opens > 0) out.notice("a master opened " + pty.link());
            unreadNoticeShown = false;
        }
        // Forward first and look afterwards, so that showing a frame never delays it.
        if (fds[1].revents & POLLIN) {
            ssize_t n;
            while ((n = ::read(pty.fd(), buf, sizeof buf)) > 0) {
                const auto size = static_cast<std::size_t>(n);
                if (port && !toPort.send(port.get(), buf, size))
                    out.notice("the port takes no more bytes: dropped " + std::to_string(size));
                if (!port && !droppedNoticeShown) {
                    out.notice("port " + o.device + " is not open: the master's bytes go nowhere");
                    droppedNoticeShown = true;
                }
                auto done = cutter.feed(Direction::ToBoard, buf, size, now, wallNow);
                frames.insert(frames.end(), done.begin(), done.end());
            }
        }
        if (fds[1].revents & POLLOUT) toMaster.drain(pty.fd());
        if (port && (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            ssize_t n;
            while ((n = ::read(port.get(), buf, sizeof buf)) > 0) {
                const auto size = static_cast<std::size_t>(n);
                if (!pty.masterPresent()) {
                    if (!unreadNoticeShown)
                        out.notice("no master has " + pty.link() +
                                   " open: the board's bytes go nowhere");
                    unreadNoticeShown = true;
                } else if (!toMaster.send(pty.fd(), buf, size)) {
                    out.notice("the master reads nothing: dropped " + std::to_string(size) +
                               " bytes");
                }
                auto done = cutter.feed(Direction::ToMaster, buf, size, now, wallNow);
                frames.insert(frames.end(), done.begin(), done.end());
            }
            const int err = errno;
            const bool gone = n == 0 || (n < 0 && err != EAGAIN && err != EINTR) ||
                              (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL));
            if (gone) {
                for (const Frame& f : frames) out.lines(log.frame(f));
                frames.clear();
                endFrame();
                lose(n < 0 && err != EAGAIN && err != EIO ? std::strerror(err) : "hung up");
            }
        }
        if (port && (fds[2].revents & POLLOUT)) toPort.drain(port.get());

        for (const Frame& f : frames) out.lines(log.frame(f));
        if (auto f = cutter.expire(Clock::now())) out.lines(log.frame(*f));
        out.lines(log.tick(Clock::now()));

        if (!port && reopenAt && Clock::now() >= *reopenAt) {
            port = openSerialPort(o.device, o.baud, nullptr);
            reopenAt.reset();
            if (port)
                out.notice("port " + o.device + " is back");
            else
                reopenAt = Clock::now() + kReopenEvery;
        }
    }
    if (auto f = cutter.flush()) out.lines(log.frame(*f));
    pty.unpublish();
    out.summary(log.summary());
    return 0;
}
