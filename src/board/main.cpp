// virtual-relay-board: serves one virtual relay board until SIGINT or SIGTERM, and takes
// simple commands on standard input to change its inputs and to make it misbehave.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "virtual_board.h"

namespace {

// Turns typed lines into calls on one virtual board, while the board's own thread serves the line.
// After setup, main waits in a single poll loop on a signal descriptor, standard input and a pipe
// that reports a lost line. Input bytes go through LineReader, which hands complete lines to
// runCommand; that changes the board and keeps in CommandState what the status line needs besides.
// Signals must be blocked before the board starts its thread. Both threads print through say, and
// this mutex keeps their lines apart.
std::mutex outputMutex;

// Events come from the serving thread and answers from the main one: keep lines whole.
void say(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed after each line, because stdout to a pipe or file is block buffered and a program
    // waiting for an answer would not see it yet.
    std::fflush(stdout);
}

const char* const kUsage =
    "usage: virtual-relay-board [--name NAME] [--address N] [--baud B] [--quiet]\n"
    "  --name NAME    entry name in the virtual port directory (default: board)\n"
    "  --address N    slave address at start, 1 to 247 (default: 1)\n"
    "  --baud B       baud rate for the wire-speed mode (default: 9600)\n"
    "  --quiet        do not print relay, input and address changes\n"
    "  --version      print the version and leave\n"
    "Type help on standard input for the commands it takes while serving.\n";

const char* const kHelp =
    "commands:\n"
    "  in N on|off          set input N (1-8)\n"
    "  in all on|off        set every input\n"
    "  fault none|off|silent|badcrc|exception [CODE]|late MS|garbage [N]\n"
    "  stuck N              relay N ignores writes (the board still answers them)\n"
    "  stuck off            every relay works again (also: stuck none)\n"
    "  noreturn N           relay N never returns from a timed switch\n"
    "  noreturn off         every timed switch returns again (also: noreturn none)\n"
    "  wire on              pace the line at the baud rate, requests and replies\n"
    "  wire loopback        input N follows relay N\n"
    "  wire direct          inputs as set by hand again (ends loopback)\n"
    "  wire off             no pacing and no loopback\n"
    "  echo on|off          the line hands the master's bytes back, as many RS-485\n"
    "                       adapters do, before the board's reply\n"
    "  status               show relays, inputs, address, faults and wiring\n"
    "  help                 this text\n"
    "  quit                 stop the board and leave";

// Longer lines are no command of ours: refused whole rather than cut into pieces.
constexpr std::size_t kMaxLine = 256;

// Plain decimal only ("3", "-5"): "3x", "0x3" or a number past nine digits is no number here.
bool parseInt(const std::string& text, int& out) {
    // A lone "-" keeps i at 0, so the dash itself fails the digit test below. Empty text is
    // refused by the size test.
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 9) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    // The nine-digit limit keeps the value within 999999999 either way, so std::stoi cannot throw
    // out_of_range. A failed parse returns earlier and leaves out untouched.
    out = std::stoi(text);
    return true;
}

// Channel 1 comes first: with only 1 and 3 on, the text is "10100000".
std::string bits(const vboard::VirtualBoard& board, bool relays) {
    std::string s;
    for (int n = 1; n <= 8; ++n) s += (relays ? board.relay(n) : board.input(n)) ? '1' : '0';
    return s;
}

// The flag is a member pointer, so stuck and noReturn share one listing. Relays 2 and 5 give "2
// 5"; no relay gives "none".
std::string relayList(const vboard::VirtualBoard& board,
                      bool (vboard::VirtualBoard::*flag)(int) const) {
    std::string s;
    for (int n = 1; n <= 8; ++n)
        if ((board.*flag)(n)) s += (s.empty() ? "" : " ") + std::to_string(n);
    return s.empty() ? "none" : s;
}

// Holds the fault as text and the pacing for the status line. Both are changed only by commands
// that were accepted, so a refused one leaves the status as it was.
struct CommandState {
    std::string fault = "none";
    bool paced = false;
};

void error(const std::string& message) { say("error: " + message); }

// The number of a relay or an input, 1 to 8; says what is wrong and returns 0 otherwise.
int channel(const std::string& word, const char* what) {
    int n = 0;
    if (!parseInt(word, n)) {
        error(std::string("\"") + word + "\" is no " + what + " number: use 1 to 8");
        // Zero is no channel number, so callers can test the result directly in an if condition. A
        // number of more than nine digits also ends here, since parseInt refuses it.
        return 0;
    }
    if (n < 1 || n > 8) {
        error(std::string("no ") + what + " " + word + ": " + what + "s are 1 to 8");
        return 0;
    }
    return n;
}

