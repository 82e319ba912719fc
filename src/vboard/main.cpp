// virtual-relay-board: serves one virtual relay board until SIGINT or SIGTERM, and takes
// simple commands on standard input to change its inputs and to make it misbehave.
#include <cstdio>
#include <optional>
#include <string>

#include "pty/program_start.h"
#include "vboard/board_program.h"
#include "vboard/net.h"

namespace {

// Goes to standard output for --help, but to standard error after a bad argument, so that a
// caller's captured output stays free of it.
const char* const kUsage =
    "usage: virtual-relay-board [--name NAME] [--address N] [--baud B] [--quiet]\n"
    "                           [--tcp [HOST:]PORT] [--rtu-tcp [HOST:]PORT] [--no-pty]\n"
    "  --name NAME          entry name in the virtual port directory (default: board)\n"
    "  --address N          slave address at start, 1 to 247 (default: 1)\n"
    "  --baud B             baud rate for the wire-speed mode (default: 9600)\n"
    "  --quiet              do not print relay, input, address and connection changes\n"
    "  --tcp [HOST:]PORT    also serve the board behind a Modbus TCP gateway (MBAP header,\n"
    "                       no CRC), reached as tcp://HOST:PORT\n"
    "  --rtu-tcp [HOST:]PORT\n"
    "                       also serve it behind a transparent gateway (RTU frames over\n"
    "                       TCP), reached as rtu+tcp://HOST:PORT\n"
    "                       HOST is 127.0.0.1 when left out; [::1]:PORT for IPv6; port 0\n"
    "                       takes a free port, printed on the serving line\n"
    "  --no-pty             no pseudo-terminal: serve through the gateways only\n"
    "  --version            print the version and leave\n"
    "The same board answers on every one of them: one register map, one set of relays and\n"
    "inputs. Type help on standard input for the commands it takes while serving.\n";

struct CommandLine {
    // Options left out keep the defaults of Config; parsing only overwrites what is named.
    vboard::Config config;
    bool quiet = false;
    std::optional<int> exitNow;  // set for --help, --version and a bad argument
};

// Reads the arguments from left to right. The first one that ends the program also ends the
// parsing, so whatever follows --version is not looked at, while a bad argument before it wins. A
// repeated option overwrites the earlier value.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that need a value match only when one follows. A trailing "--name" therefore
        // falls through to the bad argument branch instead of reading past the end.
        const bool hasValue = i + 1 < argc;
        if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--name" && hasValue) {
            // The next argument is taken as it stands, even if it looks like an option: "--name
            // --quiet" sets the name to "--quiet".
            line.config.name = argv[++i];
        } else if (arg == "--address" && hasValue &&
                   pty::parseInt(argv[i + 1], line.config.address)) {
            // The index moves on only after the number has parsed. With "--address x" the test
            // fails, and the message names "--address" as the bad argument.
            ++i;
        } else if (arg == "--baud" && hasValue && pty::parseInt(argv[i + 1], line.config.baud)) {
            ++i;
        } else if (arg == "--no-pty") {
            line.config.pty = false;
        } else if ((arg == "--tcp" || arg == "--rtu-tcp") && hasValue) {
            // Parsed into a local first, so the configuration receives an address only when the
            // parse succeeded.
            vboard::ListenAddress address;
            std::string error;
            if (!vboard::net::parseListenAddress(argv[++i], address, &error)) {
                std::fprintf(stderr, "virtual-relay-board: %s %s\n", arg.c_str(), error.c_str());
                line.exitNow = 2;
                return line;
            }
            (arg == "--tcp" ? line.config.tcp : line.config.rtuTcp) = address;
        } else if (arg == "--version") {
            // RELAY_VERSION must be a macro for a string literal, as it is joined to its
            // neighbours at compile time.
            std::fputs("virtual-relay-board " RELAY_VERSION "\n", stdout);
            line.exitNow = 0;
            return line;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            line.exitNow = 0;
            return line;
        } else {
            std::fprintf(stderr, "virtual-relay-board: bad argument \"%s\"\n%s", arg.c_str(),
                         kUsage);
            line.exitNow = 2;
            return line;
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    // Tests whether a code is set, not its value: the 0 of --help must end the program too.
    if (line.exitNow) return *line.exitNow;
    vboard::BoardProgram program(line.config, line.quiet);
    // Exit code 1 covers a failed start as well as a line lost while serving; 2 is kept for bad
    // arguments.
    return program.open() ? program.run() : 1;
}
