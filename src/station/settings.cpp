/*
 * Turns the command line and the stored settings, which come from a station file or from this
 * program's last start, into one checked Settings. Both sources are first brought to the same
 * form, Given, whose shared options are a list in the check's own syntax. The stored list is
 * judged alone, then joined with the command line's and judged again by the check's parser, while
 * slots and the serial pattern are checked here. The first error ends the work with Action::Error.
 * Settings are written back only once all checks have passed, and only when no station file was
 * named.
 */
#include "station/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <optional>

#include "core/gateway_address.h"
#include "core/virtual_ports.h"
#include "records/record.h"

namespace station {

namespace {

// lupdate files a tr() call outside a class under its namespace: the catalogues' context is
// "station", and the lookup must name the same.
QString tr(const char* text) { return QCoreApplication::translate("station", text); }

// The options both programs take: the check's parser judges them.
const char* const kSharedValues[] = {"--baud", "--address", "--station", "--operator", "--db"};
const char* const kSharedFlags[] = {"--loopback", "--echo", "--no-record"};
// The check's options that mean nothing here: a slot is a port, a scan gives the serial,
// the slot's name is its fixture, and the window is the report.
const char* const kCheckOnly[] = {"--port", "--repeat", "--report",  "--json", "--quiet",
                                  "--scan", "--serial", "--fixture", "--html"};

// The table comes in by reference, so its length N is deduced and a name added to a table needs no
// count changed.
template <std::size_t N>
bool among(const char* const (&names)[N], const QString& name) {
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// The station file's keys, and the check's options they stand for.
struct FileKey {
    const char* key;
    const char* option;
    // True: the key holds a yes or no, and the option is passed on without a value. False: the
    // key's text follows the option as its value.
    bool flag;
};
// keep() spells out these same keys, so a key added or renamed here must be changed there too, or
// the setting is lost at the next start. The operator has no key, which is why no stored settings
// can name one.
const FileKey kFileKeys[] = {
    {"station/name", "--station", false},       {"station/db", "--db", false},
    {"station/baud", "--baud", false},          {"station/address", "--address", false},
    {"station/loopback", "--loopback", true},   {"station/echo", "--echo", true},
    {"station/no-record", "--no-record", true},
};
// Not in kFileKeys, because the pattern does not pass through the check's parser: it travels in
// Given::serialPattern.
const char kPatternKey[] = "station/serial-pattern";

struct Given {
    QStringList shared;  // for the check's parser
    std::vector<Slot> slotList;
    // Unset and empty differ: unset leaves the stored pattern in force, while an empty one from
    // the command line lifts it.
    std::optional<QString> serialPattern;
    QString stationFile;
    bool help = false, version = false;
    QString error;
};

// Index 0 gives "Slot 1". keep() stores the finished name, so a slot named this way keeps its
// words even if the language changes later.
QString slotName(int index) { return tr("Slot %1").arg(index + 1); }

// "NAME=PORT", or a port alone, which takes the slot's number for its name.
Slot slotOf(const QString& value, int index) {
    // The first '=' divides, so "Left=/dev/ttyUSB0" gives the name "Left" and the port
    // "/dev/ttyUSB0", and a further '=' would belong to the port.
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    // A gateway's address never holds '=': everything before one is a name.
    if (equals < 0) return {slotName(index), value.trimmed()};
    return {value.left(equals).trimmed(), value.mid(equals + 1).trimmed()};
}

// Reads from left to right and stops at the first error, so a --help that comes after a bad option
// does not count. Only the options' names are judged here; the shared options' values are left to
// the check's parser.
Given readArguments(const QStringList& arguments) {
    Given g;
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        // Only the first '=' splits the option from its value: "--slot=Left=/dev/ttyUSB0" becomes
        // "--slot" with "Left=/dev/ttyUSB0", which slotOf then divides again.
        if (const qsizetype equals = name.indexOf(QLatin1Char('='));
            name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        const bool takesValue = among(kSharedValues, name) || name == QLatin1String("--slot") ||
                                name == QLatin1String("--station-file") ||
                                name == QLatin1String("--serial-pattern");
        // Whatever argument comes next is taken as the value, even one that begins with dashes.
        // Past this block an option that takes a value has one, so the branches below may read
        // *value without a test.
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) {
                g.error = tr("%1 needs a value").arg(name);
                return g;
            }
            value = arguments[++i];
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            g.help = true;
        } else if (name == QLatin1String("--version")) {
            g.version = true;
        } else if (name == QLatin1String("--slot")) {
            // The number of slots read so far is the new slot's index: after "--slot A=x", a plain
            // "--slot y" is named "Slot 2".
            g.slotList.push_back(slotOf(*value, int(g.slotList.size())));
        } else if (name == QLatin1String("--station-file")) {
            g.stationFile = *value;
        } else if (name == QLatin1String("--serial-pattern")) {
            g.serialPattern = *value;
        } else if (among(kSharedValues, name)) {
            // Always two entries, also for "--baud=9600": merged() relies on the value standing
            // right after its option when it drops the pair.
            g.shared << name << *value;
        } else if (among(kSharedFlags, name) && !value) {
            // A flag written with a value, such as "--echo=1", does not match here and ends as an
            // unknown option.
            g.shared << name;
        } else if (among(kCheckOnly, name)) {
            g.error = tr("%1 is the command-line check's option; the station takes a port "
                         "per slot (--slot NAME=PORT) and each board's serial from its scan")
                          .arg(name);
            return g;
        } else {
            // The argument is quoted as it was typed, since `name` may have lost its "=value" part
            // by now.
            g.error = tr("unknown option '%1'").arg(arguments[i]);
            return g;
        }
    }
    return g;
}

// A station file, or what this program kept, as the same options.
Given readStored(QSettings& stored) {
    Given g;
    for (const FileKey& k : kFileKeys) {
        const QString key = QLatin1String(k.key);
        if (!stored.contains(key)) continue;
        // A flag has no form for "off", so a key that holds false adds nothing, just as if it were
        // absent.
        if (k.flag) {
            if (stored.value(key).toBool()) g.shared << QLatin1String(k.option);
        } else {
            g.shared << QLatin1String(k.option) << stored.value(key).toString();
        }
    }
    if (stored.contains(QLatin1String(kPatternKey)))
        g.serialPattern = stored.value(QLatin1String(kPatternKey)).toString();
    const int count = stored.beginReadArray(QStringLiteral("slots"));
    for (int i = 0; i < count; ++i) {
        // QSettings counts from 0 here but from 1 in the file: index 0 reads "1\name" and
        // "1\port".
        stored.setArrayIndex(i);
        QString name = stored.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) name = slotName(i);
        g.slotList.push_back({name, stored.value(QStringLiteral("port")).toString().trimmed()});
    }
    // Closes the array's group; without it later keys would be looked up under "slots".
    stored.endArray();
    return g;
}