void runFault(vboard::VirtualBoard& board, CommandState& state, const std::vector<std::string>& w) {
    using vboard::Fault;
    const std::string usage = "fault none|off|silent|badcrc|exception [CODE]|late MS|garbage [N]";
    if (w.size() < 2 || w.size() > 3) {
        error("usage: " + usage);
        return;
    }
    const std::string& kind = w[1];
    int param = 0;
    const bool hasParam = w.size() == 3;
    // The parameter is read before the kind is judged, so "fault silent x" complains about x,
    // while "fault silent 3" reaches the check for kinds that take none.
    if (hasParam && !parseInt(w[2], param)) {
        error("\"" + w[2] + "\" is no number");
        return;
    }
    const bool takesParam = kind == "exception" || kind == "late" || kind == "garbage";
    const bool known =
        takesParam || kind == "none" || kind == "off" || kind == "silent" || kind == "badcrc";
    if (!known) {
        error("unknown fault \"" + kind + "\"; " + usage);
        return;
    }
    if (hasParam && !takesParam) {
        error("fault " + kind + " takes no parameter");
        return;
    }
    if (kind == "none" || kind == "off") {
        board.setFault(Fault::None);
    } else if (kind == "silent") {
        board.setFault(Fault::Silent);
    } else if (kind == "badcrc") {
        board.setFault(Fault::BadCrc);
    } else if (kind == "exception") {
        // hasParam tells an omitted code from a typed 0: "exception" alone means 6, while
        // "exception 0" is refused.
        if (hasParam && (param < 1 || param > 255)) {
            error("exception code " + w[2] + " out of range: use 1 to 255");
            return;
        }
        board.setFault(Fault::Exception, hasParam ? param : 6);
    } else if (kind == "late") {
        // Unlike the other two kinds with a parameter, late has no default. A delay of 0 is
        // accepted.
        if (!hasParam || param < 0) {
            error("fault late needs a delay of 0 ms or more: fault late MS");
            return;
        }
        board.setFault(Fault::Late, param);
    } else {
        if (hasParam && (param < 1 || param > 256)) {
            error("garbage of " + w[2] + " bytes out of range: use 1 to 256");
            return;
        }
        board.setFault(Fault::Garbage, hasParam ? param : 7);
    }
    // Reached only once the board has its new fault. "off" is stored as "none" so that status has
    // one word for it. The defaults 6 and 7 repeat those given to setFault above and must change
    // together with them: plain "garbage" reads "garbage 7 bytes".
    state.fault = kind == "off" ? "none" : kind;
    if (kind == "exception")
        state.fault += " " + std::to_string(hasParam ? param : 6);
    else if (kind == "late")
        state.fault += " " + std::to_string(param) + " ms";
    else if (kind == "garbage")
        state.fault += " " + std::to_string(hasParam ? param : 7) + " bytes";
    say("fault " + state.fault);
}

// `stuck` and `noreturn`: one relay more, or none at all.
void runRelayFault(vboard::VirtualBoard& board, const std::vector<std::string>& w,
                   void (vboard::VirtualBoard::*set)(int, bool),
                   bool (vboard::VirtualBoard::*get)(int) const) {
    if (w.size() != 2) {
        error("usage: " + w[0] + " N|off");
        return;
    }
    if (w[1] == "off" || w[1] == "none") {
        // Numbers add up from one command to the next, and only off or none clears them, all eight
        // at once. There is no way to clear a single relay.
        for (int n = 1; n <= 8; ++n) (board.*set)(n, false);
    } else if (const int n = channel(w[1], "relay")) {
        (board.*set)(n, true);
    } else {
        return;
    }
    // The list is read back from the board, so it shows earlier relays too: "stuck 2" followed by
    // "stuck 5" answers "stuck 2 5".
    say(w[0] + " " + relayList(board, get));
}

void runEcho(vboard::VirtualBoard& board, const std::vector<std::string>& w) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return error("usage: echo on|off");
    board.setEcho(w[1] == "on");
    say(w[1] == "on" ? "echo on: the master reads back every byte it sends"
                     : "echo off: the master reads only the board's replies");
}

