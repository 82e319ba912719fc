// Opening and closing the link on a real pseudo-terminal, and every way it can fail.
#include <grp.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <optional>

#include "gui/kit/check_box.h"
#include "support/gui_test_support.h"

using guitest::journalHex;
using guitest::logMessages;
using guitest::ModalAnswerer;

// Most tests start a virtual board, hand its path to a window and work the window's own buttons
// and menus, then judge by the log, the message boxes and the board's journal. The board must be
// started before the link is opened. The later tests call the boardlink functions directly with
// made-up lists, a made-up directory or an error number, so they depend little on the ports of the
// machine. The private runtime directory is the one thing all tests share.
class Link : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void openAndClose();
    void autoPicksTheBoardsPort();
    void portThatDoesNotExist();
    void refusedAddresses_data();
    void refusedAddresses();
    void closingTheWindow();
    void destroyedWindowLeavesNoDescriptor();
    void lostPortWithAutomaticReading_data();
    void lostPortWithAutomaticReading();
    void portListOrder();
    void windowsPortList();
    void systemPortsFromSysfs();
    void portListFollowsBoards();
    void permissionDeniedNamesTheGroup();
    void permissionDeniedReadsTheGroupFromTheDevice_data();
    void permissionDeniedReadsTheGroupFromTheDevice();

  private:
    // Set before the first test and kept until the test object goes, so it outlives the boards and
    // windows, which are local to their tests.
    std::unique_ptr<guitest::PrivateRuntimeDir> runtime_;
};

// Qt Test calls this once, ahead of the other slots, so no board or window exists yet when the
// directory is set up.
void Link::initTestCase() { runtime_ = std::make_unique<guitest::PrivateRuntimeDir>(); }

// One window opens, uses, closes and reopens the same port. The button's text shows the state:
// "Close" while linked, "Open" otherwise.
void Link::openAndClose() {
    vboard::VirtualBoard board(vboard::Config{"link", 1, 9600});
    QVERIFY(board.start());
    TForm1 form;
    ModalAnswerer answerer;
    guitest::openLink(form, QString::fromStdString(board.portPath()));
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Close"));

    // The link really talks to the board, at the field's address: a relay click reaches it.
    QTest::mouseClick(guitest::relayBox(form, 1), Qt::LeftButton);
    QVERIFY(board.waitForFrames(1, 5000));
    // Slave 1, function 05, coil 0, FF 00 for on, then the checksum: relay 1 is coil 0 on the
    // wire.
    QCOMPARE(journalHex(board), QStringList{"01 05 00 00 FF 00 8C 3A"});

    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Open"));
    // Opened again on the same port, with the address typed meanwhile.
    guitest::find<QLineEdit>(form, "EditSlave")->setText(QStringLiteral("$01"));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QVERIFY2(guitest::linkOpen(form), qPrintable(logMessages(form).join('|')));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    // The whole log is compared, so an extra or repeated line fails as well.
    QCOMPARE(logMessages(form),
             (QStringList{"Successfully connected device!", "Turn on the relay[1]",
                          "Device disconnected successfully!", "Successfully connected device!",
                          "Device disconnected successfully!"}));
    QVERIFY(answerer.boxes.isEmpty());
}

// With "AUTO" chosen the port is picked on opening. An open link alone would not show which port
// that was, so the test asks the board itself whether relay 8 went on.
void Link::autoPicksTheBoardsPort() {
    vboard::VirtualBoard board(vboard::Config{"auto", 1, 9600});
    QVERIFY(board.start());
    TForm1 form;
    guitest::find<PortComboBox>(form, "ComboBoxPort")->setCurrentIndex(0);
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->currentText(),
             QStringLiteral("AUTO"));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QVERIFY(guitest::linkOpen(form));
    guitest::find<QAction>(form, "Menu_Operate_AllOn")->trigger();
    QVERIFY(board.waitForFrames(1, 5000));
    QVERIFY(board.relay(8));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
}

// A port that cannot be opened is reported in the log, two lines for each try, and never in a box.
// The button still says "Open" after a failure, so the second click is a new attempt and the pair
// of lines appears twice.
void Link::portThatDoesNotExist() {
    TForm1 form;
    guitest::find<PortComboBox>(form, "ComboBoxPort")
        ->addItem(QStringLiteral("/dev/ttyNOSUCHPORT"));
    // The added entry is the last one, at count() - 1.
    guitest::find<PortComboBox>(form, "ComboBoxPort")
        ->setCurrentIndex(guitest::find<PortComboBox>(form, "ComboBoxPort")->count() - 1);
    ModalAnswerer answerer;
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    // tries again; does not disconnect
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Open"));
    const QString reason = QStringLiteral("/dev/ttyNOSUCHPORT: No such file or directory");
    QCOMPARE(logMessages(form), (QStringList{"Failed to connect device!", reason,
                                             "Failed to connect device!", reason}));
    QVERIFY(answerer.boxes.isEmpty());
}

