// The main window: its controls, menu, timers and the handlers that need no board.
#include "gui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <future>

#include "eventlog/journal.h"
#include "gui/about_form.h"
#include "gui/crc_form.h"
#include "gui/fonts.h"
#include "gui/kit/check_box.h"
#include "gui/kit/classic_group_style.h"
#include "gui/kit/picture_label.h"
#include "gui/kit/window_flags.h"
#include "gui/logview/log_view.h"
#include "gui/pictures.h"
#include "gui/port_list.h"
#include "gui/program_info.h"
#include "gui/statistics_form.h"

namespace {

// The layout is absolute and its bands must add up: the tool strip takes 0 to 56, the groups
// follow at 56, 105, 169 and 241, and the log runs from 313 for 378 pixels to 691, which is 710
// less the 19 of the status bar. Changing one height means moving every band below it.
constexpr int kClientWidth = 1008;
constexpr int kClientHeight = 710;
constexpr int kStatusBarHeight = 19;
// Left edges for the relay and input boxes alike, indexed by the zero-based channel, so that input
// 3 stands straight below relay 3. The steps are 116 or 117 pixels, and the last box, 97 wide,
// ends at 961, inside the group's 1004.
const int kBoxLefts[8] = {48, 164, 281, 397, 514, 630, 747, 864};

QLabel* label(const QString& text, QWidget* parent, int left, int top, int width, int height) {
    // Captions size themselves to their text, as labels do; the control to their right
    // is created later and so lies above any blank part of a wide colon.
    auto* l = new QLabel(text, parent);
    // Two pixels higher here and four taller below keep the caption's vertical centre where the
    // caller put it: top 24 with height 13 becomes 22 with height 17, both centred on 30.5.
    l->move(left, top - 2);
    l->adjustSize();
    // The width is read after adjustSize(), so it is the text's own; the larger of the two wins,
    // and a translation longer than the planned width is not cut off.
    l->resize(std::max(l->width(), width), height + 4);
    return l;
}

// Returns the pointer under its own type, so a control can be created, placed and assigned to its
// member in one expression. Coordinates are relative to the parent the widget was created with,
// which also owns it.
template <typename W>
W* placed(W* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QGroupBox* group(const QString& caption, QWidget* parent, int top, int height) {
    auto* box = new QGroupBox(caption, parent);
    // The classic style puts the title on the frame's top line, so the controls keep
    // their places inside the frame.
    static QStyle* const classic = new kit::ClassicGroupStyle;
    // setStyle() does not take ownership, so one style object serves every group and is never
    // deleted; it has to outlive all the boxes that use it.
    box->setStyle(classic);
    box->setGeometry(2, top, kClientWidth - 4, height);
    return box;
}

// The user's long time format without any time-zone part.
QString longTimeFormat(const QLocale& locale) {
    // Matches a run of the letter t standing as a word of its own, with the blanks around it:
    // "HH:mm:ss t" becomes "HH:mm:ss". The AM/PM marker in "h:mm:ss AP tttt" stays. The format is
    // applied to a bare time, which carries no zone to print.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return format.trimmed();
}

}  // namespace

// Builds the window in an order its parts depend on. The gate comes first, in the initialiser
// list, because the handlers are connected through it. The port list is fetched on another thread
// while the tool strip is made, and is waited for only when the settings group needs it. The focus
// order comes after all the groups, since it links controls they create, and the window's size is
// fixed last, when its contents are known.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent), gate_(new kit::CommandGate(this)) {
    std::future<QImage> logo = pictures::logoBanner();
    // The port list is read from the system meanwhile too: a walk over every terminal device.
    std::future<QStringList> ports = std::async(std::launch::async, boardlink::availablePorts);
    gate_->setObjectName(QStringLiteral("CommandGate"));
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(program::text(program::kMainCaption));
    setWindowIcon(pictures::applicationIcon());

    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);
    // The tool strip shows no text: it is made while the fonts are still being read.
    createToolStrip(client);
    // Must come before the first group: child widgets take their font from the window, and label()
    // measures its caption as soon as it is created. With the font set later, the labels would
    // keep widths measured in the wrong one.
    setFont(fonts::ui());
    createSettingsGroup(client, ports.get());
    createCommandGroup(client);
    createRelayGroups(client);
    createLog(client);
    createMenu();
    createStatusBar();
    setFocusOrder();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Qt's default coarse timer may be off by 5 percent, here up to 50 ms a tick; a precise one
    // aims at the millisecond. The timer is only prepared here: it starts when automatic reading
    // is ticked in the menu.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, gate_->slot([this] { Timer1Timer(); }));
    gate_->holdTimer(Timer1);
    TimerMode = new ModeTimer(*gate_, this);
    TimerMode->setObjectName(QStringLiteral("TimerMode"));
    // This signal names the box it concerns, so the box is captured and the command entered
    // explicitly, where the handlers without arguments use slot().
    connect(TimerMode, &ModeTimer::timeout, this,
            [this](kit::CheckBox* box) { gate_->enter([this, box] { TimerModeTimer(box); }); });

    // Written to the view directly, not through AddLog: the banner gets no time stamp and logged()
    // is not emitted for it. startJournal() later copies it to the file from the view.
    RichEditDebug->appendLine(program::text(program::kBanner));
    crcForm_ = std::make_unique<TCrcForm>();
    statisticsForm_ = std::make_unique<LinkStatisticsForm>();
    // The picture travels as a QImage and turns into a QPixmap only here, because pixmaps belong
    // to the GUI thread. get() waits if the image is not ready yet.
    ImageLogo->setPixmap(QPixmap::fromImage(logo.get()));

    // Fixed size: the window can be minimised but neither resized nor maximised.
    setWindowFlags(kit::fixedWindowFlags(Qt::Window));
    // The client area has a fixed size, so the size hint is that plus the menu bar and the status
    // bar. The size is settled before the window is centred, as rect() below must already be the
    // final one.
    adjustSize();
    setFixedSize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Defined here although it is defaulted: the header only declares the CRC form, the statistics
