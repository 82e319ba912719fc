// The command line of relay-board-check.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/virtual_ports.h"

namespace check {

struct Options {
    // As typed, in order: device paths or virtual boards' names, one board each; none: the
    // default port.
    QStringList ports;
    int baud = 9600;
    bool baudGiven = false;
    int address = 1;
    int repeat = 1;
    QString reportFile;  // JUnit XML; empty: none
    bool json = false;
    bool loopback = false;
    bool quiet = false;
    bool scan = false;
    bool echo = false;  // the adapter hands back what it sends
    // The record of each run (src/records/): who checked which board, where.
    QString serial;        // as given: with several ports, one per port, comma-separated
    QStringList serials;   // one per port (or one for the default port); empty: none given
    QString station;       // empty: the host name
    QString operatorName;  // empty: the login name
    QString db;            // --db as given; empty: the default SQLite file
    bool noRecord = false;
    QString htmlFile;  // a page of this check's runs; empty: none
};

// `relay-board-check report`: what the records add up to.
struct ReportOptions {
    QString db;
    QString since, until;  // yyyy-MM-dd, UTC days, both included
    QString station;
    QString serial;
    QString htmlFile;
};

struct CommandLine {
    enum class Action { Check, Report, Help, Version, Error } action = Action::Check;
    Options options;
    ReportOptions report;
    bool reportHelp = false;  // Help: the report's
    QString error;            // for Error: what was wrong, in one line
};

// `arguments` without the program's own name.
CommandLine parseCommandLine(const QStringList& arguments);

QString helpText();
QString reportHelpText();
QString programVersion();

// The window's baud rates, in its order.
const QList<int>& baudRates();

// The device to open for `port` as typed (core::resolvePort). An empty `port`, or "AUTO",
// gives the port the window would select, or an error when there is none.
core::ResolvedPort resolvePort(const QString& port);

}  // namespace check