// Two kinds of refusal with different messages: text that is no number, the empty field included,
// and numbers out of range. 247 is the highest Modbus slave address, so 248 is the first one above
// it.
void Link::refusedAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters") << "abc"
                             << "'abc' is not a valid integer value.";
    QTest::newRow("empty") << ""
                           << "'' is not a valid integer value.";
    QTest::newRow("too high") << "300"
                              << "'300' is not a valid slave address.";
    QTest::newRow("negative") << "-1"
                              << "'-1' is not a valid slave address.";
    QTest::newRow("just too high") << "248"
                                   << "'248' is not a valid slave address.";
}

// A bad address is answered with a critical box and leaves the log empty, the reverse of a port
// that fails to open.
void Link::refusedAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, message);
    vboard::VirtualBoard board(vboard::Config{"refuse", 1, 9600});
    QVERIFY(board.start());
    TForm1 form;
    ModalAnswerer answerer;
    guitest::find<QLineEdit>(form, "EditSlave")->setText(address);
    guitest::openLink(form, QString::fromStdString(board.portPath()));
    QCOMPARE(answerer.texts(), QStringList{message});
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(guitest::find<QPushButton>(form, "ButtonOpenModbus")->text(), QStringLiteral("Open"));
    QCOMPARE(logMessages(form), QStringList());
    // The port was left free: the next click, with a good address, connects.
    guitest::find<QLineEdit>(form, "EditSlave")->setText(QStringLiteral("1"));
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QVERIFY(guitest::linkOpen(form));
    QCOMPARE(logMessages(form), QStringList{"Successfully connected device!"});
    // Neither the refused opening nor the good one sends a frame; the board hears nothing until
    // something is asked of it.
    QVERIFY(board.journal().empty());
}

// Destroying a window with its link still open must give back the port's descriptor. The board is
// started before the first count, so its own descriptors are in both numbers.
void Link::destroyedWindowLeavesNoDescriptor() {
    vboard::VirtualBoard board(vboard::Config{"leak", 1, 9600});
    QVERIFY(board.start());
    // The entries are links to terminals, sockets and pipes as well as to plain files. QDir::Files
    // alone would leave those out, the port among them; QDir::System brings them in.
    auto descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
            .size();
    };
    // One window first: Qt opens what it keeps for the process on the first.
    { TForm1 warmUp; }
    const auto before = descriptors();
    // A hundred rounds make a leak plain: one descriptor lost per window would raise the count by
    // 100.
    for (int i = 0; i < 100; ++i) {
        TForm1 form;  // destroyed with its link open, never closed by a person
        guitest::openLink(form, QString::fromStdString(board.portPath()));
        QVERIFY(guitest::linkOpen(form));
    }
    QCOMPARE(descriptors(), before);
}

// The board may come back where it was or elsewhere, as an adapter does when it is given another
// number.
void Link::lostPortWithAutomaticReading_data() {
    QTest::addColumn<bool>("samePath");
    QTest::newRow("board back under the same path") << true;
    QTest::newRow("board back under a new path") << false;
}

void Link::lostPortWithAutomaticReading() {
    // An adapter pulled out while every second a read goes out.
    QFETCH(bool, samePath);
    // Optional, so that the board can be destroyed and a new one built while the same window lives
    // on.
    std::optional<vboard::VirtualBoard> board;
    board.emplace(vboard::Config{"pulled", 1, 9600});
    QVERIFY(board->start());
    TForm1 form;
    ModalAnswerer answerer;
    guitest::openLink(form, QString::fromStdString(board->portPath()));
    QVERIFY(guitest::linkOpen(form));
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    QTRY_VERIFY(logMessages(form).size() >= 3);  // connected, switched on, one read
    board.reset();

    // One failure line a tick, no more, and the window stays usable meanwhile.
    const QString failed = QStringLiteral("Call Modbus 0x02 function failed!");
    // No event loop has run since the board went, so no tick has failed yet and every failure line
    // falls after this mark.
    const int start = int(logMessages(form).size());
    QTRY_VERIFY_WITH_TIMEOUT(logMessages(form).mid(start).count(failed) >= 3, 10000);
    guitest::find<QAction>(form, "Menu_Operate_Auto_Read_Input")->trigger();
    const QStringList during = logMessages(form).mid(start);
    // All the lines but the last are failures: three failed ticks and the switching off make four
    // lines, and 3 is 4 - 1. Any other line in between would break the equality.
    QCOMPARE(during.count(failed), during.size() - 1);
    QCOMPARE(during.last(),
             QStringLiteral("Turn off the automatic scanning optocoupler input status function!"));
    QVERIFY(answerer.boxes.isEmpty());

    // The link still counts as open although its device is gone, so this click closes it, with the
    // usual log line.
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
    QVERIFY(!guitest::linkOpen(form));
    QCOMPARE(logMessages(form).last(), QStringLiteral("Device disconnected successfully!"));

    // The name decides the path: "pulled" again gives the old one, "plugged" a new one.
    board.emplace(vboard::Config{samePath ? "pulled" : "plugged", 1, 9600});
    QVERIFY(board->start());
    board->setInput(4, true);
    guitest::openLink(form, QString::fromStdString(board->portPath()));
    QVERIFY(guitest::linkOpen(form));
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    // The new board has a journal of its own, so one frame here is the read just asked for and
    // nothing left over from the lost link.
    QCOMPARE(journalHex(*board), QStringList{"01 02 00 00 00 08 79 CC"});
    QVERIFY(guitest::inputBox(form, 4)->tick());
    QVERIFY(answerer.boxes.isEmpty());
}