// Returns the first fault in words, or an empty string when the slots can be used. Each slot is
// compared with those before it, so of two that clash the later one is reported.
QString checkSlots(const std::vector<Slot>& slotList) {
    if (slotList.empty())
        return tr(
            "no slot: give each fixture slot's port with --slot NAME=PORT, or a station "
            "file with --station-file FILE");
    if (int(slotList.size()) > kMostSlots)
        return tr("%1 slots: a station has at most %2").arg(slotList.size()).arg(kMostSlots);
    QStringList names, ports;
    for (const Slot& slot : slotList) {
        // cleanSerial serves as the test: a name it would change is refused, not quietly altered.
        if (slot.name.isEmpty() || records::cleanSerial(slot.name) != slot.name)
            return tr("slot '%1': a slot's name cannot be empty or hold control characters")
                .arg(slot.name);
        if (slot.port.isEmpty()) return tr("slot %1: no port given").arg(slot.name);
        // Names that differ only in case count as the same, while ports below are compared exactly
        // as typed, so two spellings of one device are not noticed here.
        if (names.contains(slot.name, Qt::CaseInsensitive))
            return tr("two slots are named %1").arg(slot.name);
        if (ports.contains(slot.port)) return tr("two slots use the port %1").arg(slot.port);
        // A gateway's address is judged now; a device may be plugged in later.
        if (core::isGatewayAddress(slot.port)) {
            if (const core::ResolvedPort r = core::resolvePort(slot.port); !r.error.isEmpty())
                return tr("slot %1: %2").arg(slot.name, r.error);
        }
        names << slot.name;
        ports << slot.port;
    }
    return {};
}

