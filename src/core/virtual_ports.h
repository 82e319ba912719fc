// Where virtual ports are published, and what a port named on a command line means.
// Every program that publishes a port (the virtual board, the line monitor) or opens one
// (the window, the check, the monitor) agrees on both through these two functions.
#pragma once

#include <QString>

namespace core {

// "relayboard" inside Qt's runtime location.
QString virtualPortDirectory();

struct ResolvedPort {
    QString device;  // what to open; empty when `error` says why there is nothing
    QString error;
};

// The device for a port as typed: a gateway's address is given in its written form
// ("tcp://10.0.0.7" becomes "tcp://10.0.0.7:502", a mistyped one gets the forms it
// takes, see gateway_address.h), a path stays as it is, and a plain name is the entry of
// that name in the virtual port directory ("board" for a board started with its default
// name). A plain name that is neither a virtual port nor a file here gets a message that
// says what the option takes.
ResolvedPort resolvePort(const QString& typed);

}  // namespace core
