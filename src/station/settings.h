// What a station is: its fixture slots, and the check's options its runs share (the
// database, the rate, the address, the station's name, its rule for serials). They come
// from the command line, from a station file, or from what this program kept at its last
// start; the check's own parser judges every option the two programs share.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <vector>

#include "check/options.h"

namespace station {

// A fixture holds at most this many boards: one slot a port.
constexpr int kMostSlots = 8;

struct Slot {
    QString name;  // "Slot 1", or the fixture's own label
    QString port;  // as typed: a device path, a virtual board's name or a gateway's address
};

struct Settings {
    std::vector<Slot> slotList;
    // The options of every run: baud, address, loopback, echo, db, noRecord, station,
    // operatorName and serialPattern. Ports, serials and reports are the slots' own.
    check::Options check;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    Settings settings;
    QString error;  // for Error: what was wrong, in one line
};

// `arguments` without the program's name. `kept` holds what this program kept from its
// last start: read when no --station-file is given, then given what this start uses, so
// that the next start needs no options. A station file is read and never written: the
// line's engineer made it for every station of a kind.
CommandLine parseCommandLine(const QStringList& arguments, QSettings& kept);

// The settings this program keeps between starts, in the station file's form.
QString keptSettingsFile();

QString helpText();
QString programVersion();

}  // namespace station
