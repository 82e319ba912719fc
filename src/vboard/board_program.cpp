/*
 * Starts the board, then waits in one poll loop on the stop signals, standard input and a pipe
 * that reports a lost line. open() must succeed before run(), as it fills the descriptors the loop
 * polls. Bytes read from standard input go through the line reader to the commands, and a false
 * return from there ends the loop. A lost line gives exit code 1, the other ends give 0.
 */
#include "vboard/board_program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pty/program_start.h"

namespace vboard {

bool BoardProgram::open() {
    if (!pty::keepStandardDescriptors()) return false;
    std::string error;
    // Blocked here before the serving thread starts, which inherits the mask.
    signals_ = pty::openStopSignals(&error);
    int lostPipe[2];
    if (signals_ && ::pipe2(lostPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
    if (!error.empty()) {
        std::fprintf(stderr, "virtual-relay-board: %s\n", error.c_str());
        return false;
    }
    lostRead_ = pty::UniqueFd(lostPipe[0]);
    lostWrite_ = pty::UniqueFd(lostPipe[1]);
    // The sink keeps the bare descriptor number, so lostWrite_ must be filled first and stay open
    // while the board can report. A lost line is printed even with --quiet.
    board_.setEventSink([quiet = quiet_, lostFd = lostWrite_.get()](const std::string& line) {
        if (line.rfind("line lost:", 0) != 0) {
            if (!quiet) say(line);
            return;
        }
        sayError(line);
        // One byte is enough to wake poll(). If the pipe is full, the write fails at once, but the
        // pipe is readable already, so nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(lostFd, "!", 1);
    });
    if (!board_.start(&error)) {
        std::fprintf(stderr, "virtual-relay-board: %s\n", error.c_str());
        return false;
    }
    const std::string at = " at address " + std::to_string(board_.address());
    if (!board_.ttyPath().empty())
        say("relayboard: serving on " + board_.portPath() + " (" + board_.ttyPath() + ")" + at);
    // The address as the program takes it, ready to copy.
    if (const std::string a = board_.boundAddress(Transport::ModbusTcp); !a.empty())
        say("relayboard: serving on tcp://" + a + " (Modbus TCP)" + at);
    if (const std::string a = board_.boundAddress(Transport::RtuOverTcp); !a.empty())
        say("relayboard: serving on rtu+tcp://" + a + " (RTU over TCP)" + at);
    return true;
}

int BoardProgram::run() {
    Turn turn = Turn::GoOn;
    while (turn == Turn::GoOn) turn = waitAndServe();
    board_.stop();
    say("relayboard: stopped");
    return turn == Turn::LineLost ? 1 : 0;
}

BoardProgram::Turn BoardProgram::waitAndServe() {
    // poll() skips a negative descriptor. Without the -1, a standard input at its end would be
    // reported again and again and the loop would spin.
    pollfd fds[3] = {{signals_.get(), POLLIN, 0},
                     {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
                     {lostRead_.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) return Turn::GoOn;
        std::perror("virtual-relay-board: poll");
        return Turn::Stop;
    }
    // Tested first, so a stop signal that arrives together with a lost line still gives exit code
    // 0.
    if (fds[0].revents & POLLIN) return Turn::Stop;
    if (fds[2].revents & POLLIN) return Turn::LineLost;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
        return readCommands() ? Turn::GoOn : Turn::Stop;
    return Turn::GoOn;
}

bool BoardProgram::readCommands() {
    const auto run = [this](const std::string& line) { return commands_.run(line); };
    char buf[512];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        // Started in the background with no terminal: keep serving until a signal.
        stdinOpen_ = false;
        // A last "quit" without its newline still stops the board.
        return reader_.finishLast(run);
    }
    return reader_.feed(buf, static_cast<std::size_t>(n), run);
}

}  // namespace vboard
