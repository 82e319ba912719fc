// The serial ports the operator can choose from: "AUTO", the virtual boards' ports,
// then the system's serial devices, USB and ACM adapters first; on Windows "AUTO",
// "COM1" to "COM9" and the system's ports above them. Shared by the window's
// port list and the command-line check, so both pick the same port by default.
#pragma once

#include <QStringList>

namespace boardlink {

inline const QString kAuto = QStringLiteral("AUTO");

// Directory where virtual boards publish their ports.
QString virtualPortDirectory();

// Orders the entries as the list shows them, "AUTO" first.
QStringList orderPorts(QStringList virtualPorts, QStringList systemPorts);

// "AUTO" and every port present now, in list order. On Windows: "AUTO", "COM1" to "COM9"
// whether present or not, then the system's serial ports above COM9.
QStringList availablePorts();

// Every serial port the machine has now, without "AUTO": where a search for a board goes.
QStringList existingPorts();

// The Windows list, from the names the system gives its serial ports (any order, any
// number): "AUTO", "COM1" to "COM9", then those above COM9 in numeric order.
constexpr int kFirstComPorts = 9;
QStringList windowsPorts(const QStringList& systemPorts);
// n for "COMn" (any case), else 0.
int comNumber(const QString& port);

#ifdef Q_OS_LINUX
// The serial devices that the kernel lists under `ttyClass` (/sys/class/tty), as /dev paths.
QStringList serialDevices(const QString& ttyClass);
#endif

// The port chosen when the operator has not picked one: the first virtual port, else the
// first USB or ACM adapter, else the first other port; empty when there is none.
QString preferredPort(const QStringList& orderedPorts);

// Why a port could not be opened, in words a user can act on without searching:
// "/dev/ttyUSB0: Permission denied", and for a permission error the group to join; for a
// gateway, its name, host and port: "TCP 10.0.0.7:502 (host 10.0.0.7, port 502):
// connection refused".
QString openFailureReason(const QString& device, int error);

}  // namespace boardlink
