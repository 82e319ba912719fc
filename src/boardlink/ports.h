// The serial ports the operator can choose from: "AUTO", the virtual boards' ports,
// then the system's serial devices, USB and ACM adapters first. Shared by the window's
// port list and the command-line check, so both pick the same port by default.
#pragma once

#include <QStringList>

namespace boardlink {

inline const QString kAuto = QStringLiteral("AUTO");

// Directory where virtual boards publish their ports.
QString virtualPortDirectory();

// Orders the entries as the list shows them, "AUTO" first.
QStringList orderPorts(QStringList virtualPorts, QStringList systemPorts);

// "AUTO" and every port present now, in list order.
QStringList availablePorts();

#ifdef Q_OS_LINUX
// The serial devices that the kernel lists under `ttyClass` (/sys/class/tty), as /dev paths.
QStringList serialDevices(const QString& ttyClass);
#endif

// The port chosen when the operator has not picked one: the first virtual port, else the
// first USB or ACM adapter, else the first other port; empty when there is none.
QString preferredPort(const QStringList& orderedPorts);

// Why a port could not be opened, in words a user can act on without searching:
// "/dev/ttyUSB0: Permission denied", and for a permission error the group to join.
QString openFailureReason(const QString& device, int error);

}  // namespace boardlink
