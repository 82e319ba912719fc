// virtual-relay-board: serves one virtual relay board until SIGINT or SIGTERM, and takes
// simple commands on standard input to change its inputs and to make it misbehave.
#include <cstdio>
#include <optional>
#include <string>

#include "pty/program_start.h"
#include "vboard/board_program.h"

namespace {

const char* const kUsage =
    "usage: virtual-relay-board [--name NAME] [--address N] [--baud B] [--quiet]\n"
    "  --name NAME    entry name in the virtual port directory (default: board)\n"
    "  --address N    slave address at start, 1 to 247 (default: 1)\n"
    "  --baud B       baud rate for the wire-speed mode (default: 9600)\n"
    "  --quiet        do not print relay, input and address changes\n"
    "  --version      print the version and leave\n"
    "Type help on standard input for the commands it takes while serving.\n";

struct CommandLine {
    vboard::Config config;
    bool quiet = false;
    std::optional<int> exitNow;  // set for --help, --version and a bad argument
};

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--name" && hasValue) {
            line.config.name = argv[++i];
        } else if (arg == "--address" && hasValue &&
                   pty::parseInt(argv[i + 1], line.config.address)) {
            ++i;
        } else if (arg == "--baud" && hasValue && pty::parseInt(argv[i + 1], line.config.baud)) {
            ++i;
        } else if (arg == "--version") {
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
    if (line.exitNow) return *line.exitNow;
    vboard::BoardProgram program(line.config, line.quiet);
    return program.open() ? program.run() : 1;
}