// An empty pattern means no rule for serials and passes.
QString checkPattern(const QString& pattern) {
    if (pattern.isEmpty()) return {};
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return tr("--serial-pattern %1: not a regular expression: %2")
            .arg(pattern, re.errorString());
    return {};
}

// The options of both, the command line's last so that they win over the stored ones.
QStringList merged(QStringList stored, const QStringList& given) {
    // Where the records go is given whole on the command line: a --db there ends a stored
    // --no-record, and a --no-record a stored --db.
    const auto drop = [&stored](const QString& option, bool withValue) {
        // Searches again after each removal, as the positions have moved. With a stored "--db
        // a.sqlite --baud 9600" and a given "--no-record", both entries of the --db pair go and
        // the result is "--baud 9600 --no-record".
        for (qsizetype at = stored.indexOf(option); at >= 0; at = stored.indexOf(option))
            stored.remove(at, withValue ? 2 : 1);
    };
    if (given.contains(QStringLiteral("--db"))) drop(QStringLiteral("--no-record"), false);
    if (given.contains(QStringLiteral("--no-record"))) drop(QStringLiteral("--db"), true);
    return stored + given;
}

// Writes the merged settings in the form readStored reads, so that they come back as the same
// options.
void keep(const Settings& s, QSettings& kept) {
    // Starts from nothing, so that a flag no longer set, or the last entries of a slot list that
    // has become shorter, do not linger. What was stored must therefore have been read before this
    // call.
    kept.clear();
    const check::Options& o = s.check;
    if (!o.station.isEmpty()) kept.setValue(QStringLiteral("station/name"), o.station);
    if (!o.db.isEmpty()) kept.setValue(QStringLiteral("station/db"), o.db);
    kept.setValue(QStringLiteral("station/baud"), o.baud);
    kept.setValue(QStringLiteral("station/address"), o.address);
    if (!o.serialPattern.isEmpty()) kept.setValue(QLatin1String(kPatternKey), o.serialPattern);
    if (o.loopback) kept.setValue(QStringLiteral("station/loopback"), true);
    if (o.echo) kept.setValue(QStringLiteral("station/echo"), true);
    if (o.noRecord) kept.setValue(QStringLiteral("station/no-record"), true);
    kept.beginWriteArray(QStringLiteral("slots"), int(s.slotList.size()));
    for (int i = 0; i < int(s.slotList.size()); ++i) {
        kept.setArrayIndex(i);
        kept.setValue(QStringLiteral("name"), s.slotList[std::size_t(i)].name);
        kept.setValue(QStringLiteral("port"), s.slotList[std::size_t(i)].port);
    }
    kept.endArray();
    kept.sync();
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments, QSettings& kept) {
    CommandLine line;
    const auto fail = [&line](const QString& error) {
        line.action = CommandLine::Action::Error;
        line.error = error;
        return line;
    };
    const Given given = readArguments(arguments);
    if (!given.error.isEmpty()) return fail(given.error);
    // Help and version are answered before any stored setting is read, so a broken file cannot
    // stand in their way.
    if (given.help) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (given.version) {
        line.action = CommandLine::Action::Version;
        return line;
    }

    Given stored;
    // Names the source of the stored settings in the errors below.
    QString from = kept.fileName();
    if (!given.stationFile.isEmpty()) {
        // QSettings takes a missing file for an empty one without an error, so a mistyped path has
        // to be caught here.
        if (!QFileInfo(given.stationFile).isReadable())
            return fail(tr("--station-file %1: no such file can be read").arg(given.stationFile));
        QSettings file(given.stationFile, QSettings::IniFormat);
        if (file.status() != QSettings::NoError)
            return fail(tr("%1: not a station file (INI)").arg(given.stationFile));
        stored = readStored(file);
        from = given.stationFile;
    } else {
        stored = readStored(kept);
    }
    // What is stored is judged on its own first, so that its error names the file.
    const check::CommandLine storedLine = check::parseCommandLine(stored.shared);
    // Because the stored options have passed alone, an error in the merged ones further down comes
    // from what the command line added and is shown without a file's name.
    if (storedLine.action == check::CommandLine::Action::Error)
        return fail(QStringLiteral("%1: %2").arg(from, storedLine.error));
    if (const QString e = checkPattern(stored.serialPattern.value_or(QString())); !e.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(from, e));

    const check::CommandLine checkLine =
        check::parseCommandLine(merged(stored.shared, given.shared));
    if (checkLine.action == check::CommandLine::Action::Error) return fail(checkLine.error);
    Settings& s = line.settings;
    s.check = checkLine.options;
    // The command line's pattern wins whenever it was given, even empty: "--serial-pattern=" sets
    // aside a stored pattern, and keep() then writes none.
    s.check.serialPattern = given.serialPattern.value_or(stored.serialPattern.value_or(QString()));
    if (const QString e = checkPattern(s.check.serialPattern); !e.isEmpty()) return fail(e);
    // Slots are taken whole from one source, never mixed: a single --slot on the command line
    // replaces the entire stored list.
    s.slotList = given.slotList.empty() ? stored.slotList : given.slotList;
    if (const QString e = checkSlots(s.slotList); !e.isEmpty())
        return fail(given.slotList.empty() && !stored.slotList.empty()
                        ? QStringLiteral("%1: %2").arg(from, e)
                        : e);
    // Reached only after every check, so a start that was refused leaves the kept settings as they
    // were.
    if (given.stationFile.isEmpty()) keep(s, kept);
    return line;
}

