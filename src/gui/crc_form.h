// CRC Calculation: the CRC of a typed byte string, in the order its bytes go on the line.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TCrcForm : public QWidget {
    Q_OBJECT
  public:
    TCrcForm();

    void Button1Click();
    void Button2Click();
    // Shows the window and brings it to the front; centred on `owner` the first time,
    // later where the user left it.
    void showCentredOnce(QWidget* owner);

  private:
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    bool placed_ = false;
};
