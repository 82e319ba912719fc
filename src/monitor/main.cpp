// relay-line-monitor: sits between a Modbus master and a real serial port, passes every
// byte both ways unchanged, and shows each frame on the line with its meaning.
#include <cstdio>
#include <optional>
#include <string>

#include "core/gateway_address.h"
#include "monitor/bridge.h"
#include "monitor/net_bridge.h"
#include "monitor/options.h"
#include "monitor/serial_port.h"
#include "pty/program_start.h"

namespace {

// Printed to standard output for --help and to standard error after a bad command line. The
// default address for --listen is stated here and set in main(), so a change has to be made in
// both places.
const char* const kUsage =
    "usage: relay-line-monitor --device DEVICE [--baud B] [--name NAME] [--output FILE] [--csv]\n"
    "                          [--quiet] [--timeout MS]\n"
    "       relay-line-monitor --device tcp://HOST[:PORT]|rtu+tcp://HOST:PORT\n"
    "                          [--listen HOST:PORT] [--output FILE] [--csv] [--quiet] [--timeout "
    "MS]\n"
    "Passes every byte between a Modbus master and the serial port DEVICE unchanged and prints\n"
    "one line per frame: time, direction, bytes, CRC, reply time and meaning. The master opens\n"
    "the monitor's own port, published as NAME in the virtual port directory.\n"
    "Before a network gateway, the master connects to the monitor's own TCP address instead,\n"
    "and each of its connections is passed on to the gateway; Modbus TCP frames show their\n"
    "MBAP transaction id (tid) where a serial frame shows its CRC.\n"
    "  --device DEVICE  the real port (/dev/ttyUSB0), or a virtual board's name or entry, or a\n"
    "                   gateway: tcp://HOST[:PORT] (Modbus TCP, port 502 unless given) or\n"
    "                   rtu+tcp://HOST:PORT (RTU frames over TCP); IPv6 in brackets\n"
    "  --listen HOST:PORT\n"
    "                   with a gateway: where masters connect ([IPV6]:PORT; port 0 takes a\n"
    "                   free one, shown on the first line) (default: 127.0.0.1:1502)\n"
    "  --baud B         line speed, 8N1 (default: 9600)\n"
    "  --name NAME      entry name of the monitor's port (default: monitor)\n"
    "  --output FILE    also write every line to FILE as it happens\n"
    "  --csv            write FILE as CSV (without --output: standard output)\n"
    "  --quiet          print only notices and the summary, not the frames\n"
    "  --timeout MS     a reply later than this counts as missing (default: 500)\n"
    "Stops on SIGINT or SIGTERM and prints a summary.\n";

// About 27.8 hours, which still fits an int.
constexpr int kMaxTimeoutMs = 100'000'000;

struct CommandLine {
    monitor::Options options;
    std::optional<int> exitNow;  // set for --help and a bad command line
};

// On a match i is left on the value, and the loop's own ++i then steps past it. An option that
// stands last, without a value, is refused and ends up as a bad argument. The value itself is not
// looked at: "--name --csv" names the port "--csv".
bool takeValue(int argc, char** argv, int& i, const char* option, std::string& value) {
    if (argv[i] != std::string(option) || i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

// Writes value only once the number has been parsed and found within min and max. "--timeout 0" is
// refused, as the minimum is 1, and the message then names "--timeout", not the 0.
bool takeNumber(int argc, char** argv, int& i, const char* option, int& value, int min, int max) {
    int n = 0;
    if (argv[i] != std::string(option) || i + 1 >= argc || !pty::parseInt(argv[i + 1], n) ||
        n < min || n > max)
        return false;
    value = n;
    ++i;
    return true;
}

// Arguments are taken from left to right: a repeated option keeps its last value, and --help or
// the first bad argument ends the parsing at once.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    monitor::Options& o = line.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            line.exitNow = 0;
            return line;
        }
        // The chain stops at the first match, so i moves past one value at most.
        const bool taken = takeValue(argc, argv, i, "--device", o.device) ||
                           takeValue(argc, argv, i, "--listen", o.listen) ||
                           takeValue(argc, argv, i, "--name", o.name) ||
                           takeValue(argc, argv, i, "--output", o.output) ||
                           takeNumber(argc, argv, i, "--timeout", o.timeoutMs, 1, kMaxTimeoutMs);
        if (taken) continue;
        // The number is parsed straight into o.baud before its speed is checked. A refused one
        // goes no further, because the program then leaves with exit code 2.
        if (arg == "--baud" && i + 1 < argc && pty::parseInt(argv[i + 1], o.baud) &&
            monitor::baudSupported(o.baud)) {
            ++i;
        } else if (arg == "--csv" || arg == "--quiet") {
            (arg == "--csv" ? o.csv : o.quiet) = true;
        } else {
            std::fprintf(stderr, "relay-line-monitor: bad argument \"%s\"\n%s", arg.c_str(),
                         kUsage);
            line.exitNow = 2;
            return line;
        }
    }
    // Tested after the loop, so the order of options does not matter and --help works without a
    // device.
    if (o.device.empty()) {
        std::fprintf(stderr, "relay-line-monitor: --device is needed\n%s", kUsage);
        line.exitNow = 2;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (line.exitNow) return *line.exitNow;
    // Line buffering lets each line through as it happens even when standard output is a pipe or a
    // file. It has to be set before anything is written to the stream; the --help path has already
    // returned.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString device = QString::fromStdString(line.options.device);
    if (core::isGatewayAddress(device)) {
        const core::ParsedGateway gateway = core::parseGatewayAddress(device);
        if (!gateway.address) {
            std::fprintf(stderr, "relay-line-monitor: %s\n", qPrintable(gateway.error));
            return 2;
        }
        monitor::Options options = line.options;
        // The default is filled in only on this path. On the serial path an empty listen has to go
        // on meaning that --listen was not given, or the check below would refuse every serial
        // device.
        if (options.listen.empty()) options.listen = "127.0.0.1:1502";
        monitor::NetBridge bridge(options, *gateway.address);
        // Exit code 1 stands for an end that could not be opened, 2 for a bad command line.
        if (!bridge.open()) return 1;
        bridge.run();
        return 0;
    }
    if (!line.options.listen.empty()) {
        std::fprintf(stderr,
                     "relay-line-monitor: --listen goes with a gateway as the device (%s)\n",
                     qPrintable(core::gatewayForms()));
        return 2;
    }
    monitor::Bridge bridge(line.options);
    if (!bridge.open()) return 1;
    bridge.run();
    return 0;
}