void Link::closingTheWindow() {
    vboard::VirtualBoard board(vboard::Config{"closing", 1, 9600});
    QVERIFY(board.start());
    {
        TForm1 form;
        form.show();
        // The board may hold its terminal open too, so the window's share is measured against this
        // count: one more while linked, none after closing.
        const int boardsOwn = testsupport::descriptorsOn(board.ttyPath());
        guitest::openLink(form, QString::fromStdString(board.portPath()));
        QCOMPARE(testsupport::descriptorsOn(board.ttyPath()), boardsOwn + 1);
        form.close();
        // The window lets go of the port as it closes, not when it is destroyed.
        QCOMPARE(testsupport::descriptorsOn(board.ttyPath()), boardsOwn);
        QCOMPARE(logMessages(form).last(), QStringLiteral("Device disconnected successfully!"));
    }
    // A window that never had a link must not log a disconnection when it closes.
    TForm1 idle;
    idle.show();
    idle.close();
    QCOMPARE(logMessages(idle), QStringList());
}

// The first list holds virtual boards, the second the system's ports. "AUTO" leads, then come the
// boards, the USB kinds (ttyACM, ttyUSB) and last the built-in ttyS ports, each group sorted.
void Link::portListOrder() {
    const QStringList ordered = boardlink::orderPorts(
        {"/run/relayboard/b", "/run/relayboard/a"},
        {"/dev/ttyS1", "/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0"});
    QCOMPARE(ordered, (QStringList{"AUTO", "/run/relayboard/a", "/run/relayboard/b", "/dev/ttyACM0",
                                   "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyS1"}));
    QCOMPARE(boardlink::preferredPort(ordered), QStringLiteral("/run/relayboard/a"));
    // Without a board the USB port wins over ttyS0, although it was given after it.
    QCOMPARE(boardlink::preferredPort(boardlink::orderPorts({}, {"/dev/ttyS0", "/dev/ttyUSB3"})),
             QStringLiteral("/dev/ttyUSB3"));
    // With nothing but "AUTO" in the list there is no port to prefer, and the answer is empty.
    QCOMPARE(boardlink::preferredPort(QStringList{"AUTO"}), QString());
}

// COM1 to COM9 are listed whether reported or not; higher numbers appear when the registry names
// them. Here "com10" is put in capitals, COM12 is listed once though given twice, and LPT1, COM1x
// and COM are dropped. The order goes by number, since sorted as text COM10 would come before
// COM2.
void Link::windowsPortList() {
    // The registry's names come in any order and case, with ports the list has anyway.
    const QStringList listed = boardlink::windowsPorts(
        {"COM34", "COM3", "COM12", "com10", "COM12", "LPT1", "COM1x", "COM", "COM2"});
    QCOMPARE(listed, (QStringList{"AUTO", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
                                  "COM8", "COM9", "COM10", "COM12", "COM34"}));
    // "AUTO" and COM1 to COM9 make ten; COM10 is not among the fixed ones.
    QCOMPARE(boardlink::windowsPorts({}).size(), 10);
}

