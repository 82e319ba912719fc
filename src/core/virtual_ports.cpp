#include "core/virtual_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/gateway_address.h"

namespace core {

QString virtualPortDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/relayboard");
}

ResolvedPort resolvePort(const QString& typed) {
    if (isGatewayAddress(typed)) {
        const ParsedGateway gateway = parseGatewayAddress(typed);
        if (!gateway.address) return {{}, gateway.error};
        return {gateway.address->text(), {}};
    }
    if (typed.isEmpty() || typed.contains(QLatin1Char('/'))) return {typed, {}};
    const QFileInfo entry(QDir(virtualPortDirectory()), typed);
    if (entry.exists()) return {entry.absoluteFilePath(), {}};
#ifdef Q_OS_UNIX
    // A name of a file in the current directory was always taken as that file.
    if (!QFileInfo::exists(typed))
        return {{},
                QStringLiteral("no virtual port \"%1\" in %2, and no device of that name: give "
                               "a device path (/dev/ttyUSB0) or the name of a running board")
                    .arg(typed, virtualPortDirectory())};
#endif
    // Elsewhere a plain name is the system's own name for a port (COM3).
    return {typed, {}};
}

}  // namespace core