// form and the journal, and their unique_ptr members need the complete types to delete them.
TForm1::~TForm1() = default;

void TForm1::createToolStrip(QWidget* client) {
    ControlBar1 = placed(new QWidget(client), 0, 0, kClientWidth, 56);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    // The band's grip: a few dots in the 11 pixels left of the band.
    auto* grip = placed(new QFrame(ControlBar1), 3, 4, 3, 44);
    grip->setFrameStyle(QFrame::VLine | QFrame::Raised);
    Panel1 = placed(new QWidget(ControlBar1), 11, 2, 991, 48);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    // Each button calls the same member function as its menu item, through the gate, so both ways
    // of giving a command behave alike.
    auto button = [this](const QString& hint, const QPixmap& picture, int left, int width,
                         int height, void (TForm1::*handler)()) {
        auto* b = placed(new QToolButton(Panel1), left, 0, width, height);
        b->setAutoRaise(true);
        // Without this a click could move the keyboard focus to the button, away from the field
        // the operator is typing in.
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(hint);
        b->setIcon(QIcon(picture));
        // The icon size is in device-independent pixels: a 96 by 96 picture with a pixel ratio of
        // 2 is shown at 48 by 48, sharp on a dense screen and no larger than on an ordinary one.
        b->setIconSize(picture.deviceIndependentSize().toSize());
        connect(b, &QToolButton::clicked, this,
                gate_->slot([this, handler] { (this->*handler)(); }));
        return b;
    };
    SpeedButtonAllOn = button(tr("Open All Relays"), pictures::allRelaysOn(), 0, 48, 49,
                              &TForm1::Menu_Operate_AllOnClick);
    SpeedButtonAllOff = button(tr("Close All Relays"), pictures::allRelaysOff(), 48, 48, 49,
                               &TForm1::Menu_Operate_AllOffClick);
    SpeedButtonSmartTest = button(tr("Intelligence Test"), pictures::smartTest(), 96, 48, 49,
                                  &TForm1::Menu_Operate_SmartTestClick);
    Bevel3 = placed(new QFrame(Panel1), 152, -1, 3, 49);
    SpeedButtonExit =
        button(tr("Exit"), pictures::exitProgram(), 160, 48, 48, &TForm1::Menu_File_ExitClick);
    Bevel1 = placed(new QFrame(Panel1), 216, 0, 3, 49);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel3->setObjectName(QStringLiteral("Bevel3"));
    for (QFrame* bevel : {Bevel1, Bevel3}) bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    SpeedButtonAbout =
        button(tr("About"), pictures::about(), 224, 48, 48, &TForm1::Menu_Help_AboutClick);
    SpeedButtonAllOn->setObjectName(QStringLiteral("SpeedButtonAllOn"));
    SpeedButtonAllOff->setObjectName(QStringLiteral("SpeedButtonAllOff"));
    SpeedButtonSmartTest->setObjectName(QStringLiteral("SpeedButtonSmartTest"));
    SpeedButtonExit->setObjectName(QStringLiteral("SpeedButtonExit"));
    SpeedButtonAbout->setObjectName(QStringLiteral("SpeedButtonAbout"));

    // Placed from the right: 991 is the panel's width, so the 240 pixel logo starts at 751 and
    // ends flush with the panel's edge. The picture is stretched to this size whatever its own.
    ImageLogo = placed(new kit::PictureLabel(Panel1), 991 - 240, 0, 240, 48);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setScaledContents(true);
    ImageLogo->setCursor(Qt::PointingHandCursor);
    connect(ImageLogo, &kit::PictureLabel::clicked, this,
            gate_->slot([this] { ImageLogoClick(); }));
}

