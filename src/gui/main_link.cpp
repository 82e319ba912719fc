// The one serial link to the board: opening, closing and the guard every command runs.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>

#include "core/conversion_error.h"
#include "core/integer_text.h"
#include "core/register_map.h"
#include "gui/kit/message_boxes.h"
#include "gui/main_form.h"
#include "gui/port_list.h"


void TForm1::ButtonOpenModbusClick() {
    if (ModbusContext) {
        CloseModbus();
        ButtonOpenModbus->setText(QStringLiteral("Open"));
    } else if (OpenModbus()) {
        ButtonOpenModbus->setText(QStringLiteral("Close"));
    }
}

bool TForm1::OpenModbus() {
    QString device = ComboBoxPort->currentText();
    if (device == ports::kAuto) device = ports::preferredPort(ports::availablePorts());
    const int baud = core::integerText(ComboBoxBaud->currentText());

    // Held here until the link is open, so that every way out frees it.
    ModbusHandle ctx(device.isEmpty()
                         ? nullptr
                         : modbus_new_rtu(device.toLocal8Bit().constData(), baud, 'N', 8, 1));
    if (!ctx) {
        AddLog(QStringLiteral("Failed to connect device!"));
        AddLog(device.isEmpty() ? QStringLiteral("No serial port found: connect the board's "
                                                 "adapter or start a virtual board")
                                : QStringLiteral("%1: cannot use this port").arg(device));
        return false;
    }

    const QString slaveText = EditSlave->text();
    const int slave = core::integerText(slaveText);
    // libmodbus aborts the process on a request without a valid slave, so such an
    // address never gets as far as the link.
    if (!core::isUsableSlave(slave))
        throw core::ConversionError(
            QStringLiteral("'%1' is not a valid slave address").arg(slaveText));
    modbus_set_slave(ctx.get(), slave);

    if (modbus_connect(ctx.get()) == -1) {
        const int error = errno;
        AddLog(QStringLiteral("Failed to connect device!"));
        AddLog(ports::openFailureReason(device, error));
        return false;
    }
    ModbusContext = std::move(ctx);
    ++linkSerial_;
    AddLog(QStringLiteral("Successfully connected device!"));
    return true;
}

void TForm1::CloseModbus() {
    modbus_close(ModbusContext.get());
    ModbusContext.reset();
    AddLog(QStringLiteral("Device disconnected successfully!"));
}

bool TForm1::CheckConnected() {
    if (ModbusContext) return true;
    kit::showMessage(QStringLiteral("Please connect the slave device!"));
    return false;
}
