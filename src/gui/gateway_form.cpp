/*
 * Builds the address dialog and checks the text when it is accepted. A text that parses is stored
 * and closes the dialog; one that does not leaves it open, with the parser's error in the hint
 * label.
 */
#include "gui/gateway_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/fonts.h"
#include "gui/kit/window_flags.h"

GatewayForm::GatewayForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("GatewayForm"));
    setWindowTitle(tr("Network Gateway"));
    setWindowFlags(kit::fixedWindowFlags(Qt::Dialog));
    setFont(fonts::ui());
    setFixedSize(360, 160);
    auto* label = new QLabel(tr("Gateway address:"), this);
    label->setGeometry(16, 16, 328, 17);
    EditAddress = new QLineEdit(this);
    EditAddress->setObjectName(QStringLiteral("EditAddress"));
    EditAddress->setGeometry(16, 36, 328, 21);
    EditAddress->setPlaceholderText(QStringLiteral("tcp://10.0.0.7"));
    label->setBuddy(EditAddress);
    // Says which forms are accepted; after a mistyped address, what is wrong with it too.
    LabelHint = new QLabel(core::gatewayForms(), this);
    LabelHint->setObjectName(QStringLiteral("LabelHint"));
    LabelHint->setGeometry(16, 62, 328, 56);
    LabelHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelHint->setWordWrap(true);
    ButtonAdd = new QPushButton(tr("Add"), this);
    ButtonAdd->setObjectName(QStringLiteral("ButtonAdd"));
    ButtonAdd->setGeometry(188, 124, 75, 25);
    // Enter in the address field presses this button, and so goes through the same check as a
    // click.
    ButtonAdd->setDefault(true);
    ButtonCancel = new QPushButton(tr("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(269, 124, 75, 25);
    connect(ButtonAdd, &QPushButton::clicked, this, &GatewayForm::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &GatewayForm::reject);
    EditAddress->setFocus();
    // Half this dialog's size comes off the owner's centre: (500, 400) gives (321, 321).
    if (owner) move(owner->geometry().center() - rect().center());
}

void GatewayForm::accept() {
    const core::ParsedGateway parsed = core::parseGatewayAddress(EditAddress->text());
    if (!parsed.address) {
        // Returning without QDialog::accept() keeps the dialog open; the text is selected so that
        // typing replaces it.
        LabelHint->setText(parsed.error);
        EditAddress->setFocus();
        EditAddress->selectAll();
        return;
    }
    // Stored first, because QDialog::accept() ends the dialog and a caller may then read
    // address().
    address_ = parsed.address;
    QDialog::accept();
}
