#include "gui/port_list.h"

#include <QDir>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <algorithm>

namespace ports {

namespace {

bool isAdapter(const QString& port) {
    const QString name = port.section(QLatin1Char('/'), -1);
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

}  // namespace

QString virtualPortDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/relayboard");
}

QStringList orderPorts(QStringList virtualPorts, QStringList systemPorts) {
    std::sort(virtualPorts.begin(), virtualPorts.end());
    std::sort(systemPorts.begin(), systemPorts.end(), [](const QString& a, const QString& b) {
        const bool adapterA = isAdapter(a), adapterB = isAdapter(b);
        return adapterA != adapterB ? adapterA : a < b;
    });
    return QStringList{kAuto} + virtualPorts + systemPorts;
}

QStringList availablePorts() {
    QStringList virtualPorts;
    const QDir dir(virtualPortDirectory());
    for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        virtualPorts << dir.absoluteFilePath(name);
    QStringList systemPorts;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        systemPorts << info.systemLocation();
    return orderPorts(virtualPorts, systemPorts);
}

QString preferredPort(const QStringList& orderedPorts) {
    // orderPorts already put virtual ports, then adapters, then the rest after "AUTO".
    for (const QString& port : orderedPorts)
        if (port != kAuto) return port;
    return {};
}

}  // namespace ports

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    const QStringList now = ports::availablePorts();
    addItems(now);
    const int preferred = findText(ports::preferredPort(now));
    setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void PortComboBox::refresh() {
    const QString selected = currentText();
    const QStringList now = ports::availablePorts();
    QStringList before;
    for (int i = 0; i < count(); ++i) before << itemText(i);
    if (now == before) return;
    clear();
    addItems(now);
    const int kept = findText(selected);
    setCurrentIndex(kept >= 0 ? kept : 0);
}

void PortComboBox::showPopup() {
    refresh();
    QComboBox::showPopup();
}

void PortComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect textRect =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideLeft, textRect.width());
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
