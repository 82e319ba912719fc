// The one serial link to the board: opening, closing and the guard every command runs.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/gateway_address.h"
#include "core/integer_text.h"
#include "gui/gateway_form.h"
#include "gui/kit/message_boxes.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "gui/statistics_form.h"

void TForm1::ButtonOpenModbusClick() {
    if (boardLink_) {
        CloseModbus();
        ButtonOpenModbus->setText(tr("Open"));
    } else if (OpenModbus()) {
        ButtonOpenModbus->setText(tr("Close"));
    }
}

bool TForm1::OpenModbus() {
    QString device = ComboBoxPort->currentDevice();
    if (device == boardlink::kAuto) device = boardlink::preferredPort(boardlink::availablePorts());
    const int baud = core::integerText(ComboBoxBaud->currentText());
    // The log names a gateway as the port list shows it.
    const QString shown = core::isGatewayAddress(device) ? ComboBoxPort->currentText() : device;

    // Held here until the link is open, so that every way out frees it.
    std::unique_ptr<WindowLink> link = WindowLink::create(*gate_, device, baud);
    if (!link) {
        AddLog(tr("Failed to connect device!"));
        AddLog(device.isEmpty() ? tr("No serial port found: connect the board's adapter or start a "
                                     "virtual board")
                                : tr("%1: cannot use this port").arg(shown));
        return false;
    }
    link->setSlave(boardlink::parseSlaveAddress(EditSlave->text()));
    link->setEchoExpected(Menu_Setting_Echo->isChecked());
    // A gateway may close a connection left idle; the next command connects again by
    // itself, and the log says so once.
    link->setReconnectionNote(
        [this, shown] { AddLog(tr("%1 had closed the connection: connected again").arg(shown)); });

    if (const int error = link->connect()) {
        AddLog(tr("Failed to connect device!"));
        AddLog(boardlink::openFailureReason(shown, error));
        return false;
    }
    boardLink_ = std::move(link);
    statisticsForm_->showLink(boardLink_->statistics(), shown);
    AddLog(tr("Successfully connected device!"));
    return true;
}

void TForm1::CloseModbus() {
    boardLink_.reset();
    statisticsForm_->linkClosed();
    AddLog(tr("Device disconnected successfully!"));
}

void TForm1::Menu_Setting_GatewayClick() {
    GatewayForm dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Chosen like any port: it takes effect at the next "Open".
    ComboBoxPort->addGateway(*dialog.address());
}

bool TForm1::CheckConnected() {
    if (boardLink_) return true;
    kit::showMessage(tr("Please connect the slave device!"));
    return false;
}
