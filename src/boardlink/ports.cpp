#include "boardlink/ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/virtual_ports.h"

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
#include <QSerialPortInfo>
#endif
#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#endif

namespace boardlink {

namespace {

bool isAdapter(const QString& port) {
    const QString name = port.section(QLatin1Char('/'), -1);
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

}  // namespace

QString virtualPortDirectory() { return core::virtualPortDirectory(); }

QStringList orderPorts(QStringList virtualPorts, QStringList systemPorts) {
    std::sort(virtualPorts.begin(), virtualPorts.end());
    std::sort(systemPorts.begin(), systemPorts.end(), [](const QString& a, const QString& b) {
        const bool adapterA = isAdapter(a), adapterB = isAdapter(b);
        return adapterA != adapterB ? adapterA : a < b;
    });
    return QStringList{kAuto} + virtualPorts + systemPorts;
}

#ifdef Q_OS_LINUX
QStringList serialDevices(const QString& ttyClass) {
    // Terminals with hardware behind them have a "device" link; consoles and
    // pseudo-terminals have none. Bluetooth serial links, USB gadget ports and null-modem
    // pairs are serial lines without one. A UART slot that the kernel reserves without
    // finding a chip (a ttyS of type 0) is no port. Reading these few links costs well
    // under a millisecond, where walking every tty device through udev costs about 15 ms
    // of the window's start.
    static const QStringList kLinesWithoutDevice{QStringLiteral("rfcomm"), QStringLiteral("ttyGS"),
                                                 QStringLiteral("tnt")};
    const auto lineWithoutDevice = [](const QString& name) {
        return std::any_of(kLinesWithoutDevice.begin(), kLinesWithoutDevice.end(),
                           [&](const QString& prefix) { return name.startsWith(prefix); });
    };
    QStringList devices;
    const QDir dir(ttyClass);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (!QFileInfo::exists(dir.filePath(name + QStringLiteral("/device"))) &&
            !lineWithoutDevice(name))
            continue;
        QFile type(dir.filePath(name + QStringLiteral("/type")));
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0") continue;
        devices << QStringLiteral("/dev/") + name;
    }
    return devices;
}
#endif

QStringList availablePorts() {
#ifdef Q_OS_WIN
    // The adapters of the boards' users sit at the first nine numbers.
    QStringList list{kAuto};
    for (int i = 1; i <= 9; ++i) list << QStringLiteral("COM%1").arg(i);
    return list;
#else
    QStringList virtualPorts;
    const QDir dir(virtualPortDirectory());
    for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        virtualPorts << dir.absoluteFilePath(name);
#ifdef Q_OS_LINUX
    const QStringList systemPorts = serialDevices(QStringLiteral("/sys/class/tty"));
#else
    QStringList systemPorts;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        systemPorts << info.systemLocation();
#endif
    return orderPorts(virtualPorts, systemPorts);
#endif
}

QString preferredPort(const QStringList& orderedPorts) {
#ifdef Q_OS_WIN
    if (orderedPorts.contains(QStringLiteral("COM3"))) return QStringLiteral("COM3");
#endif
    // orderPorts already put virtual ports, then adapters, then the rest after "AUTO".
    for (const QString& port : orderedPorts)
        if (port != kAuto) return port;
    return {};
}

QString openFailureReason(const QString& device, int error) {
    QString reason =
        QStringLiteral("%1: %2").arg(device, QString::fromLocal8Bit(std::strerror(error)));
#ifdef Q_OS_UNIX
    if (error != EACCES && error != EPERM) return reason;
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return reason;
    if (const group* owner = ::getgrgid(st.st_gid))
        reason += QStringLiteral(
                      ". The port belongs to the group \"%1\": add your user to it "
                      "(sudo usermod -aG %1 $USER), then log out and in again")
                      .arg(QString::fromLocal8Bit(owner->gr_name));
#endif
    return reason;
}

}  // namespace boardlink
