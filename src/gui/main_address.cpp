// Reading and changing the board's own slave address, always through address 0 so that
// the board answers whatever address it has.
#include <QLineEdit>

#include "core/conversion_error.h"
#include "core/integer_text.h"
#include "core/register_map.h"
#include "gui/main_form.h"
#include "gui/kit/limited_edit.h"
#include "gui/setting_form.h"

int TForm1::ReadDeviceAddress() {
    modbus_t* ctx = ModbusContext.get();
    const int previous = modbus_get_slave(ctx);
    int result = -1;
    std::uint16_t reg = 0;
    modbus_set_slave(ctx, core::kBroadcastSlave);
    // A reply that came after an earlier request timed out would otherwise be taken as
    // this one's answer.
    modbus_flush(ctx);
    if (modbus_read_registers(ctx, core::kAddressRegister, 1, &reg) == 1)
        result = reg;
    else
        AddLog(QStringLiteral("Failed to read device ID!"));

    // Back to the field's address; the link never stays at 0, and an address the library
    // refuses leaves it where it was before.
    const QString text = EditSlave->text();
    const auto slave = core::parseIntegerText(text);
    if (slave && core::isUsableSlave(*slave)) {
        modbus_set_slave(ctx, *slave);
    } else {
        modbus_set_slave(ctx, previous);
        if (!slave) throw core::ConversionError::notAnInteger(text);
    }
    return result;
}

void TForm1::Menu_Setting_ParamsClick() {
    if (!CheckConnected()) return;
    TSettingForm dialog(this);
    dialog.EditSlave->setText(QString::number(ReadDeviceAddress()));
    if (dialog.exec() != TSettingForm::kSave || !ModbusContext) return;

    const QString text = dialog.EditSlave->text();
    const int address = core::integerText(text);
    if (!core::isUsableSlave(address))
        throw core::ConversionError(QStringLiteral("'%1' is not a valid slave address").arg(text));
    const std::uint16_t value = std::uint16_t(address);
    modbus_t* ctx = ModbusContext.get();
    modbus_set_slave(ctx, core::kBroadcastSlave);
    modbus_flush(ctx);  // as for the read: no late answer may pass for the write's
    if (modbus_write_registers(ctx, core::kAddressRegister, 1, &value) != 1)
        AddLog(QStringLiteral("Failed to write device ID!"));
    EditSlave->setText(QString::number(address));
    modbus_set_slave(ctx, address);
}