void TForm1::createSettingsGroup(QWidget* client, const QStringList& ports) {
    GroupBoxCom = group(tr("Serial Port Settings"), client, 56, 49);
    GroupBoxCom->setObjectName(QStringLiteral("GroupBoxCom"));
    LabelPort = label(tr("Port Number："), GroupBoxCom, 8, 24, 71, 13);
    LabelPort->setObjectName(QStringLiteral("LabelPort"));
    ComboBoxPort = placed(new PortComboBox(ports, GroupBoxCom), 80, 18, 81, 21);
    ComboBoxPort->setObjectName(QStringLiteral("ComboBoxPort"));
    LabelBaud = label(tr("Baud Rate："), GroupBoxCom, 168, 24, 63, 13);
    LabelBaud->setObjectName(QStringLiteral("LabelBaud"));
    ComboBoxBaud = placed(new QComboBox(GroupBoxCom), 232, 18, 89, 21);
    ComboBoxBaud->setObjectName(QStringLiteral("ComboBoxBaud"));
    ComboBoxBaud->addItems({"9600", "14400", "19200", "28800", "38400", "57600", "115200"});
    Label3 = label(tr("Address："), GroupBoxCom, 328, 24, 50, 13);
    Label3->setObjectName(QStringLiteral("Label3"));
    EditSlave = placed(new QLineEdit(QStringLiteral("1"), GroupBoxCom), 376, 18, 33, 21);
    EditSlave->setObjectName(QStringLiteral("EditSlave"));
    // Limits the length, not the value: letters or 999 can still be typed, so the text has to be
    // parsed wherever it is used.
    EditSlave->setMaxLength(3);
    ButtonOpenModbus = placed(new QPushButton(tr("Open"), GroupBoxCom), 424, 14, 75, 25);
    ButtonOpenModbus->setObjectName(QStringLiteral("ButtonOpenModbus"));
    connect(ButtonOpenModbus, &QPushButton::clicked, this,
            gate_->slot([this] { ButtonOpenModbusClick(); }));
    LabelMode = label(tr("Working Mode："), GroupBoxCom, 616, 24, 82, 13);
    LabelMode->setObjectName(QStringLiteral("LabelMode"));
    ComboBoxMode = placed(new QComboBox(GroupBoxCom), 696, 18, 129, 21);
    ComboBoxMode->setObjectName(QStringLiteral("ComboBoxMode"));
    ComboBoxMode->addItems(
        {tr("Normal Mode"), tr("Quickly Close Mode"), tr("Quickly Disconnect Mode")});
    LabelSwitchTime = label(tr("Switching Time："), GroupBoxCom, 840, 24, 84, 13);
    LabelSwitchTime->setObjectName(QStringLiteral("LabelSwitchTime"));
    // Counted in tenths of a second, as the label after the field says: the initial 30 means 3
    // seconds, and three digits reach 99.9 seconds.
    EditSwitchTime = placed(new QLineEdit(QStringLiteral("30"), GroupBoxCom), 920, 18, 41, 21);
    EditSwitchTime->setObjectName(QStringLiteral("EditSwitchTime"));
    EditSwitchTime->setMaxLength(3);
    LabelSwitchTime_1 = label(QStringLiteral("*0.1S"), GroupBoxCom, 968, 24, 26, 13);
    LabelSwitchTime_1->setObjectName(QStringLiteral("LabelSwitchTime_1"));
}

