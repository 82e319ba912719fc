// About: title, version and the maker's home page.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;
namespace kit {
class PictureLabel;
}

class TAboutForm : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutForm(QWidget* owner);

    void Button1Click();
    void LabelHomepageClick();

  private:
    // Set once by the constructor and owned through Qt's parent chain: Panel1 and Button1 belong
    // to the dialog, the labels to Panel1, so none is deleted here.
    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelVersion = nullptr;
    kit::PictureLabel* LabelHomepage = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button1 = nullptr;
};
