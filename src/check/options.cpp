/*
 * Turns the argument list into a CommandLine that says which action to take and with which
 * settings, and supplies the help texts and the list of baud rates. A leading "report" goes to a
 * parser of its own; otherwise each argument is looked up in a table of setters, which check and
 * store a value, or in a table of flags. Rules that tie options together run after the loop, since
 * options may come in any order. The first error ends the parsing with a message. Turning a port's
 * text into a device is a separate, later step.
 */
#include "check/options.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <optional>

#include "boardlink/ports.h"
#include "core/register_map.h"
#include "records/record.h"
#include "records/target.h"

namespace check {

namespace {

// Empty text, trailing letters and a number too large for an int all give no value, so callers
// test the optional before they look at the range.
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

// One list serves three uses: the values --baud accepts, the rates the help names, and the rates a
// scan tries when no rate is given. A rate added here lengthens every such scan by a full pass
// over the addresses.
const QList<int>& baudRates() {
    static const QList<int> rates{9600, 14400, 19200, 28800, 38400, 57600, 115200};
    return rates;
}

QString programVersion() { return QStringLiteral(RELAY_CHECK_VERSION); }

// The only placeholder is %1, filled with the joined rates, so the help cannot drift from what
// setBaud accepts.
QString helpText() {
    return QCoreApplication::translate(
               "check",
               "Usage: relay-board-check [options]\n"
               "Checks an eight-relay Modbus RTU board step by step and says PASS or FAIL.\n"
               "\n"
               "Options:\n"
               "  --port P       device path (/dev/ttyUSB0) or a virtual board's name; default:\n"
               "                 the port the window selects (first virtual board, else the\n"
               "                 first USB or ACM adapter, else the first other port); --scan\n"
               "                 without it searches every port the machine has. A network\n"
               "                 gateway: tcp://HOST[:PORT] (Modbus TCP, port 502 unless\n"
               "                 given) or rtu+tcp://HOST:PORT (RTU frames over TCP). Given\n"
               "                 more than once, the boards on those ports are checked at the\n"
               "                 same time, each on its own; every line names its port\n"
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
               "\n"
               "Records (each run is kept; see also 'relay-board-check report --help'):\n"
               "  --serial TEXT  the board's serial number, as scanned from its label; spaces\n"
               "                 and control characters around it are dropped; with several\n"
               "                 ports one per port, comma-separated, in their order\n"
               "  --serial-pattern RE\n"
               "                 refuse a serial that the regular expression RE does not match\n"
               "                 as a whole (a station's rule, such as 'SN-[0-9]{6}')\n"
               "  --station S    the station's name (default: the host name)\n"
               "  --operator N   who checks (default: the login name)\n"
               "  --fixture F    the fixture or slot the board sits in, kept in its record\n"
               "  --db FILE      the records' SQLite file (default:\n"
               "                 $XDG_DATA_HOME/relay-board-test/checks.sqlite)\n"
               "  --db postgresql://user@host[:port]/name\n"
               "                 a PostgreSQL server shared by the line's stations; the\n"
               "                 password comes from PGPASSWORD or ~/.pgpass, never from here\n"
               "  --no-record    keep no record of this check\n"
               "  --html FILE    write a page of this check's runs, with charts\n"
               "\n"
               "  --help         print this help and leave\n"
               "  --version      print the version and leave\n"
               "\n"
               "A record that cannot be written waits in a spool file beside the default\n"
               "database and is sent by the next run that reaches the database.\n"
               "\n"
               "Exit status: 0 every step passed (or --scan found a board), 1 a step failed (or\n"
               "--scan found none), 2 the check could not run (bad option, port not opened).\n"
               "With several ports: 0 every board passed, 1 a board failed or could not be\n"
               "checked, 2 no board could be checked.\n")
        .arg(joinedBauds());
}

QString reportHelpText() {
    return QCoreApplication::translate(
        "check",
        "Usage: relay-board-check report [options]\n"
        "Prints what the records of the checks add up to: runs, distinct boards, first-pass\n"
        "and final yield (a burn-in is one check of its board, passed only when all its\n"
        "runs passed), failures by step (boards, by the first step they failed), the\n"
        "slowest steps by median round trip and, with --serial, that board's history.\n"
        "\n"
        "Options:\n"
        "  --db FILE|postgresql://user@host[:port]/name\n"
        "                 the records to read (default: the check's default file)\n"
        "  --since DATE   runs started on DATE (yyyy-mm-dd, UTC) or later\n"
        "  --until DATE   runs started on DATE or earlier\n"
        "  --station S    only the runs of station S\n"
        "  --serial SN    only board SN's runs, and its history\n"
        "  --no-burn-in   leave the burn-ins out: the production yield alone\n"
        "  --html FILE    also write the report as a page with charts, which opens offline\n"
        "  --help         print this help and leave\n"
        "\n"
        "Exit status: 0 the report was made, 2 it could not be (bad option, no records).\n");
}

namespace {

// Each option that takes a value: how it sets the options, or what is wrong with the value.
QString setPort(Options& o, const QString& value) {
    // An empty text is refused here because resolvePort reads it as "choose a port"; "--port="
    // would otherwise select one silently.
    if (value.isEmpty()) return QCoreApplication::translate("check", "--port needs a port");
    // Ports are compared as typed. Each entry becomes a board with its own thread, so the same
    // text twice would set two checks on one line.
    if (o.ports.contains(value))
        return QCoreApplication::translate("check", "--port %1 is given twice").arg(value);
    o.ports << value;
    return {};
}

QString setBaud(Options& o, const QString& value) {
    const auto baud = number(value);
    if (!baud || !baudRates().contains(*baud))
        return QCoreApplication::translate("check", "--baud %1: not one of %2")
            .arg(value, joinedBauds());
    o.baud = *baud;
    // Records that the rate was asked for, which the value cannot tell when it equals the default:
    // with --baud 9600 a scan tries that rate alone, without it the whole list.
    o.baudGiven = true;
    return {};
}

QString setAddress(Options& o, const QString& value) {
    // The test for a missing value stands first in the condition below, since the later ones
    // dereference the optional.
    const auto address = number(value);
    // Address 0 reaches every board on the line: it is no board's own.
    if (!address || *address < 1 || !core::isUsableSlave(*address))
        return QCoreApplication::translate("check",
                                           "--address %1: not a slave address from 1 to 247")
            .arg(value);
    o.address = *address;
    return {};
}

QString setRepeat(Options& o, const QString& value) {
    const auto repeat = number(value);
    // Zero and negative counts are refused, so a check that is accepted has at least one run to
    // report.
    if (!repeat || *repeat < 1)
        return QCoreApplication::translate("check", "--repeat %1: not a count of 1 or more")
            .arg(value);
    o.repeat = *repeat;
    return {};
}

QString setReport(Options& o, const QString& value) {
    if (value.isEmpty()) return QCoreApplication::translate("check", "--report needs a file name");
    o.reportFile = value;
    return {};
}

// A name or a file that must not be empty.
template <QString Options::*field>
QString setText(Options& o, const QString& value) {
    // Trimming serves only the test: a value of spaces is refused, but one with spaces around it
    // is stored as typed. Each field gets its own instance of this template, which gives it the
    // plain function type the table needs.
    if (value.trimmed().isEmpty())
        return QCoreApplication::translate("check", "an empty value is not allowed");
    o.*field = value;
    return {};
}

QString setSerial(Options& o, const QString& value) {
    // Keeps the whole text, commas included. Whether it is one serial or a list depends on the
    // number of ports, which is known only once every argument has been read; parseCommandLine
    // splits it then.
    o.serial = records::cleanSerial(value);
    if (o.serial.isEmpty())
        return QCoreApplication::translate(
            "check", "--serial: no serial number in it (only spaces, or a control character)");
    return {};
}

QString setSerialPattern(Options& o, const QString& value) {
    // Only the syntax of the expression is checked here. The serial may still follow on the
    // command line, so matching waits until the end of parseCommandLine.
    const QRegularExpression pattern(value);
    if (value.isEmpty() || !pattern.isValid())
        return QCoreApplication::translate("check",
                                           "--serial-pattern %1: not a regular expression: %2")
            .arg(value, pattern.errorString());
    o.serialPattern = value;
    return {};
}

// A setter returns an empty string when it has stored the value, otherwise the message to show.
// The options object may be partly filled when an error comes back; the caller then returns an
// error action.
struct ValueOption {
    const char* name;
    QString (*set)(Options& o, const QString& value);
};

// A row here is all the parser needs to accept an option with a value; the help text is written
// separately. An option given again replaces the earlier value, except --port, which adds to a
// list.
const ValueOption kValueOptions[] = {
    {"--port", setPort},
    {"--baud", setBaud},
    {"--address", setAddress},
    {"--repeat", setRepeat},
    {"--report", setReport},
    {"--serial", setSerial},
    {"--serial-pattern", setSerialPattern},
    {"--station", setText<&Options::station>},
    {"--operator", setText<&Options::operatorName>},
    {"--fixture", setText<&Options::fixture>},
    {"--db", setText<&Options::db>},
    {"--html", setText<&Options::htmlFile>},
};

// A flag can only be switched on: the parser sets the field to true and has no form that clears
// it.
struct Flag {
    const char* name;
    bool Options::*field;
};

const Flag kFlags[] = {
    {"--json", &Options::json},   {"--loopback", &Options::loopback},
    {"--quiet", &Options::quiet}, {"--scan", &Options::scan},
    {"--echo", &Options::echo},   {"--no-record", &Options::noRecord},
};

// Null means that the name takes no value: a flag, --help, --version or an unknown name. The
// parser relies on this to refuse "--json=1". The pointer goes into the static table, so it stays
// valid.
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

namespace {

// Receives the arguments after the word "report". Unlike the check's parser it has a single table
// and no setters: the values are texts, and only dates and the serial need a test of their own.
CommandLine parseReportLine(const QStringList& arguments) {
    CommandLine line;
    line.action = CommandLine::Action::Report;
    ReportOptions& r = line.report;
    // Marks the line as an error and returns a copy of it, so a caller can write "return
    // fail(...)" in one step. Fields already filled stay in the copy; the action tells that they
    // are not to be used.
    auto fail = [&line](const QString& message) {
        line.action = CommandLine::Action::Error;
        line.error = message;
        return line;
    };
    // The date column selects the rows whose value must be a calendar date; the member pointer
    // says where the value goes.
    const struct {
        const char* name;
        QString ReportOptions::*field;
        bool date;
    } options[] = {
        {"--db", &ReportOptions::db, false},         {"--since", &ReportOptions::since, true},
        {"--until", &ReportOptions::until, true},    {"--station", &ReportOptions::station, false},
        {"--serial", &ReportOptions::serial, false}, {"--html", &ReportOptions::htmlFile, false}};
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        // Only the first equals sign splits, so a value may contain more of them.
        // "--since=2024-02-01" becomes the name "--since" and the value "2024-02-01". An argument
        // that begins with the sign is left whole and ends as an unknown option.
        if (const int equals = name.indexOf(QLatin1Char('=')); equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            line.action = CommandLine::Action::Help;
            line.reportHelp = true;
            return line;
        }
        // With a value attached, as in "--no-burn-in=1", this test fails and the lookup below
        // refuses the argument as unknown, because the name is not in the table.
        if (name == QLatin1String("--no-burn-in") && !value) {
            r.withoutBurnIns = true;
            continue;
        }
        const auto* option = std::find_if(std::begin(options), std::end(options),
                                          [&](const auto& o) { return name == o.name; });
        // The message quotes the argument as typed, with any "=value" part. That works because the
        // index has not yet moved on to a separate value.
        if (option == std::end(options))
            return fail(QCoreApplication::translate("check", "report: unknown option '%1'")
                            .arg(arguments[i]));
        if (!value) {
            if (i + 1 >= arguments.size())
                return fail(
                    QCoreApplication::translate("check", "report: %1 needs a value").arg(name));
            // Steps over the value, so the loop does not read it as an option. The next argument
            // is taken whatever it looks like, even if it starts with dashes.
            value = arguments[++i];
        }
        // Catches "--db=" as well as a blank separate argument, so an empty field in the result
        // means that the option was not given.
        if (value->trimmed().isEmpty())
            return fail(QCoreApplication::translate("check", "report: %1 needs a value").arg(name));
        // Impossible days are refused too: 2024-02-30 has the right form but is no valid date.
        if (option->date && !QDate::fromString(*value, QStringLiteral("yyyy-MM-dd")).isValid())
            return fail(QCoreApplication::translate(
                            "check", "report: %1 %2: not a date of the form yyyy-mm-dd")
                            .arg(name, *value));
        // The serial as the check keeps it, whatever the reader typed around it.
        if (option->field == &ReportOptions::serial) {
            value = records::cleanSerial(*value);
            if (value->isEmpty())
                return fail(QCoreApplication::translate(
                    "check", "report: --serial: no serial number in it"));
        }
        r.*(option->field) = *value;
    }
    // Dates written year first, with fixed widths, sort as text in order of time, so comparing
    // strings is enough: "2024-01-31" is less than "2024-02-01" at the last digit of the month.
    // Equal dates pass and select a single day.
    if (!r.since.isEmpty() && !r.until.isEmpty() && r.until < r.since)
        return fail(QCoreApplication::translate("check", "report: --until %1 is before --since %2")
                        .arg(r.until, r.since));
    return line;
}

}  // namespace

// Takes the arguments without the program's name. "report" counts only in first place; anywhere
// else it is an option's value or an unknown option.
CommandLine parseCommandLine(const QStringList& arguments) {
    if (!arguments.isEmpty() && arguments.front() == QLatin1String("report"))
        return parseReportLine(arguments.mid(1));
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
        // Only arguments with leading dashes are split, so a stray word such as "port=x" stays
        // whole and is reported as typed. The first equals sign separates name and value:
        // "--html=a=b.html" gives the value "a=b.html".
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const ValueOption* option = valueOption(name);
        // After this step a value option has its value and any other name has none, which is why
        // the value can be dereferenced below without a test. "--json=1" and "--help=x" are
        // refused here rather than having their value ignored.
        if (option && !value) {
            if (i + 1 >= arguments.size())
                return fail(QCoreApplication::translate("check", "%1 needs a value").arg(name));
            value = arguments[++i];
        } else if (!option && value) {
            return fail(QCoreApplication::translate("check", "%1 takes no value").arg(name));
        }
        // Leaves at once: whatever follows is not looked at, and the rules after the loop do not
        // run. A bad option that stands earlier has already ended the parsing with its error.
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
            return fail(
                QCoreApplication::translate("check", "unknown option '%1'").arg(arguments[i]));
        }
    }
    // An explicit "--repeat 1" passes with --scan, since only the resulting count is compared.
    if (o.scan && (o.repeat != 1 || o.loopback || !o.reportFile.isEmpty()))
        return fail(QCoreApplication::translate(
            "check", "--scan finds the board; it takes neither --repeat, --loopback nor --report"));
    // An empty database field reliably means "not given", because the setter refuses blank values.
    if (o.noRecord && !o.db.isEmpty())
        return fail(
            QCoreApplication::translate("check", "--no-record and --db exclude each other"));
    // With several ports each board has its own serial; one port keeps the text as it is.
    const qsizetype boards = std::max<qsizetype>(o.ports.size(), 1);
    // No port at all still means one board, the one selected later, so the list has at least one
    // entry. With one board a serial such as "A,B" stays a single text; with two ports and no
    // serial the list holds two empty strings, one for each port.
    o.serials = QStringList(boards, o.serial);
    if (boards > 1 && !o.serial.isEmpty()) {
        o.serials = o.serial.split(QLatin1Char(','));
        for (QString& serial : o.serials) {
            // The first cleaning saw only the ends of the whole text. After the split, "SN1, SN2"
            // leaves a space before the second serial, which is dropped here. "SN1,,SN3" and a
            // trailing comma leave an empty entry, which is refused rather than shifting serials
            // to the wrong boards.
            serial = records::cleanSerial(serial);
            if (serial.isEmpty())
                return fail(QCoreApplication::translate(
                    "check",
                    "--serial: a port's serial number is missing (only spaces, or a control "
                    "character)"));
        }
    }
    // Only a split list can fail this: "A,B,C" for two ports gives 3 against 2. Serials are paired
    // with ports by position, so the two counts must agree.
    if (o.serials.size() != boards)
        return fail(
            QCoreApplication::translate("check",
                                        "--serial gives %1 serials for %2 ports: one per port, "
                                        "comma-separated, in the order of the ports")
                .arg(o.serials.size())
                .arg(boards));
    if (!o.serialPattern.isEmpty()) {
        // Anchored so that the expression must cover the serial from end to end. Unanchored,
        // SN-[0-9]{6} would accept "XSN-1234567", because "SN-123456" occurs inside it.
        const QRegularExpression whole(QRegularExpression::anchoredPattern(o.serialPattern));
        // A pattern makes the serial compulsory, so a station's script that passes one cannot
        // check a board without naming it.
        if (o.serial.isEmpty())
            return fail(QCoreApplication::translate(
                "check", "--serial-pattern: this station needs a --serial"));
        // Runs after the split, so with several ports the expression describes one serial, not the
        // comma-separated list.
        for (const QString& serial : o.serials)
            if (!whole.match(serial).hasMatch())
                return fail(QCoreApplication::translate(
                                "check", "--serial %1: does not match --serial-pattern %2")
                                .arg(serial, o.serialPattern));
    }
    // A wrong address is a wrong option: found before any port is opened.
    if (const auto target = records::parseTarget(o.db); !target.target) return fail(target.error);
    return line;
}

// An empty text, which stands for no port given, and the automatic name both select the preferred
// port among those available now; any other text is resolved by the core. The result is a device,
// then an error. In the automatic case just one of them is filled, and the caller tests the error
// before using the device.
core::ResolvedPort resolvePort(const QString& port) {
    if (!port.isEmpty() && port != boardlink::kAuto) return core::resolvePort(port);
    const QString preferred = boardlink::preferredPort(boardlink::availablePorts());
    if (preferred.isEmpty())
        return {{}, QStringLiteral("no serial port found; name one with --port")};
    return {preferred, {}};
}

}  // namespace check
