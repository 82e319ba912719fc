#include "check/options.h"

#include <optional>

#include "boardlink/ports.h"
#include "core/register_map.h"

namespace check {

namespace {

std::optional<int> number(const QString& text) {
    // Decimal only: "010" on a production line's script means ten, not eight or a hex form.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString joinedBauds() {
    QStringList texts;
    for (int baud : baudRates()) texts << QString::number(baud);
    return texts.join(QStringLiteral(", "));
}

}  // namespace

const QList<int>& baudRates() {
    static const QList<int> rates{9600, 14400, 19200, 28800, 38400, 57600, 115200};
    return rates;
}

QString programVersion() { return QStringLiteral(RELAY_CHECK_VERSION); }

QString helpText() {
    return QStringLiteral(
               "Usage: relay-board-check [options]\n"
               "Checks an eight-relay Modbus RTU board step by step and says PASS or FAIL.\n"
               "\n"
               "Options:\n"
               "  --port P       device path (/dev/ttyUSB0) or a virtual board's name; default:\n"
               "                 the port the window selects (first virtual board, else the\n"
               "                 first USB or ACM adapter, else the first other port)\n"
               "  --baud B       baud rate, one of %1 (default 9600)\n"
               "  --address N    the board's slave address, 1 to 247 (default 1)\n"
               "  --repeat N     run the check N times (burn-in), then print a summary\n"
               "  --report FILE  write a JUnit XML report, one test case per step\n"
               "  --json         print the result as JSON on standard output, instead of text\n"
               "  --loopback     the board sits in the loopback fixture (relay n drives input n):\n"
               "                 each input must follow its relay\n"
               "  --quiet        print only the verdict\n"
               "  --scan         find a board whose address or baud rate is unknown: the address\n"
               "                 register at address 0, then addresses 1 to 247, at each baud "
               "rate\n"
               "                 (only at --baud when it is given); prints the settings to use\n"
               "  --echo         the serial adapter hands back every byte it sends; the check\n"
               "                 finds that out by itself, except at a single relay write,\n"
               "                 whose reply is a copy of it: this option decides there\n"
               "  --help         print this help and leave\n"
               "  --version      print the version and leave\n"
               "\n"
               "Exit status: 0 every step passed (or --scan found a board), 1 a step failed (or\n"
               "--scan found none), 2 the check could not run (bad option, port not opened).\n")
        .arg(joinedBauds());
}

namespace {

// Each option that takes a value: how it sets the options, or what is wrong with the value.
QString setPort(Options& o, const QString& value) {
    if (value.isEmpty()) return QStringLiteral("--port needs a port");
    o.port = value;
    return {};
}

QString setBaud(Options& o, const QString& value) {
    const auto baud = number(value);
    if (!baud || !baudRates().contains(*baud))
        return QStringLiteral("--baud %1: not one of %2").arg(value, joinedBauds());
    o.baud = *baud;
    o.baudGiven = true;
    return {};
}

QString setAddress(Options& o, const QString& value) {
    const auto address = number(value);
    // Address 0 reaches every board on the line: it is no board's own.
    if (!address || *address < 1 || !core::isUsableSlave(*address))
        return QStringLiteral("--address %1: not a slave address from 1 to 247").arg(value);
    o.address = *address;
    return {};
}

QString setRepeat(Options& o, const QString& value) {
    const auto repeat = number(value);
    if (!repeat || *repeat < 1)
        return QStringLiteral("--repeat %1: not a count of 1 or more").arg(value);
    o.repeat = *repeat;
    return {};
}

QString setReport(Options& o, const QString& value) {
    if (value.isEmpty()) return QStringLiteral("--report needs a file name");
    o.reportFile = value;
    return {};
}

struct ValueOption {
    const char* name;
    QString (*set)(Options& o, const QString& value);
};

const ValueOption kValueOptions[] = {
    {"--port", setPort},     {"--baud", setBaud},     {"--address", setAddress},
    {"--repeat", setRepeat}, {"--report", setReport},
};

struct Flag {
    const char* name;
    bool Options::*field;
};

const Flag kFlags[] = {
    {"--json", &Options::json}, {"--loopback", &Options::loopback}, {"--quiet", &Options::quiet},
    {"--scan", &Options::scan}, {"--echo", &Options::echo},
};

const ValueOption* valueOption(const QString& name) {
    for (const ValueOption& option : kValueOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

const Flag* flag(const QString& name) {
    for (const Flag& f : kFlags)
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    Options& o = line.options;
    auto fail = [&line](const QString& message) {
        line.action = CommandLine::Action::Error;
        line.error = message;
        return line;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        const int equals = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const ValueOption* option = valueOption(name);
        if (option && !value) {
            if (i + 1 >= arguments.size())
                return fail(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[++i];
        } else if (!option && value) {
            return fail(QStringLiteral("%1 takes no value").arg(name));
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (name == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (option) {
            if (const QString error = option->set(o, *value); !error.isEmpty()) return fail(error);
        } else if (const Flag* f = flag(name)) {
            o.*(f->field) = true;
        } else {
            return fail(QStringLiteral("unknown option '%1'").arg(arguments[i]));
        }
    }
    if (o.scan && (o.repeat != 1 || o.loopback || !o.reportFile.isEmpty()))
        return fail(QStringLiteral(
            "--scan finds the board; it takes neither --repeat, --loopback nor --report"));
    return line;
}

core::ResolvedPort resolvePort(const QString& port) {
    if (!port.isEmpty() && port != boardlink::kAuto) return core::resolvePort(port);
    const QString preferred = boardlink::preferredPort(boardlink::availablePorts());
    if (preferred.isEmpty())
        return {{}, QStringLiteral("no serial port found; name one with --port")};
    return {preferred, {}};
}

}  // namespace check
