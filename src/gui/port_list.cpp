#include "gui/port_list.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    const QStringList now = boardlink::availablePorts();
    addItems(now);
    const int preferred = findText(boardlink::preferredPort(now));
    setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void PortComboBox::refresh() {
    const QString selected = currentText();
    const QStringList now = boardlink::availablePorts();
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
