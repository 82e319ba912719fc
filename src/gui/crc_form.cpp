/*
 * Builds the fixed-size window in code and computes on demand: one button parses the hex text of
 * the first field and writes the checksum into the second, the other closes the window.
 */
#include "gui/crc_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "core/crc16.h"
#include "core/hex_bytes.h"
#include "gui/fonts.h"
#include "gui/kit/handler_guard.h"
#include "gui/kit/window_flags.h"

TCrcForm::TCrcForm() {
    setObjectName(QStringLiteral("CrcForm"));
    setWindowTitle(tr("CRC Calculation"));
    setWindowFlags(kit::fixedWindowFlags(Qt::Window));
    setFont(fonts::ui());
    setFixedSize(464, 162);
    Label1 = new QLabel(tr("DATA："), this);
    Label1->setGeometry(24, 46, 40, 17);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(64, 40, 377, 21);
    // QLineEdit stops at 32767 characters unless told otherwise, which would cut a long byte
    // string short.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Label2 = new QLabel(tr("CRC："), this);
    Label2->setGeometry(24, 102, 40, 17);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(64, 96, 97, 21);
    Button1 = new QPushButton(tr("Calculate"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(280, 96, 75, 25);
    Button2 = new QPushButton(tr("Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(368, 96, 75, 25);
    connect(Button1, &QPushButton::clicked, this, kit::guard([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, kit::guard([this] { Button2Click(); }));
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
}

void TCrcForm::Button1Click() {
    const QByteArray bytes = core::parseHexBytes(Edit1->text());
    // The count is a 16-bit one: only its low 16 bits say how many bytes are covered.
    const std::uint16_t crc = core::Crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          std::uint16_t(bytes.size()));
    // Padded with zeros to four hex digits, then put in capitals: 0x4b becomes 004B.
    Edit2->setText(QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper());
}

void TCrcForm::Button2Click() { close(); }

void TCrcForm::showCentredOnce(QWidget* owner) {
    // The owner is read on the first call only, and must not be null then. With its centre at
    // (500, 400) and this window's at (231, 80), the window moves to (269, 320).
    if (!placed_) {
        move(owner->geometry().center() - rect().center());
        placed_ = true;
    }
    show();
    // show() does nothing for a window already visible behind others, so it is raised and
    // activated too.
    raise();
    activateWindow();
}