void TForm1::createCommandGroup(QWidget* client) {
    GroupBox3 = group(tr("Command"), client, 105, 64);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    Label1 = label(tr("Query Message："), GroupBox3, 8, 27, 86, 13);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBoxSend = placed(new QComboBox(GroupBox3), 96, 24, 337, 21);
    ComboBoxSend->setObjectName(QStringLiteral("ComboBoxSend"));
    ComboBoxSend->setEditable(true);
    // Typed frames are sent, never collected into the list.
    ComboBoxSend->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxSend->addItems({"01 0F 00 00 00 08 01 FF BE D5", "01 0F 00 00 00 08 01 00 FE 95"});
    // Adding items to an empty combo box makes the first one current, so the selection is undone
    // after they are added. The field starts blank, and a sample frame appears in it only when the
    // operator picks it.
    ComboBoxSend->setCurrentIndex(-1);
    ComboBoxSend->setEditText(QString());
    ButtonSend = placed(new QPushButton(tr("Send"), GroupBox3), 440, 21, 75, 25);
    ButtonSend->setObjectName(QStringLiteral("ButtonSend"));
    connect(ButtonSend, &QPushButton::clicked, this, gate_->slot([this] { ButtonSendClick(); }));
    Label2 = label(tr("Response Message："), GroupBox3, 576, 27, 106, 13);
    Label2->setObjectName(QStringLiteral("Label2"));
    EditRecv = placed(new QLineEdit(GroupBox3), 680, 24, 320, 21);
    EditRecv->setObjectName(QStringLiteral("EditRecv"));
    EditRecv->setReadOnly(true);
}

void TForm1::createRelayGroups(QWidget* client) {
    GroupBoxCoil = group(tr("Relay"), client, 169, 72);
    GroupBoxCoil->setObjectName(QStringLiteral("GroupBoxCoil"));
    GroupBoxOC = group(tr("Optocoupler"), client, 241, 72);
    GroupBoxOC->setObjectName(QStringLiteral("GroupBoxOC"));
    // Disabling the group disables the boxes in it, so the operator cannot tick them. Code still
    // can: Menu_Operate_Read_InputClick() sets them from what the board reports.
    GroupBoxOC->setEnabled(false);
    for (int i = 0; i < 8; ++i) {
        // Arrays count from 0, while names, captions and tags count from 1: InputBoxes[0] is
        // CheckBox_1 with tag 1. The tag is the number the log prints for an input, so the two
        // must stay in step.
        const int n = i + 1;
        auto* relay =
            placed(new kit::CheckBox(tr("Relay%1").arg(n), GroupBoxCoil), kBoxLefts[i], 32, 97, 17);
        relay->setObjectName(QStringLiteral("CheckBox%1").arg(n));
        relay->setTag(n);
        relay->setOnClick(relayClick());
        RelayBoxes[i] = relay;

        auto* input = placed(new kit::CheckBox(tr("Optocoupler%1").arg(n), GroupBoxOC),
                             kBoxLefts[i], 32, 97, 17);
        input->setObjectName(QStringLiteral("CheckBox_%1").arg(n));
        input->setTag(n);
        InputBoxes[i] = input;
    }
}

void TForm1::createLog(QWidget* client) {
    // Automatic reading adds a line every second for days: the view keeps the lines as
    // compact text and lays out only those on screen. Read-only, wraps at its width.
    RichEditDebug = placed(new logview::LogView(client), 0, 313, kClientWidth, 378);
    RichEditDebug->setObjectName(QStringLiteral("RichEditDebug"));
    RichEditDebug->setFont(fonts::log());
}

