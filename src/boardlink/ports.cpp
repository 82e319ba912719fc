#include "boardlink/ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "boardlink/socket.h"
#include "core/gateway_address.h"
#include "core/virtual_ports.h"

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
#include <QSerialPortInfo>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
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

QStringList windowsPorts(const QStringList& systemPorts) {
    // The list's own items first, whether or not the machine has them; then what the
    // machine has above them, in numeric order.
    QStringList list{kAuto};
    for (int i = 1; i <= kFirstComPorts; ++i) list << QStringLiteral("COM%1").arg(i);
    QList<int> above;
    for (const QString& port : systemPorts) {
        const int n = comNumber(port);
        if (n > kFirstComPorts && !above.contains(n)) above << n;
    }
    std::sort(above.begin(), above.end());
    for (int n : above) list << QStringLiteral("COM%1").arg(n);
    return list;
}

int comNumber(const QString& port) {
    if (!port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return 0;
    bool ok = false;
    const int n = port.mid(3).toInt(&ok);
    return ok && n > 0 && port.mid(3).at(0).isDigit() ? n : 0;
}

#ifdef Q_OS_WIN
QStringList registryPorts() {
    // The system's own list of serial devices, the one Device Manager and terminal
    // programs read: one value per port, its data the port's name.
    QStringList ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> closer(key,
                                                                                      &RegCloseKey);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        wchar_t data[64];
        DWORD nameLength = DWORD(std::size(name));
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        ports << QString::fromWCharArray(data).trimmed();
    }
    return ports;
}
#endif

QStringList availablePorts() {
#ifdef Q_OS_WIN
    return windowsPorts(registryPorts());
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

QStringList existingPorts() {
#ifdef Q_OS_WIN
    QStringList ports = registryPorts();
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b) { return comNumber(a) < comNumber(b); });
    ports.removeDuplicates();
    return ports;
#else
    QStringList ports = availablePorts();
    ports.removeAll(kAuto);
    return ports;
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
    if (core::isGatewayAddress(device)) {
        const core::ParsedGateway gateway = core::parseGatewayAddress(device);
        if (!gateway.address) return gateway.error;
        return QStringLiteral("%1 (host %2, port %3): %4")
            .arg(gateway.address->displayName(), gateway.address->host)
            .arg(gateway.address->port)
            .arg(QString::fromStdString(net::errorText(error)));
    }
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
