/*
 * Opens a serial device raw at one of a fixed set of speeds. Ask baudSupported first: an unlisted
 * speed reaches the terminal settings as B0, which means hang up.
 */
#include "monitor/serial_port.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>

#include "core/modbus_words.h"

namespace monitor {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// B0 doubles as the mark for an unlisted speed: 14400, for example, falls to the default.
speed_t speedOf(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B0;
    }
}

}  // namespace

bool baudSupported(int baud) { return speedOf(baud) != B0; }

UniqueFd openSerialPort(const std::string& device, int baud, std::string* error) {
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, and O_NOCTTY keeps the
    // port from becoming our controlling terminal.
    UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        fail(error, "cannot open " + device + ": " + core::systemErrorName(errno));
        return {};
    }
    termios tio{};
    if (::tcgetattr(fd.get(), &tio) != 0) {
        fail(error, device + " is not a serial port: " + core::systemErrorName(errno));
        return {};
    }
    ::cfmakeraw(&tio);
    // cfmakeraw leaves stop bits and hardware flow control as the port's last user set them, so
    // they are cleared here; CLOCAL then ignores the modem lines.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // One byte wakes a read; with O_NONBLOCK an empty line reads as EAGAIN, not as 0.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedOf(baud));
    ::cfsetospeed(&tio, speedOf(baud));
    if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0) {
        fail(error, "cannot set " + device + " to " + std::to_string(baud) +
                        " 8N1: " + core::systemErrorName(errno));
        return {};
    }
    ::tcflush(fd.get(), TCIOFLUSH);
    return fd;
}

}  // namespace monitor
