#pragma once

#include <QComboBox>

#include "boardlink/ports.h"
#include "core/gateway_address.h"

// The port list of the main window; it reads the ports again each time it opens, so that
// an adapter plugged in later appears.
class PortComboBox : public QComboBox {
    Q_OBJECT
  public:
    // Starts with the ports read beforehand (boardlink::availablePorts()), the one to use
    // chosen.
    explicit PortComboBox(const QStringList& ports, QWidget* parent = nullptr);
    void refresh();  // keeps the selection where its item still exists
    // Offers a network gateway after the serial ports, under its short name
    // ("TCP 10.0.0.7:502"), for the life of the window, and selects it.
    void addGateway(const core::GatewayAddress& gateway);
    // What the link opens for the selected item: a gateway in its written form, a serial
    // port as listed.
    QString currentDevice() const;
    void showPopup() override;

  protected:
    // Device paths are longer than the box: the end of the path is what tells them apart.
    void paintEvent(QPaintEvent* event) override;
};