// Returns false when the command asks to leave.
bool runCommand(vboard::VirtualBoard& board, CommandState& state, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    // Extraction splits on any run of blanks or tabs, so spacing does not matter. A line of blanks
    // alone yields no words and is passed over without an answer.
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return true;
    const auto onOff = [](const std::string& s, bool& on) {
        if (s != "on" && s != "off") return false;
        on = s == "on";
        return true;
    };
    bool on = false;
    const std::string& verb = w[0];
    if (verb == "quit" || verb == "exit") return false;
    if (verb == "help") {
        say(kHelp);
    } else if (verb == "status") {
        say("relays " + bits(board, true) + ", inputs " + bits(board, false) + ", address " +
            std::to_string(board.address()) + ", fault " + state.fault + ", stuck " +
            relayList(board, &vboard::VirtualBoard::stuck) + ", noreturn " +
            relayList(board, &vboard::VirtualBoard::noReturn) + ", wire " +
            (board.loopback() ? "loopback" : "direct") + (state.paced ? " paced" : ""));
    } else if (verb == "in") {
        if (w.size() != 3 || !onOff(w[2], on)) {
            error("usage: in N on|off, or in all on|off");
        } else if (board.loopback()) {
            // Refused because a value set by hand would not show while each input mirrors its
            // relay.
            error("the inputs follow the relays in loopback; type wire direct first");
        } else if (w[1] == "all") {
            for (int i = 1; i <= 8; ++i) board.setInput(i, on);
        } else if (const int n = channel(w[1], "input")) {
            board.setInput(n, on);
        }
    } else if (verb == "wire") {
        // A missing or surplus word gives an empty mode, which matches no branch and ends in the
        // usage message.
        const std::string mode = w.size() == 2 ? w[1] : "";
        if (mode == "on" || mode == "off") {
            state.paced = mode == "on";
            board.setWireSpeed(state.paced);
            // Off undoes both wire settings, whereas on touches only the pacing and leaves
            // loopback as it is. Loopback and direct in turn leave the pacing alone.
            if (mode == "off") board.setLoopback(false);
            say(std::string("wire speed ") + mode + (mode == "off" ? ", inputs direct" : ""));
        } else if (mode == "loopback" || mode == "direct") {
            board.setLoopback(mode == "loopback");
            say(mode == "loopback" ? "wire loopback: input N follows relay N"
                                   : "wire direct: inputs as set by hand");
        } else {
            error("usage: wire on|off|loopback|direct");
        }
    } else if (verb == "fault") {
        runFault(board, state, w);
    } else if (verb == "echo") {
        runEcho(board, w);
    } else if (verb == "stuck") {
        runRelayFault(board, w, &vboard::VirtualBoard::setStuck, &vboard::VirtualBoard::stuck);
    } else if (verb == "noreturn") {
        runRelayFault(board, w, &vboard::VirtualBoard::setNoReturn,
                      &vboard::VirtualBoard::noReturn);
    } else {
        error("unknown command \"" + verb + "\"; type help");
    }
    // A refused command has already printed its error and still returns true; only quit and exit
    // end the program.
    return true;
}