void Link::systemPortsFromSysfs() {
    // A small /sys/class/tty: a console and the multiplexer without hardware, a UART with
    // a chip, a reserved UART slot without one (type 0), a USB adapter (no type) and a
    // Bluetooth serial link (no hardware link, yet a port).
    QTemporaryDir ttyClass;
    QVERIFY(ttyClass.isValid());
    const QDir dir(ttyClass.path());
    struct Entry {
        const char* name;
        bool device;
        const char* type;
    };
    // tty0 and rfcomm0 look the same in this directory, with neither a device nor a type, so it
    // takes the name to tell the port from the console.
    for (const Entry& e : {Entry{"tty0", false, nullptr}, Entry{"ptmx", false, nullptr},
                           Entry{"ttyS0", true, "4\n"}, Entry{"ttyS1", true, "0\n"},
                           Entry{"ttyUSB0", true, nullptr}, Entry{"rfcomm0", false, nullptr}}) {
        QVERIFY(dir.mkpath(QStringLiteral("%1%2").arg(e.name, e.device ? "/device" : "")));
        if (!e.type) continue;
        // Lives for one round of the loop: its destructor flushes and closes the file, so the text
        // is on disk before serialDevices() reads it.
        QFile type(dir.filePath(QStringLiteral("%1/type").arg(e.name)));
        QVERIFY(type.open(QIODevice::WriteOnly));
        type.write(e.type);
    }
    QStringList found = boardlink::serialDevices(ttyClass.path());
    // The order in which the devices are found is left open; putting ports in order is the work of
    // orderPorts().
    found.sort();
    QCOMPARE(found, (QStringList{"/dev/rfcomm0", "/dev/ttyS0", "/dev/ttyUSB0"}));
}

// The window is built before the board starts, so its first list cannot hold the new port. Once
// the board has gone, refresh() must drop the entry and fall back to "AUTO", even though that port
// was the chosen one.
void Link::portListFollowsBoards() {
    TForm1 form;
    auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"later", 1, 9600});
    QVERIFY(board->start());
    const QString port = QString::fromStdString(board->portPath());
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(port), -1);
    // the list is read again when it opens
    guitest::find<PortComboBox>(form, "ComboBoxPort")->showPopup();
    guitest::find<PortComboBox>(form, "ComboBoxPort")->hidePopup();
    // Above 0, because entry 0 is "AUTO".
    QVERIFY(guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(port) > 0);
    guitest::find<PortComboBox>(form, "ComboBoxPort")
        ->setCurrentIndex(guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(port));
    board.reset();
    guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(port), -1);
    QCOMPARE(guitest::find<PortComboBox>(form, "ComboBoxPort")->currentText(),
             QStringLiteral("AUTO"));
}

// The error number is passed in and nothing is opened, so /dev/null can serve although everyone
// may open it; its group is root.
void Link::permissionDeniedNamesTheGroup() {
    // Opening as root never fails for want of permission, so the reason is checked alone.
    const QString reason = boardlink::openFailureReason(QStringLiteral("/dev/null"), EACCES);
    QVERIFY2(reason.startsWith(QStringLiteral("/dev/null: Permission denied. The port belongs to "
                                              "the group \"root\"")),
             qPrintable(reason));
    QVERIFY(reason.contains(QStringLiteral("usermod -aG root")));
    // Other errors get the system's text alone, with no advice about groups, and the path need not
    // exist.
    QCOMPARE(boardlink::openFailureReason(QStringLiteral("/dev/ttyX"), ENOENT),
             QStringLiteral("/dev/ttyX: No such file or directory"));
}

void Link::permissionDeniedReadsTheGroupFromTheDevice_data() {
    QTest::addColumn<QString>("group");
    QTest::newRow("dialout") << QStringLiteral("dialout");
    QTest::newRow("another group") << QStringLiteral("tty");
    // The owner of a file may give it to a group he belongs to, so this row can run without root,
    // where the other two may be skipped.
    QTest::newRow("the user's own group")
        << QString::fromLocal8Bit(::getgrgid(::getgid())->gr_name);
}

void Link::permissionDeniedReadsTheGroupFromTheDevice() {
    // A stand-in for the device node, given the row's group: the message must name that
    // group, whatever it is, rather than assume one.
    QFETCH(QString, group);
    // The entry lies in storage that the next group lookup may overwrite, so its number is used
    // before openFailureReason() is called.
    const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
    if (!entry) QSKIP("no such group on this system");
    QTemporaryFile node;
    // A QTemporaryFile has no file name until it is opened.
    QVERIFY(node.open());
    // An owner of -1 leaves the owner as it is; the group alone changes.
    if (::chown(QFile::encodeName(node.fileName()).constData(), uid_t(-1), entry->gr_gid) != 0)
        QSKIP("only root may give a file to a group it is not in");
    const QString reason = boardlink::openFailureReason(node.fileName(), EACCES);
    QVERIFY2(reason.contains(QStringLiteral("belongs to the group \"%1\"").arg(group)),
             qPrintable(reason));
    // The space after the name keeps "tty" from matching a longer group name that begins the same
    // way.
    QVERIFY2(reason.contains(QStringLiteral("usermod -aG %1 ").arg(group)), qPrintable(reason));
}

QTEST_MAIN(Link)
#include "tst_link.moc"
