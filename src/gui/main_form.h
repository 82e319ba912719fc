// The main window: link settings, raw frame console, relay and input boxes, the event
// log, and every board command. Each handler parses what the operator typed, makes its
// request through the board link, shows the outcome and logs it; one source file per
// group of commands (main_*.cpp).
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

#include "gui/kit/command_gate.h"
#include "gui/mode_timer.h"
#include "gui/window_link.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QAction;
class QFrame;
class TCrcForm;
class LinkStatisticsForm;
class PortComboBox;

namespace eventlog {
class Journal;
}
namespace kit {
class CheckBox;
class PictureLabel;
}  // namespace kit
namespace logview {
class LogView;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void AddLog(const QString& message);
    // From now on every line AddLog shows is also written to a new journal file in
    // `folder`; a journal that cannot be written says why in the log, once.
    void startJournal(const QString& folder);

  signals:
    void closed();                        // the main window has closed: the program ends
    void logged(const QString& message);  // AddLog has written this message

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Controls, under the names the commands use. Tests and benchmarks find them by the
    // same names, given as object names.
    QWidget* ControlBar1 = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton* SpeedButtonAllOn = nullptr;
    QToolButton* SpeedButtonAllOff = nullptr;
    QToolButton* SpeedButtonSmartTest = nullptr;
    QToolButton* SpeedButtonExit = nullptr;
    QToolButton* SpeedButtonAbout = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel3 = nullptr;
    kit::PictureLabel* ImageLogo = nullptr;

    QGroupBox* GroupBoxCom = nullptr;
    QLabel* LabelPort = nullptr;
    PortComboBox* ComboBoxPort = nullptr;
    QLabel* LabelBaud = nullptr;
    QComboBox* ComboBoxBaud = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EditSlave = nullptr;
    QPushButton* ButtonOpenModbus = nullptr;
    QLabel* LabelMode = nullptr;
    QComboBox* ComboBoxMode = nullptr;
    QLabel* LabelSwitchTime = nullptr;
    QLineEdit* EditSwitchTime = nullptr;
    QLabel* LabelSwitchTime_1 = nullptr;

    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBoxSend = nullptr;
    QPushButton* ButtonSend = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditRecv = nullptr;

    QGroupBox* GroupBoxCoil = nullptr;
    std::array<kit::CheckBox*, 8> RelayBoxes{};  // CheckBox1 .. CheckBox8
    QGroupBox* GroupBoxOC = nullptr;
    std::array<kit::CheckBox*, 8> InputBoxes{};  // CheckBox_1 .. CheckBox_8

    logview::LogView* RichEditDebug = nullptr;
    std::array<QLabel*, 3> StatusPanels{};

    QAction* Menu_File_Exit = nullptr;
    QAction* Menu_Operate_AllOn = nullptr;
    QAction* Menu_Operate_AllOff = nullptr;
    QAction* Menu_Operate_SmartTest = nullptr;
    QAction* Menu_Operate_Read_Input = nullptr;
    QAction* Menu_Operate_Auto_Read_Input = nullptr;
    QAction* Menu_Tools_Crc = nullptr;
    QAction* Menu_Tools_Statistics = nullptr;
    QAction* Menu_Setting_Params = nullptr;
    QAction* Menu_Setting_Echo = nullptr;
    QAction* Menu_Setting_Gateway = nullptr;
    QAction* Menu_Help_About = nullptr;

    QTimer* Timer1 = nullptr;
    ModeTimer* TimerMode = nullptr;

    bool OpenModbus();
    void CloseModbus();
    bool CheckConnected();
    int ReadDeviceAddress();    // the board's address register, read through address 0
    void selectFieldAddress();  // the link back at the address in EditSlave

    // Handlers, named after their control and event.
    void ButtonOpenModbusClick();
    void ButtonSendClick();
    void CheckBox1Click(QObject* sender);
    void SwitchRelayNormal(kit::CheckBox* box);
    void StartQuickClose(kit::CheckBox* box);
    void StartQuickDisconnect(kit::CheckBox* box);
    void TimerModeTimer(kit::CheckBox* box);
    void Menu_Operate_AllOnClick();
    void Menu_Operate_AllOffClick();
    void Menu_Operate_SmartTestClick();
    void Menu_Operate_Read_InputClick();
    void Menu_Operate_Auto_Read_InputClick();
    void Timer1Timer();
    void Menu_Setting_ParamsClick();
    void Menu_Setting_GatewayClick();
    void Menu_Tools_CrcClick();
    void Menu_Tools_StatisticsClick();
    void Menu_Help_AboutClick();
    void ImageLogoClick();
    void Menu_File_ExitClick();
    void FormClose();

    void createToolStrip(QWidget* client);
    void createSettingsGroup(QWidget* client, const QStringList& ports);
    void createCommandGroup(QWidget* client);
    void createRelayGroups(QWidget* client);
    void createLog(QWidget* client);
    void createMenu();
    void createStatusBar();
    void setFocusOrder();
    void setAllRelays(bool on);
    // The relay boxes' click handler, entered through the gate.
    std::function<void(QObject*)> relayClick();
    int switchingTime() const;  // from EditSwitchTime, refused below 1

    // Every command enters through the gate. A child of the window, so it outlives the
    // link, whose thread may still report to it while the link closes.
    kit::CommandGate* const gate_;
    // The open link to the board; null when disconnected.
    std::unique_ptr<WindowLink> boardLink_;
    std::unique_ptr<TCrcForm> crcForm_;
    std::unique_ptr<LinkStatisticsForm> statisticsForm_;
    QString logStamp_;  // "date time : " of the second logStampSecond_
    qint64 logStampSecond_ = -1;
    // Where AddLog's lines also go; null without a journal.
    std::unique_ptr<eventlog::Journal> journal_;
};