// Cuts standard input into command lines. A line that is too long, or holds bytes that
// are not text, is refused whole with one error line; what follows it is served as usual.
class LineReader {
  public:
    // Calls `run` for each complete line; stops and returns false when `run` does.
    template <typename Run>
    bool feed(const char* data, std::size_t size, Run run) {
        // Reads need not match lines: a command split over two reads is collected in line_, and
        // several in one read run in order. When run asks to stop, the remaining bytes are
        // dropped.
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!finish(run)) return false;
                continue;
            }
            if (overLong_) continue;
            // Exactly 256 characters are still accepted; the next one marks the line as too long.
            // Its text is discarded and the rest skipped up to the newline, where finish reports
            // it once. A CR counts toward the limit.
            if (line_.size() == kMaxLine) {
                overLong_ = true;
                line_.clear();
                continue;
            }
            line_ += c;
        }
        return true;
    }

    // The end of input ends a last line without its newline.
    template <typename Run>
    bool finishLast(Run run) {
        // With nothing pending there is no line to finish, and true lets the caller go on.
        return (line_.empty() && !overLong_) || finish(run);
    }

  private:
    template <typename Run>
    bool finish(Run run) {
        std::string line;
        // Both members are reset before the line is judged, so every way out of this method leaves
        // the reader ready for the next line.
        line.swap(line_);
        if (std::exchange(overLong_, false)) {
            error("line longer than " + std::to_string(kMaxLine) + " characters; ignored");
            return true;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // typed on a terminal that ends lines with CR LF
        for (const char c : line) {
            // Plain char may be signed, which would make bytes from 0x80 up negative and let them
            // pass as small values. Tab is the one control character allowed, since it separates
            // words.
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", u);
                error(std::string("line holds byte ") + hex +
                      ", which is no text of a command; ignored");
                return true;
            }
        }
        return run(line);
    }

    std::string line_;
    bool overLong_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A closed standard descriptor would be handed to the pseudo-terminal or the signal
    // descriptor by the next open, and commands or output would go astray.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd)
            return 1;
    vboard::Config config;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--name" && hasValue) {
            config.name = argv[++i];
        } else if (arg == "--address" && hasValue && parseInt(argv[i + 1], config.address)) {
            // parseInt has already stored the value, so only the index moves on. If the value is
            // missing or no number, the test fails and the option falls through to the bad
            // argument message.
            ++i;
        } else if (arg == "--baud" && hasValue && parseInt(argv[i + 1], config.baud)) {
            ++i;
        } else if (arg == "--version") {
            std::fputs("virtual-relay-board " RELAY_VERSION "\n", stdout);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "virtual-relay-board: bad argument \"%s\"\n%s", arg.c_str(),
                         kUsage);
            return 2;
        }
    }

    // Signals are blocked in every thread (the serving thread inherits this mask) and
    // read through a descriptor, so that the symlink is removed by ordinary code.
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never
    // reaches the descriptor: take the defaults back so that "kill -INT" still stops us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    // A reader of our output that goes away must not end us with the symlink left behind.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        std::perror("virtual-relay-board: pthread_sigmask");
        return 1;
    }
    // The -1 asks for a new descriptor. It becomes readable when one of the blocked signals is
    // pending.
    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigFd < 0) {
        std::perror("virtual-relay-board: signalfd");
        return 1;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } sigFdCloser{sigFd};

    // The serving thread tells the main loop through this pipe that the line is lost.
    int lostPipe[2];
    // Non-blocking, so the serving thread cannot hang on a full pipe when it reports the loss.
    if (::pipe2(lostPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("virtual-relay-board: pipe");
        return 1;
    }
    FdCloser lostReadCloser{lostPipe[0]}, lostWriteCloser{lostPipe[1]};

    // Declared after the closers and therefore destroyed before them, so the pipe's write end
    // stays open as long as the board exists.
    vboard::VirtualBoard board(config);
    board.setEventSink([quiet, lostFd = lostPipe[1]](const std::string& line) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A lost line is printed even with --quiet.
        if (line.rfind("line lost:", 0) != 0) {
            if (!quiet) say(line);
            return;
        }
        say("error: " + line);
        // The byte's value does not matter and the result is ignored: one unread byte is enough to
        // wake the poll.
        [[maybe_unused]] const ssize_t n = ::write(lostFd, "!", 1);
    });
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "virtual-relay-board: %s\n", error.c_str());
        return 1;
    }
    say("relayboard: serving on " + board.portPath() + " (" + board.ttyPath() + ") at address " +
        std::to_string(board.address()));

    int exitCode = 0;
    CommandState state;
    LineReader reader;
    const auto run = [&](const std::string& line) { return runCommand(board, state, line); };
    bool stdinOpen = true;
    for (;;) {
        // The order is fixed, as the tests below go by index. poll skips an entry with a negative
        // descriptor, which is how standard input is taken out once it has ended.
        pollfd fds[3] = {{sigFd, POLLIN, 0},
                         {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0},
                         {lostPipe[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("virtual-relay-board: poll");
            break;
        }
        // Signals are tested first, so a stop request that arrives together with a lost line still
        // ends with exit code 0.
        if (fds[0].revents & POLLIN) break;
        if (fds[2].revents & POLLIN) {
            exitCode = 1;
            break;
        }
        // A closed pipe may report POLLHUP without POLLIN. Reading on that as well lets the read
        // below see the end; otherwise poll would return at once, again and again.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                // Started in the background with no terminal: keep serving until a signal.
                stdinOpen = false;
                // A last command without a newline still runs here, so input ending in a bare
                // "quit" stops the board.
                if (!reader.finishLast(run)) break;
                continue;
            }
            if (!reader.feed(buf, static_cast<std::size_t>(n), run)) break;
        }
    }
    // Stopped explicitly before the last message, which is printed on every way out of the loop.
    board.stop();
    say("relayboard: stopped");
    return exitCode;
}