void TForm1::createMenu() {
    auto add = [this](QMenu* menu, const QString& caption, const char* name,
                      void (TForm1::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        // triggered() comes from the operator's choice or the shortcut, not from setChecked().
        // That lets the automatic reading handlers take the tick back in code without being called
        // again by it.
        connect(action, &QAction::triggered, this,
                gate_->slot([this, handler] { (this->*handler)(); }));
        return action;
    };
    QMenu* file = menuBar()->addMenu(tr("File(&F)"));
    file->setObjectName(QStringLiteral("Menu_File"));
    Menu_File_Exit = add(file, tr("Exit(&X)"), "Menu_File_Exit", &TForm1::Menu_File_ExitClick);

    QMenu* operate = menuBar()->addMenu(tr("Operate(&O)"));
    operate->setObjectName(QStringLiteral("Menu_Operate"));
    Menu_Operate_AllOn =
        add(operate, tr("Open All Relays"), "Menu_Operate_AllOn", &TForm1::Menu_Operate_AllOnClick);
    Menu_Operate_AllOff = add(operate, tr("Close All Relays"), "Menu_Operate_AllOff",
                              &TForm1::Menu_Operate_AllOffClick);
    Menu_Operate_SmartTest = add(operate, tr("Intelligence Test"), "Menu_Operate_SmartTest",
                                 &TForm1::Menu_Operate_SmartTestClick);
    operate->addSeparator()->setObjectName(QStringLiteral("N1"));
    Menu_Operate_Read_Input = add(operate, tr("Read Optocoupler Status"), "Menu_Operate_Read_Input",
                                  &TForm1::Menu_Operate_Read_InputClick);
    Menu_Operate_Read_Input->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works whichever control of this window has the focus, but not while another top-level
    // window, such as the CRC form, is the active one.
    Menu_Operate_Read_Input->setShortcutContext(Qt::WindowShortcut);
    // Qt turns the tick over before triggered(), so the handler sees the new state.
    Menu_Operate_Auto_Read_Input =
        add(operate, tr("Automatically Read Optocoupler Status"), "Menu_Operate_Auto_Read_Input",
            &TForm1::Menu_Operate_Auto_Read_InputClick);
    Menu_Operate_Auto_Read_Input->setCheckable(true);

    QMenu* tools = menuBar()->addMenu(tr("Tools(&T)"));
    tools->setObjectName(QStringLiteral("Menu_Tools"));
    Menu_Tools_Crc =
        add(tools, tr("CRC Calculation"), "Menu_Tools_Crc", &TForm1::Menu_Tools_CrcClick);
    // An addition of ours: what the link has done since it opened, beside the window.
    Menu_Tools_Statistics = add(tools, tr("Link Statistics"), "Menu_Tools_Statistics",
                                &TForm1::Menu_Tools_StatisticsClick);
    QMenu* settings = menuBar()->addMenu(tr("Settings(&S)"));
    settings->setObjectName(QStringLiteral("Menu_Setting"));
    Menu_Setting_Params = add(settings, tr("Parameter Settings"), "Menu_Setting_Params",
                              &TForm1::Menu_Setting_ParamsClick);
    // An addition of ours: says that the adapter hands back what it sends, for the one case
    // the link cannot find that out by itself (a single write answered with its own copy).
    Menu_Setting_Echo = settings->addAction(tr("Adapter Echoes What It Sends"));
    Menu_Setting_Echo->setObjectName(QStringLiteral("Menu_Setting_Echo"));
    Menu_Setting_Echo->setCheckable(true);
    // Connected to toggled(), so a change of the tick made in code counts too, and without the
    // gate, so it does not wait behind a running command. With no link open there is nothing to
    // tell, and the tick alone holds the choice.
    connect(Menu_Setting_Echo, &QAction::toggled, this, [this](bool on) {
        if (boardLink_) boardLink_->setEchoExpected(on);
    });
    // An addition of ours too: a board behind an Ethernet-to-serial gateway, offered in the
    // port list for as long as the window lives.
    Menu_Setting_Gateway = add(settings, tr("Network Gateway..."), "Menu_Setting_Gateway",
                               &TForm1::Menu_Setting_GatewayClick);
    QMenu* help = menuBar()->addMenu(tr("Help(&H)"));
    help->setObjectName(QStringLiteral("Menu_Help"));
    Menu_Help_About = add(help, tr("About(&A)"), "Menu_Help_About", &TForm1::Menu_Help_AboutClick);
}

void TForm1::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // The same 19 pixels that the constructor takes off the client area, so client area and status
    // bar together come to kClientHeight.
    bar->setFixedHeight(kStatusBarHeight);
    bar->setSizeGripEnabled(false);
    const int widths[3] = {280, 100, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(StatusPanels[i]);
    }
    StatusPanels[0]->setText(QString::fromUtf8(program::kCopyright));
}

