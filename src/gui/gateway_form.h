// "Network Gateway": takes the address of a board's Ethernet-to-serial gateway in its
// written form (tcp://HOST[:PORT] or rtu+tcp://HOST:PORT), so that the port list can offer
// it beside the serial ports. Nothing of it is kept after the program ends.
#pragma once

#include <QDialog>
#include <optional>

#include "core/gateway_address.h"

class QLabel;
class QLineEdit;
class QPushButton;

class GatewayForm : public QDialog {
    Q_OBJECT
  public:
    explicit GatewayForm(QWidget* owner);

    // The address as accepted by "Add"; nothing before that.
    std::optional<core::GatewayAddress> address() const { return address_; }

    void accept() override;

  private:
    QLineEdit* EditAddress = nullptr;
    QLabel* LabelHint = nullptr;
    QPushButton* ButtonAdd = nullptr;
    QPushButton* ButtonCancel = nullptr;
    std::optional<core::GatewayAddress> address_;
};
