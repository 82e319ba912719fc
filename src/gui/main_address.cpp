// Reading and changing the board's own slave address, always through address 0 so that
// the board answers whatever address it has.
#include <QLineEdit>

#include "core/conversion_error.h"
#include "core/integer_text.h"
#include "core/register_map.h"
#include "gui/kit/limited_edit.h"
#include "gui/main_form.h"
#include "gui/setting_form.h"

int TForm1::ReadDeviceAddress() {
    int result = -1;
    {
        WindowLink::AddressZero zero(*ModbusContext);
        if (!ModbusContext->readAddressRegister(result))
            AddLog(QStringLiteral("Failed to read device ID!"));
    }
    // Back to the field's address; an address the library refuses leaves the link where
    // it was before.
    const QString text = EditSlave->text();
    const auto slave = core::parseIntegerText(text);
    if (slave && core::isUsableSlave(*slave))
        ModbusContext->setSlave(*slave);
    else if (!slave)
        throw core::ConversionError::notAnInteger(text);
    return result;
}

void TForm1::Menu_Setting_ParamsClick() {
    if (!CheckConnected()) return;
    TSettingForm dialog(this);
    dialog.EditSlave->setText(QString::number(ReadDeviceAddress()));
    if (dialog.exec() != TSettingForm::kSave || !ModbusContext) return;

    const int address = boardlink::parseSlaveAddress(dialog.EditSlave->text());
    {
        WindowLink::AddressZero zero(*ModbusContext);
        if (!ModbusContext->writeAddressRegister(address))
            AddLog(QStringLiteral("Failed to write device ID!"));
    }
    EditSlave->setText(QString::number(address));
    ModbusContext->setSlave(address);
}
