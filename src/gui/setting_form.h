// Parameter Settings: shows the board's address as read, takes a new one.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
namespace kit {
class LimitedEdit;
}

class TSettingForm : public QDialog {
    Q_OBJECT
  public:
    enum Result { kSave = 1, kClose = 2 };
    explicit TSettingForm(QWidget* owner);

    // The address field's text as the operator left it: the handler parses it and refuses
    // what is no address.
    QString address() const;
    void setAddress(int address);

    // The title bar's close box ends the dialog as "Close" does.
    void reject() override { done(kClose); }

  protected:
    // Enter and Esc in the field close nothing: only the two buttons and the title bar do.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* Label3 = nullptr;
    kit::LimitedEdit* EditSlave = nullptr;
    QPushButton* ButtonSave = nullptr;
    QPushButton* ButtonClose = nullptr;
};
