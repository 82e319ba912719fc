// Reading and changing the board's own slave address, always through address 0 so that
// the board answers whatever address it has.
#include <QLineEdit>

#include "core/integer_text.h"
#include "core/register_map.h"
#include "gui/main_form.h"
#include "gui/setting_form.h"

int TForm1::ReadDeviceAddress() {
    int result = -1;
    WindowLink::AddressZero zero(*boardLink_);
    if (!boardLink_->run(&boardlink::BoardLink::readAddressRegister, result))
        AddLog(tr("Failed to read device ID!"));
    return result;
}

void TForm1::selectFieldAddress() {
    // The field must hold an integer; one the library refuses leaves the link where it was.
    boardLink_->setSlave(core::integerText(EditSlave->text()));
}

void TForm1::Menu_Setting_ParamsClick() {
    if (!CheckConnected()) return;
    TSettingForm dialog(this);
    const int address = ReadDeviceAddress();
    selectFieldAddress();
    dialog.setAddress(address);
    if (dialog.exec() != TSettingForm::kSave || !boardLink_) return;

    const int newAddress = boardlink::parseSlaveAddress(dialog.address());
    {
        WindowLink::AddressZero zero(*boardLink_);
        if (!boardLink_->run(&boardlink::BoardLink::writeAddressRegister, newAddress))
            AddLog(tr("Failed to write device ID!"));
    }
    EditSlave->setText(QString::number(newAddress));
    boardLink_->setSlave(newAddress);
}
