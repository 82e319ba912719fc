/*
 * Sets up the process's standard descriptors and stop signals and parses decimal numbers. Call
 * keepStandardDescriptors before anything else is opened, and openStopSignals before threads
 * start.
 */
#include "pty/program_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace pty {

bool keepStandardDescriptors() {
    // open() returns the lowest free number. Going up from 0, that is fd itself, so any other
    // result counts as failure.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd)
            return false;
    return true;
}

UniqueFd openStopSignals(std::string* error) {
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never
    // reaches the descriptor: take the defaults back so that "kill -INT" still stops us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // A signal left unblocked would take its default action and end the process instead of
    // reaching the descriptor.
    if (const int err = ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); err != 0) {
        *error = std::string("cannot block the stop signals: ") + std::strerror(err);
        return {};
    }
    UniqueFd fd(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd) *error = std::string("cannot read the stop signals: ") + std::strerror(errno);
    return fd;
}

bool parseInt(const std::string& text, int& out) {
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    // Nine digits at most reach 999999999, which fits an int, so stoi cannot overflow.
    if (i == text.size() || text.size() - i > 9) return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    out = std::stoi(text);
    return true;
}

}  // namespace pty
