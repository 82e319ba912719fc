// The serial ports the operator can choose from: "AUTO", the virtual boards' ports,
// then the system's serial devices, USB and ACM adapters first.
#pragma once

#include <QComboBox>
#include <QStringList>

namespace ports {

inline const QString kAuto = QStringLiteral("AUTO");

// Directory where virtual boards publish their ports.
QString virtualPortDirectory();

// Orders the entries as the list shows them, "AUTO" first.
QStringList orderPorts(QStringList virtualPorts, QStringList systemPorts);

// "AUTO" and every port present now, in list order.
QStringList availablePorts();

// The port chosen when the operator has not picked one: the first virtual port, else the
// first USB or ACM adapter, else the first other port; empty when there is none.
QString preferredPort(const QStringList& orderedPorts);

// Why a port could not be opened, in words a user can act on without searching:
// "/dev/ttyUSB0: Permission denied", and for a permission error the group to join.
QString openFailureReason(const QString& device, int error);

}  // namespace ports

// The port list of the main window; it reads the ports again each time it opens, so that
// an adapter plugged in later appears.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);
    void refresh();  // keeps the selection where its item still exists
    void showPopup() override;

protected:
    // Device paths are longer than the box: the end of the path is what tells them apart.
    void paintEvent(QPaintEvent* event) override;
};
