// virtual-relay-board: serves one virtual relay board until SIGINT or SIGTERM, and takes
// simple commands on standard input to change its inputs and to make it misbehave.
#include "virtual_board.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

std::mutex outputMutex;

// Events come from the serving thread and answers from the main one: keep lines whole.
void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* const kUsage =
    "usage: virtual-relay-board [--name NAME] [--address N] [--baud B] [--quiet]\n"
    "  --name NAME    entry name in the virtual port directory (default: board)\n"
    "  --address N    slave address at start, 1 to 247 (default: 1)\n"
    "  --baud B       baud rate for the wire-speed mode (default: 9600)\n"
    "  --quiet        do not print relay, input and address changes\n";

const char* const kHelp =
    "commands:\n"
    "  in N on|off          set input N (1-8)\n"
    "  in all on|off        set every input\n"
    "  fault none|silent|badcrc|exception [CODE]|late MS|garbage [N]\n"
    "  wire on|off          pace replies at the baud rate\n"
    "  status               show relays, inputs, address and fault\n"
    "  help                 this text\n"
    "  quit                 stop the board and leave";

bool parseInt(const char* text, int& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

std::string bits(const vboard::VirtualBoard& board, bool relays)
{
    std::string s;
    for (int n = 1; n <= 8; ++n)
        s += (relays ? board.relay(n) : board.input(n)) ? '1' : '0';
    return s;
}

struct FaultState {
    std::string text = "none";
};

// Returns false when the command asks to leave.
bool runCommand(vboard::VirtualBoard& board, FaultState& faultState, const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return true;
    const auto onOff = [](const std::string& s, bool& on) {
        if (s != "on" && s != "off")
            return false;
        on = s == "on";
        return true;
    };
    int n = 0;
    bool on = false;
    if (w[0] == "quit" || w[0] == "exit")
        return false;
    if (w[0] == "help") {
        say(kHelp);
    } else if (w[0] == "status") {
        say("relays " + bits(board, true) + ", inputs " + bits(board, false) + ", address " +
            std::to_string(board.address()) + ", fault " + faultState.text);
    } else if (w[0] == "in" && w.size() == 3 && onOff(w[2], on) && w[1] == "all") {
        for (int i = 1; i <= 8; ++i)
            board.setInput(i, on);
    } else if (w[0] == "in" && w.size() == 3 && onOff(w[2], on) && parseInt(w[1].c_str(), n) && n >= 1 && n <= 8) {
        board.setInput(n, on);
    } else if (w[0] == "wire" && w.size() == 2 && onOff(w[1], on)) {
        board.setWireSpeed(on);
        say(std::string("wire speed ") + (on ? "on" : "off"));
    } else if (w[0] == "fault" && w.size() >= 2) {
        using vboard::Fault;
        const std::string& kind = w[1];
        int param = 0;
        const bool hasParam = w.size() == 3 && parseInt(w[2].c_str(), param) && param >= 0;
        if (w.size() > 3 || (w.size() == 3 && !hasParam)) {
            say("bad fault parameter; type help");
            return true;
        }
        if (kind == "none" && !hasParam)
            board.setFault(Fault::None);
        else if (kind == "silent" && !hasParam)
            board.setFault(Fault::Silent);
        else if (kind == "badcrc" && !hasParam)
            board.setFault(Fault::BadCrc);
        else if (kind == "exception" && (!hasParam || (param >= 1 && param <= 255)))
            board.setFault(Fault::Exception, hasParam ? param : 6);
        else if (kind == "late" && hasParam)
            board.setFault(Fault::Late, param);
        else if (kind == "garbage" && (!hasParam || (param >= 1 && param <= 256)))
            board.setFault(Fault::Garbage, hasParam ? param : 7);
        else {
            say("unknown fault \"" + line + "\"; type help");
            return true;
        }
        faultState.text = kind;
        if (kind == "exception")
            faultState.text += " " + std::to_string(hasParam ? param : 6);
        else if (kind == "late")
            faultState.text += " " + std::to_string(param) + " ms";
        else if (kind == "garbage")
            faultState.text += " " + std::to_string(hasParam ? param : 7) + " bytes";
        say("fault " + faultState.text);
    } else {
        say("unknown command \"" + line + "\"; type help");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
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
            ++i;
        } else if (arg == "--baud" && hasValue && parseInt(argv[i + 1], config.baud)) {
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "virtual-relay-board: bad argument \"%s\"\n%s", arg.c_str(), kUsage);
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
    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigFd < 0) {
        std::perror("virtual-relay-board: signalfd");
        return 1;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } sigFdCloser{sigFd};

    vboard::VirtualBoard board(config);
    if (!quiet)
        board.setEventSink(say);
    std::string error;
    if (!board.start(&error)) {
        std::fprintf(stderr, "virtual-relay-board: %s\n", error.c_str());
        return 1;
    }
    say("relayboard: serving on " + board.portPath() + " (" + board.ttyPath() + ") at address " +
        std::to_string(board.address()));

    FaultState faultState;
    std::string pending;
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("virtual-relay-board: poll");
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                // Started in the background with no terminal: keep serving until a signal.
                stdinOpen = false;
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            bool leave = false;
            for (std::size_t eol; !leave && (eol = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                leave = !runCommand(board, faultState, line);
            }
            if (leave)
                break;
        }
    }
    board.stop();
    say("relayboard: stopped");
    return 0;
}
