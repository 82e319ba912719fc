// relay-line-monitor: sits between a Modbus master and a real serial port, passes every
// byte both ways unchanged, and shows each frame on the line with its meaning.
#include <cstdio>
#include <optional>
#include <string>

#include "monitor/bridge.h"
#include "monitor/options.h"
#include "monitor/serial_port.h"
#include "pty/program_start.h"

namespace {

const char* const kUsage =
    "usage: relay-line-monitor --device DEVICE [--baud B] [--name NAME] [--output FILE] [--csv]\n"
    "                          [--quiet] [--timeout MS]\n"
    "Passes every byte between a Modbus master and the serial port DEVICE unchanged and prints\n"
    "one line per frame: time, direction, bytes, CRC, reply time and meaning. The master opens\n"
    "the monitor's own port, published as NAME in the virtual port directory.\n"
    "  --device DEVICE  the real port (/dev/ttyUSB0), or a virtual board's name or entry\n"
    "  --baud B         line speed, 8N1 (default: 9600)\n"
    "  --name NAME      entry name of the monitor's port (default: monitor)\n"
    "  --output FILE    also write every line to FILE as it happens\n"
    "  --csv            write FILE as CSV (without --output: standard output)\n"
    "  --quiet          print only notices and the summary, not the frames\n"
    "  --timeout MS     a reply later than this counts as missing (default: 500)\n"
    "Stops on SIGINT or SIGTERM and prints a summary.\n";

constexpr int kMaxTimeoutMs = 100'000'000;

struct CommandLine {
    monitor::Options options;
    std::optional<int> exitNow;  // set for --help and a bad command line
};

bool takeValue(int argc, char** argv, int& i, const char* option, std::string& value) {
    if (argv[i] != std::string(option) || i + 1 >= argc) return false;
    value = argv[++i];
    return true;
}

bool takeNumber(int argc, char** argv, int& i, const char* option, int& value, int min, int max) {
    int n = 0;
    if (argv[i] != std::string(option) || i + 1 >= argc || !pty::parseInt(argv[i + 1], n) ||
        n < min || n > max)
        return false;
    value = n;
    ++i;
    return true;
}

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
        const bool taken = takeValue(argc, argv, i, "--device", o.device) ||
                           takeValue(argc, argv, i, "--name", o.name) ||
                           takeValue(argc, argv, i, "--output", o.output) ||
                           takeNumber(argc, argv, i, "--timeout", o.timeoutMs, 1, kMaxTimeoutMs);
        if (taken) continue;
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    monitor::Bridge bridge(line.options);
    if (!bridge.open()) return 1;
    bridge.run();
    return 0;
}
