/*
 * Lays out a fixed dialog with one address field and ends it with a result code of its own, kSave
 * or kClose, leaving the address itself for others to act on.
 */
#include "gui/setting_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "gui/fonts.h"
#include "gui/kit/limited_edit.h"
#include "gui/kit/window_flags.h"

TSettingForm::TSettingForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(tr("Parameter Settings"));
    setWindowFlags(kit::fixedWindowFlags(Qt::Dialog));
    setFont(fonts::ui());
    setFixedSize(250, 138);
    Label3 = new QLabel(tr("Address："), this);
    Label3->setGeometry(60, 38, 52, 17);
    EditSlave = new kit::LimitedEdit(3, this);
    EditSlave->setObjectName(QStringLiteral("EditSlave"));
    EditSlave->setGeometry(111, 34, 33, 21);
    EditSlave->setText(QStringLiteral("1"));
    ButtonSave = new QPushButton(tr("Save"), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonSave->setGeometry(48, 80, 75, 25);
    ButtonClose = new QPushButton(tr("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(128, 80, 75, 25);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter would press the
    // focused one; with this off the key goes on to keyPressEvent().
    for (QPushButton* button : {ButtonSave, ButtonClose}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ButtonSave, &QPushButton::clicked, this, [this] { done(kSave); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { done(kClose); });
    setTabOrder(EditSlave, ButtonSave);
    setTabOrder(ButtonSave, ButtonClose);
    EditSlave->setFocus();
    // rect() starts at 0,0, so its centre, 124,68 at this size, is the offset from the dialog's
    // corner to its middle.
    if (owner) move(owner->geometry().center() - rect().center());
}

QString TSettingForm::address() const { return EditSlave->text(); }

void TSettingForm::setAddress(int address) { EditSlave->setText(QString::number(address)); }

void TSettingForm::keyPressEvent(QKeyEvent* event) {
    // QDialog would answer Esc with reject(), which ends the dialog as kClose; accepting the key
    // here stops that.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
