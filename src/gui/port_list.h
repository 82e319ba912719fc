#pragma once

#include <QComboBox>

#include "boardlink/ports.h"

// The port list of the main window; it reads the ports again each time it opens, so that
// an adapter plugged in later appears.
class PortComboBox : public QComboBox {
    Q_OBJECT
  public:
    // Starts with the ports read beforehand (boardlink::availablePorts()), the one to use
    // chosen.
    explicit PortComboBox(const QStringList& ports, QWidget* parent = nullptr);
    void refresh();  // keeps the selection where its item still exists
    void showPopup() override;

  protected:
    // Device paths are longer than the box: the end of the path is what tells them apart.
    void paintEvent(QPaintEvent* event) override;
};
