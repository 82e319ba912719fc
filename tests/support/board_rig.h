// A board that can fail in every way the window must survive, a window linked to it, and
// the commands that talk to the board, given as a person gives them. The fault matrix
// checks what each command leaves under each fault; the stall benchmark measures how long
// the window stands still meanwhile. Both take their faults and commands from here.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "support/gui_test_support.h"
#include "vboard/virtual_board.h"

namespace guitest {

// How a board or its line fails. EchoSilent: an adapter that hands back what the window
// sends, and no board behind it.
enum class Trouble { Silent, BadCrc, Exception, Late, Garbage, PortGone, BackAgain, EchoSilent };

// The window's commands that talk to the board.
enum class WindowCommand {
    Open,
    RelayNormal,
    RelayQuickClose,
    RelayQuickDisconnect,
    AllOn,
    AllOff,
    SmartTest,
    ReadInputs,
    AutoReadTick,        // automatic reading on, one tick logged, off
    AutoReadTenSeconds,  // automatic reading on for ten seconds, off
    ConsoleSend,
    // The settings dialog, which reads the address; what it does then is up to whoever
    // answers it: close it, or save a new address.
    AddressRead,
    AddressSave,
};

inline const QString kConsoleText = QStringLiteral("01 02 00 00 00 08");

// Lets time pass with the event loop turning all along. QTest::qWait would sleep 10 ms at
// a time between turns, and on a busy machine such a nap ends late: a stall of the
// caller's own making, counted against the window.
inline void turnEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A board that can vanish and come back under the same name, and a window linked to it.
struct BoardRig {
    PrivateRuntimeDir runtime;
    std::optional<vboard::VirtualBoard> board;
    std::unique_ptr<TForm1> form;

    explicit BoardRig(const char* name = "rig") : name_(name) {}

    bool startBoard() {
        board.reset();
        board.emplace(vboard::Config{name_, 1, 9600});
        std::string error;
        if (!board->start(&error)) qWarning("board did not start: %s", error.c_str());
        return board->running();
    }
    QString port() const { return QString::fromStdString(board->portPath()); }
    bool linked() const { return linkOpen(*form); }
    void toggleLink() { find<QPushButton>(*form, "ButtonOpenModbus")->click(); }

    // A shown window with the board's port chosen, not yet linked.
    TForm1& makeWindow() {
        form = std::make_unique<TForm1>();
        form->show();
        choosePort();
        return *form;
    }
    void choosePort() {
        auto* ports = find<PortComboBox>(*form, "ComboBoxPort");
        ports->refresh();
        ports->setCurrentIndex(ports->findText(port()));
    }

    void applyTrouble(Trouble trouble, int param = 0) {
        switch (trouble) {
            case Trouble::Silent:
            case Trouble::EchoSilent:
                board->setFault(vboard::Fault::Silent);
                break;
            case Trouble::BadCrc:
                board->setFault(vboard::Fault::BadCrc);
                break;
            case Trouble::Exception:
                board->setFault(vboard::Fault::Exception, param);
                break;
            case Trouble::Late:
                board->setFault(vboard::Fault::Late, param);
                break;
            case Trouble::Garbage:
                board->setFault(vboard::Fault::Garbage, param);
                break;
            case Trouble::PortGone:
                board->stop();
                break;
            case Trouble::BackAgain:
                board->stop();
                startBoard();
                break;
        }
    }
    void heal(Trouble trouble) {
        if (trouble == Trouble::PortGone) startBoard();
        board->setFault(vboard::Fault::None);
    }

  private:
    std::string name_;
};

// Gives `command` to the window as a person would. The relay commands click Relay3 in
// their mode with a switching time of 3 s.
inline void give(TForm1& form, WindowCommand command) {
    switch (command) {
        case WindowCommand::Open:
            find<QPushButton>(form, "ButtonOpenModbus")->click();
            break;
        case WindowCommand::RelayNormal:
        case WindowCommand::RelayQuickClose:
        case WindowCommand::RelayQuickDisconnect:
            find<QComboBox>(form, "ComboBoxMode")
                ->setCurrentIndex(command == WindowCommand::RelayNormal       ? 0
                                  : command == WindowCommand::RelayQuickClose ? 1
                                                                              : 2);
            find<QLineEdit>(form, "EditSwitchTime")->setText(QStringLiteral("30"));
            QTest::mouseClick(relayBox(form, 3), Qt::LeftButton);
            break;
        case WindowCommand::AllOn:
            find<QAction>(form, "Menu_Operate_AllOn")->trigger();
            break;
        case WindowCommand::AllOff:
            find<QAction>(form, "Menu_Operate_AllOff")->trigger();
            break;
        case WindowCommand::SmartTest:
            find<QAction>(form, "Menu_Operate_SmartTest")->trigger();
            break;
        case WindowCommand::ReadInputs:
            find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
            break;
        case WindowCommand::AutoReadTick: {
            const int lines = int(logMessages(form).size());
            find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            // The line that turns it on, then the tick's.
            QTRY_VERIFY_WITH_TIMEOUT(logMessages(form).size() > lines + 1, 5000);
            find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            break;
        }
        case WindowCommand::AutoReadTenSeconds:
            find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            turnEventLoopFor(10000);
            find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
            break;
        case WindowCommand::ConsoleSend:
            find<QComboBox>(form, "ComboBoxSend")->setEditText(kConsoleText);
            find<QPushButton>(form, "ButtonSend")->click();
            break;
        case WindowCommand::AddressRead:
        case WindowCommand::AddressSave:
            find<QAction>(form, "Menu_Setting_Params")->trigger();
            break;
    }
}

}  // namespace guitest