// Tab would otherwise follow the order of creation. Here the Open button comes before the address
// field to its left, and the reply before the Send button. Each pass links a control to the one
// before it, so every entry must exist by now; a control added to the window needs a place in this
// list.
void TForm1::setFocusOrder() {
    QWidget* order[] = {ComboBoxPort,  ComboBoxBaud,   ButtonOpenModbus, EditSlave,
                        ComboBoxMode,  EditSwitchTime, RelayBoxes[0],    RelayBoxes[1],
                        RelayBoxes[2], RelayBoxes[3],  RelayBoxes[4],    RelayBoxes[5],
                        RelayBoxes[6], RelayBoxes[7],  EditRecv,         ButtonSend,
                        ComboBoxSend,  RichEditDebug};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::AddLog(const QString& message) {
    // Formatting the stamp in the user's formats costs several times more than keeping
    // the line, and it changes once a second: the lines of one second share it.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // Tested for a difference, not for a later time, so a clock set back also renews the stamp.
    // The member starts at -1, which makes the first line format one. The locale is read again
    // with each new stamp.
    if (second != logStampSecond_) {
        const QLocale locale = QLocale::system();
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
        logStamp_ = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), longTimeFormat(locale)) + QStringLiteral(" : ");
        logStampSecond_ = second;
    }
    const QString line = logStamp_ + message;
    // The journal goes first because the view has to be told whether the line is in the file, from
    // which it can read old lines back. Without a journal, or when the append fails, the flag is
    // false, and the line is still shown.
    const bool inJournal = journal_ && journal_->append(line);
    RichEditDebug->appendLine(line, inJournal);
    // Carries the bare message without the stamp, and comes last, when the line is already in the
    // view.
    emit logged(message);
}

// Goes through closeEvent() like the window's own close button, so the same steps run however the
// program is left.
void TForm1::Menu_File_ExitClick() { close(); }

// Closing can take two rounds. While a command waits for the board, this event is refused and a
// new close() is entered at the gate; when that runs, the event arrives again and takes the second
// path. There the link is closed before the gate, as its thread may still report to the gate while
// it shuts down, and closed() is emitted last, since it ends the program.
void TForm1::closeEvent(QCloseEvent* event) {
    if (gate_->waiting()) {
        // A command waits for the board: the window closes once that request is done.
        event->ignore();
        gate_->enter([this] { close(); });
        return;
    }
    FormClose();
    // Whatever was given while the last command ran ends with the window.
    gate_->close();
    event->accept();
    emit closed();
}

// The counterpart of the gate's closing in closeEvent(): a window shown again takes commands
// again. Show events can come more than once, for instance after minimising, so open() is also
// called on a gate that is already open.
void TForm1::showEvent(QShowEvent* event) {
    gate_->open();
    QMainWindow::showEvent(event);
}

// One handler serves all eight relay boxes: the box passes itself as sender, and the lambda keeps
// that pointer until the gate runs the command. The boxes are children of the window, so the
// pointer stays good as long as the window does.
std::function<void(QObject*)> TForm1::relayClick() {
    return [this](QObject* sender) { gate_->enter([this, sender] { CheckBox1Click(sender); }); };
}

// Called on the way out, where the link may never have been opened or may be closed already;
// CloseModbus() is reached only with a link.
void TForm1::FormClose() {
    if (boardLink_) CloseModbus();
}

// This form and the statistics form are made once in the constructor and shown again from the same
// object, unlike the about box, which is built for each call.
void TForm1::Menu_Tools_CrcClick() { crcForm_->showCentredOnce(this); }

void TForm1::Menu_Tools_StatisticsClick() { statisticsForm_->showCentredOnce(this); }

void TForm1::Menu_Help_AboutClick() {
    TAboutForm about(this);
    // Modal: the call returns when the box is closed. Its own event loop keeps running meanwhile,
    // so the one-second timer can still fire while the box is open.
    about.exec();
}

void TForm1::ImageLogoClick() { openHomePage(); }
