#include "gui/port_list.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

PortComboBox::PortComboBox(const QStringList& ports, QWidget* parent) : QComboBox(parent) {
    addItems(ports);
    const int preferred = findText(boardlink::preferredPort(ports));
    setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void PortComboBox::refresh() {
    const QString selected = currentText();
    const QStringList now = boardlink::availablePorts();
    QStringList before;
    for (int i = 0; i < count(); ++i)
        if (itemData(i).isNull()) before << itemText(i);
    if (now == before) return;
    // The gateways stay after the serial ports, with their written forms.
    QList<QPair<QString, QVariant>> gateways;
    for (int i = 0; i < count(); ++i)
        if (!itemData(i).isNull()) gateways.append({itemText(i), itemData(i)});
    clear();
    addItems(now);
    for (const auto& [name, device] : gateways) addItem(name, device);
    const int kept = findText(selected);
    setCurrentIndex(kept >= 0 ? kept : 0);
}

void PortComboBox::addGateway(const core::GatewayAddress& gateway) {
    int index = findText(gateway.displayName());
    if (index < 0) {
        addItem(gateway.displayName(), gateway.text());
        index = count() - 1;
    }
    setCurrentIndex(index);
}

QString PortComboBox::currentDevice() const {
    const QVariant device = currentData();
    return device.isNull() ? currentText() : device.toString();
}

void PortComboBox::showPopup() {
    refresh();
    // Device paths are longer than the box: the open list shows them whole. Set only now:
    // asking for the list's view builds the whole popup, work the window's start can skip.
    view()->setMinimumWidth(260);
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