// The object is made only to ask Qt for the path, which differs between platforms; nothing is read
// from it or written to it here.
QString keptSettingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("relay-board-test"),
                     QStringLiteral("relay-board-station"))
        .fileName();
}

QString programVersion() { return check::programVersion(); }

// The limit of eight slots, the option names and the file's keys are written out in this text, so
// a change to kMostSlots or to the tables above must be made here as well. The one %1 is filled
// with the kept file's path.
QString helpText() {
    return tr("Usage: relay-board-station [options]\n"
              "A window for a production station: up to eight fixture slots, each a port of\n"
              "its own. Scan a board's serial number (or type it, then Enter) and its check\n"
              "starts in the slot marked \"next scan\"; each slot shows its progress, then PASS\n"
              "or FAIL with the failed steps, until the next serial is scanned into it.\n"
              "\n"
              "Slots:\n"
              "  --slot NAME=PORT  a fixture slot and its port: a device path, a virtual\n"
              "                    board's name, tcp://HOST[:PORT] or rtu+tcp://HOST:PORT;\n"
              "                    once per slot, in order, at most 8 (--slot PORT names it\n"
              "                    \"Slot N\")\n"
              "  --station-file FILE\n"
              "                    read the slots and the options below from FILE (INI:\n"
              "                    [station] name, db, baud, address, serial-pattern,\n"
              "                    loopback, echo, no-record; [slots] size, 1\\name,\n"
              "                    1\\port, ...); the command line wins over it\n"
              "\n"
              "The check's options, as relay-board-check takes them:\n"
              "  --baud B          the boards' baud rate (default 9600)\n"
              "  --address N       the boards' slave address (default 1)\n"
              "  --loopback        the fixture wires relay n to input n\n"
              "  --echo            the adapters hand back every byte they send\n"
              "  --serial-pattern RE\n"
              "                    refuse a serial that RE does not match as a whole\n"
              "  --station S       the station's name in the records (default: the host name)\n"
              "  --operator N      who checks (default: the login name; Ctrl+O in the window)\n"
              "  --db FILE | --db postgresql://user@host[:port]/name\n"
              "                    the records (default: the check's SQLite file); the\n"
              "                    password comes from PGPASSWORD or ~/.pgpass\n"
              "  --no-record       keep no record\n"
              "\n"
              "  --help            print this help and leave\n"
              "  --version         print the version and leave\n"
              "\n"
              "Without --station-file the program keeps what it was given in\n"
              "%1\n"
              "and starts with it next time. The operator is never kept: each start takes\n"
              "--operator or the login name.\n"
              "\n"
              "Keys: Enter starts the scanned serial; Ctrl+1 ... Ctrl+8 choose the slot for the\n"
              "next scan; Esc stops every run in hand (relays off, the run kept as aborted);\n"
              "F5 reads today's figures again; Ctrl+O changes the operator.\n")
        .arg(keptSettingsFile());
}

}  // namespace station
