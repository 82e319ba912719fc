// How the board publishes its port: the symlink's lifetime, the refusal of unsafe
// places, and the command-line program's handling of signals and standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "support/board_test_support.h"
#include "support/run_program.h"

using namespace boardtest;

namespace {

// Any lstat failure reads as "no entry", so the negative checks below also pass when the directory
// itself is gone.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;  // a dangling symlink counts too
}

// The master side of the one pseudo-terminal this process holds.
int ownPtyMaster() {
    // Each entry here is a symlink named after an open descriptor number. QDir::System is needed
    // because the targets sought are device nodes, which a listing of plain files and directories
    // would leave out.
    const QDir fds("/proc/self/fd");
    for (const QString& entry : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // The link's target tells what the descriptor refers to, and its name is the descriptor
        // itself: entry "7" becomes 7. The first match wins, so the answer is only clear while a
        // single master is open in this process.
        const QString target = QFileInfo(fds.filePath(entry)).symLinkTarget();
        if (target == "/dev/ptmx" || target == "/dev/pts/ptmx") return entry.toInt();
    }
    // No valid descriptor is negative, so callers test the result with >= 0.
    return -1;
}

}  // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data fills the table for the slot
// of the same name. Some cases drive a VirtualBoard inside this process, others start the real
// program and talk to it over standard input and as a Modbus master. They share one runtime
// directory, so each must find the port directory as cleanup() leaves it. Helpers stay outside the
// slots section, or they would be run as cases too.
class BoardPublishTest : public QObject {
    Q_OBJECT

    PrivateRuntimeDir runtimeDir;

    // Asks the library instead of building the path here, so the in-process boards and the checks
    // on the filesystem look at the same place.
    QString portDir() const {
        return QString::fromStdString(vboard::VirtualBoard::portDirectory());
    }

    // Starts the real program and waits for the line that says where it serves.
    bool startProgram(QProcess& program, const QString& name) {
        // Standard error is kept apart so that it can neither mix into the output lines that the
        // cases count nor go unnoticed when a case requires it to be empty.
        program.setProcessChannelMode(QProcess::SeparateChannels);
        // peek() leaves the text in the buffer, so a caller that wants only later output must
        // first read this line away. Start and announcement each get 10 seconds, and false means
        // that either one did not happen.
        program.start(VIRTUAL_BOARD_EXE, {"--name", name});
        return program.waitForStarted(10000) &&
               QTest::qWaitFor([&] { return program.peek(4096).contains("serving on"); }, 10000);
    }

  private slots:
    // Qt Test calls this after every case and every data row, failed ones included, so leftovers
    // of one row cannot cause an "already exists" in the next.
    void cleanup() {
        // Each case starts from an empty, private port directory.
        QDir(portDir()).removeRecursively();
        // The "file-as-dir" row leaves a plain file at this path, which the directory removal
        // above does not take away. Otherwise nothing is left here and the failure is ignored.
        QFile::remove(portDir());
    }

    // Pins the actual path, since the other cases only compare against whatever portDir() returns.
    void portDirectoryLiesInRuntimeLocation() {
        QCOMPARE(portDir(), runtimeDir.path() + "/relayboard");
    }

    void symlinkFollowsTheBoardsLife() {
        // Held by pointer so that the destructor can be run in the middle of the case.
        auto board = std::make_unique<vboard::VirtualBoard>(vboard::Config{"lifecycle", 1, 9600});
        // A copy, because the path is still checked after the board is destroyed.
        const std::string path = board->portPath();
        QCOMPARE(QString::fromStdString(path), portDir() + "/lifecycle");
        // The path is known from construction on, but only start() may create the entry.
        QVERIFY(!entryExists(path));

        std::string error;
        QVERIFY2(board->start(&error), error.c_str());
        QCOMPARE(QFileInfo(QString::fromStdString(path)).symLinkTarget(),
                 QString::fromStdString(board->ttyPath()));
        // The mask picks the bits that must be clear: 0700 passes, while 0755 fails because others
        // may read. Read access for the group is not in the mask, so 0750 would pass.
        QCOMPARE(QFileInfo(portDir()).permissions() &
                     (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
                 QFile::Permissions{});
        board->stop();
        QVERIFY(!entryExists(path));
        QVERIFY(!board->running());
        board->stop();  // twice is harmless

        // A stopped board can be started again and must publish under the same path.
        QVERIFY2(board->start(&error), error.c_str());
        QVERIFY(entryExists(path));
        // Destroyed while running, without stop(): the destructor alone has to remove the entry.
        board.reset();
        QVERIFY(!entryExists(path));
    }

    // A setup of "dir " plus an octal mode makes the port directory with that mode; the other
    // words are told apart in the test body. The complaint is a part of the expected error
    // message.
    void unsafePlacesAreRefused_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("directory open to everyone") << "dir 0777"
                                                    << "writable by group or others";
        QTest::newRow("directory writable by group") << "dir 0770"
                                                     << "writable by group or others";
        QTest::newRow("directory is a file") << "file-as-dir"
                                             << "not a directory";
        QTest::newRow("entry exists") << "file"
                                      << "already exists";
        // A check that follows links would find nothing here, as the target does not exist, so
        // this row demands that the link itself be noticed.
        QTest::newRow("dangling symlink exists") << "dangling"
                                                 << "already exists";
    }
    void unsafePlacesAreRefused() {
        QFETCH(QString, setup);
        QFETCH(QString, complaint);
        const QString dir = portDir();
        const QString entry = dir + "/board";
        if (setup.startsWith("dir ")) {
            QVERIFY(QDir().mkpath(dir));
            // mid(4) cuts "dir 0770" to "0770", read as octal. The mode is set by chmod because
            // the umask may strip bits from a newly made directory.
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), setup.mid(4).toUInt(nullptr, 8)) ==
                    0);
        } else if (setup == "file-as-dir") {
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(dir));
            if (setup == "file") {
                QFile f(entry);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // The file is closed, and the text thereby flushed, when f leaves this block,
                // before the board tries to start.
                f.write("keep me");
            } else {
                QVERIFY(QFile::link(runtimeDir.path() + "/nowhere", entry));
            }
        }

        // The rows that occupy an entry rely on the default configuration using the name "board",
        // the same as in the entry path above.
        vboard::VirtualBoard board;
        std::string error;
        QVERIFY(!board.start(&error));
        QVERIFY(!board.running());
        const QString message = QString::fromStdString(error);
        // The message must name the place as well as the reason; for an occupied entry the
        // directory is part of the longer path.
        QVERIFY2(message.contains(dir) && message.contains(complaint), qPrintable(message));
        // A refused start must leave the foreign file as it was, neither replaced nor truncated.
        if (setup == "file") {
            QFile f(entry);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
    }

    void secondBoardOfTheSameNameIsRefused() {
        // Both use the default configuration and therefore want the same entry.
        vboard::VirtualBoard first, second;
        std::string error;
        QVERIFY2(first.start(&error), error.c_str());
        QVERIFY(!second.start(&error));
        QVERIFY2(QString::fromStdString(error).contains("already exists"), error.c_str());
        // Stopping the board that never started must not remove the entry of the one that did, so
        // the link is compared with the first board's terminal afterwards.
        second.stop();
        QCOMPARE(QFileInfo(QString::fromStdString(first.portPath())).symLinkTarget(),
                 QString::fromStdString(first.ttyPath()));

        vboard::VirtualBoard other(vboard::Config{"other", 2, 9600});
        QVERIFY2(other.start(&error), error.c_str());
    }

    // Started in the background, the program loses its standard input at once and must
    // still serve; SIGTERM ends it and takes the symlink away.
    // The board's own end of the line vanishes (here: its descriptor now reads as an empty
    // file): it says so once, stops serving, and still takes its entry away.
    void lostLineIsReported() {
        // Declared before the board, so it is destroyed after it and the sink stays valid for as
        // long as the board can report.
        EventLog events;
        vboard::VirtualBoard board(vboard::Config{"lost", 1, 9600});
        board.setEventSink(events.sink());
        std::string error;
        QVERIFY2(board.start(&error), error.c_str());
        // Must come after start(), when the board's master is open, and while no other one is.
        const int master = ownPtyMaster();
        QVERIFY(master >= 0);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(null >= 0);
        // dup2 swaps the file behind the board's descriptor in one step. The number stays valid
        // but reads now give end of file; merely closing it would leave the number free for an
        // unrelated file.
        QVERIFY(::dup2(null, master) == master);
        ::close(null);

        // The board has to stop by itself, before stop() is called below.
        QTRY_VERIFY_WITH_TIMEOUT(!board.running(), 10000);
        QTRY_COMPARE(events.lines().filter("line lost:").size(), 1);
        QVERIFY2(events.lines().filter("line lost:")[0].contains("no longer serves"),
                 qPrintable(events.lines().join('|')));
        board.stop();
        QVERIFY(!entryExists(board.portPath()));
    }

    void programServesAfterEofAndCleansUpOnSigterm() {
        QProcess program;
        QVERIFY(startProgram(program, "cli"));
        const std::string path = (portDir() + "/cli").toStdString();
        QVERIFY(entryExists(path));
        program.closeWriteChannel();

        auto master = connectMaster(path, 1);
        QVERIFY(master);
        // Modbus addresses count from 0 and relays from 1, so address 3 is the "relay 4" awaited
        // in the output. The call returns the number of bits written.
        QCOMPARE(modbus_write_bit(master.get(), 3, 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(program.peek(4096).contains("relay 4 on"), 10000);
        QCOMPARE(program.state(), QProcess::Running);
        master.reset();

        // terminate() sends SIGTERM. Exit code 0 requires the program to catch it and leave in an
        // orderly way, which is also what removes the entry.
        program.terminate();
        QCOMPARE(testsupport::finished(program).exitCode, 0);
        QVERIFY(!entryExists(path));
    }

    void programTakesCommands() {
        QProcess program;
        QVERIFY(startProgram(program, "commands"));
        program.write("in 3 on\nin 8 on\nfault exception\nstatus\n");
        // The leftmost digit is input 1, so inputs 3 and 8 give 00100001. "fault exception"
        // without a number is reported as code 6.
        QTRY_VERIFY_WITH_TIMEOUT(
            program.peek(8192).contains(
                "relays 00000000, inputs 00100001, address 1, fault exception 6"),
            10000);
        QVERIFY(program.peek(8192).contains("inputs 00100001"));

        auto master = connectMaster((portDir() + "/commands").toStdString(), 1);
        QVERIFY(master);
        uint8_t in[8];
        // libmodbus returns -1 for an exception reply and puts the reason in errno; code 6 arrives
        // as EMBXSBUSY. errno has to be checked before another call can change it.
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, in), -1);
        QCOMPARE(errno, int(EMBXSBUSY));
        master.reset();

        program.write("quit\n");
        QCOMPARE(testsupport::finished(program).exitCode, 0);
        QVERIFY(!entryExists((portDir() + "/commands").toStdString()));
    }

    // Each bad line gets one error line, and the board goes on serving the master and
    // taking commands.
    void programRefusesBadLinesAndKeepsServing_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unknown command") << QByteArray("jump 3\n") << "unknown command \"jump\"";
        QTest::newRow("input out of range")
            << QByteArray("in 9 on\n") << "no input 9: inputs are 1 to 8";
        QTest::newRow("input zero") << QByteArray("in 0 off\n") << "no input 0";
        QTest::newRow("input not a number")
            << QByteArray("in 3x on\n") << "\"3x\" is no input number";
        QTest::newRow("neither on nor off") << QByteArray("in 3 up\n") << "usage: in N on|off";
        QTest::newRow("negative delay")
            << QByteArray("fault late -5\n") << "fault late needs a delay of 0 ms or more";
        QTest::newRow("late without fault")
            << QByteArray("late -5\n") << "unknown command \"late\"";
        QTest::newRow("exception code too big")
            << QByteArray("fault exception 300\n") << "exception code 300 out of range";
        // About 10^20, more than 64 bits can hold (roughly 1.8 * 10^19), so the conversion itself
        // must fail.
        QTest::newRow("huge number")
            << QByteArray("fault late 99999999999999999999\n") << "is no number";
        QTest::newRow("unknown fault") << QByteArray("fault fire\n") << "unknown fault \"fire\"";
        QTest::newRow("stuck past relay 8")
            << QByteArray("stuck 9\n") << "no relay 9: relays are 1 to 8";
        QTest::newRow("relay coupled to itself")
            << QByteArray("couple 2 2\n") << "a relay cannot switch itself as well";
        QTest::newRow("timer stopped") << QByteArray("timer 3 0\n") << "timer 0%: use 1 to 1000";
        QTest::newRow("unknown wiring")
            << QByteArray("wire crossed\n") << "usage: wire on|off|loopback|direct";
        QTest::newRow("over-long line") << QByteArray(5000, 'a') + "\n"
                                        << "line longer than 256 characters";
        // The final 0A is the newline that ends the line, and the message names the first
        // offending byte. Built from hex because a C string would end at the leading zero byte.
        QTest::newRow("binary bytes")
            << QByteArray::fromHex("0001FFFE800A") << "line holds byte 0x00";
        // The part before the odd byte is a valid command, yet it must not be carried out: the
        // status line has to show all inputs off.
        QTest::newRow("binary after a command")
            << QByteArray("in 2 on\x7F\n") << "line holds byte 0x7F";
    }
    void programRefusesBadLinesAndKeepsServing() {
        QFETCH(QByteArray, line);
        QFETCH(QString, complaint);
        QProcess program;
        QVERIFY(startProgram(program, "bad"));
        // Drops the "serving on" line, so that only the answers to the lines below are counted.
        program.readAllStandardOutput();
        program.write(line);
        // Marks the end of the answers: lines are handled in order, so once the status is printed
        // the complaint about the bad line is there too.
        program.write("status\n");
        QTRY_VERIFY_WITH_TIMEOUT(program.peek(8192).contains("relays "), 10000);
        const QStringList lines =
            QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // One error and one status, even for the 5000-character line, which must not be reported
        // piece by piece.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("error: ") && lines[0].contains(complaint),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("relays 00000000, inputs 00000000, address 1, fault none"),
                 qPrintable(lines[1]));

        auto master = connectMaster((portDir() + "/bad").toStdString(), 1);
        QVERIFY(master);
        QCOMPARE(modbus_write_bit(master.get(), 0, 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(program.peek(8192).contains("relay 1 on"), 10000);
        master.reset();
        program.write("quit\n");
        const testsupport::Finished f = testsupport::finished(program);
        QCOMPARE(f.exitCode, 0);
        // Complaints about commands belong on standard output; standard error stays empty for the
        // whole run.
        QVERIFY2(f.err.isEmpty(), qPrintable(f.err));
    }

    // Commands for the faults of a board and its wiring, as a master sees them.
    void programCommandsChangeWhatTheMasterSees_data() {
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<QString>("answer");  // the last line the commands print
        QTest::addColumn<QByteArray>(
            "inputs");  // as the master reads them after writing relay 1 on
        QTest::addColumn<QByteArray>("relays");
        QTest::newRow("fault off ends a fault")
            << QByteArray("fault silent\nfault off\n") << "fault none" << QByteArray(8, '\0')
            << QByteArray::fromHex("0100000000000000");
        QTest::newRow("fault none ends a fault")
            << QByteArray("fault silent\nfault none\n") << "fault none" << QByteArray(8, '\0')
            << QByteArray::fromHex("0100000000000000");
        // The write to relay 1 is still answered as a success, but reading the relays back shows
        // that none has moved.
        QTest::newRow("stuck relay") << QByteArray("stuck 1\nstuck 4\n") << "stuck 1 4"
                                     << QByteArray(8, '\0') << QByteArray(8, '\0');
        QTest::newRow("stuck off")
            << QByteArray("stuck 1\nstuck off\n") << "stuck none" << QByteArray(8, '\0')
            << QByteArray::fromHex("0100000000000000");
        // One byte per relay: writing relay 1 alone sets the first and third bytes.
        QTest::newRow("relay 1 switches relay 3 as well")
            << QByteArray("couple 1 3\n") << "couple 1>3" << QByteArray(8, '\0')
            << QByteArray::fromHex("0100010000000000");
        QTest::newRow("couple off")
            << QByteArray("couple 1 3\ncouple off\n") << "couple none" << QByteArray(8, '\0')
            << QByteArray::fromHex("0100000000000000");
        // In loopback the inputs show the relays, so input 1 follows relay 1 and the "on" given to
        // input 8 is hidden.
        QTest::newRow("loopback") << QByteArray("in 8 on\nwire loopback\n") << "wire loopback"
                                  << QByteArray::fromHex("0100000000000000")
                                  << QByteArray::fromHex("0100000000000000");
        // Input 8 comes back as the last byte, so loopback only covers the set inputs and does not
        // clear them.
        QTest::newRow("loopback ended by wire off")
            << QByteArray("in 8 on\nwire loopback\nwire off\n") << "wire speed off"
            << QByteArray::fromHex("0000000000000001") << QByteArray::fromHex("0100000000000000");
    }
    void programCommandsChangeWhatTheMasterSees() {
        QFETCH(QByteArray, commands);
        QFETCH(QString, answer);
        QFETCH(QByteArray, inputs);
        QFETCH(QByteArray, relays);
        QProcess program;
        QVERIFY(startProgram(program, "faulty"));
        program.write(commands);
        // The expected answer belongs to the last command, so seeing it means that the earlier
        // ones have been handled before the master connects.
        QTRY_VERIFY_WITH_TIMEOUT(program.peek(8192).contains(answer.toUtf8()), 10000);
        QVERIFY(!program.peek(8192).contains("error"));

        auto master = connectMaster((portDir() + "/faulty").toStdString(), 1);
        QVERIFY(master);
        QCOMPARE(modbus_write_bit(master.get(), 0, 1), 1);
        uint8_t bits[8] = {};
        // libmodbus stores each bit in a byte of its own, hence 8 bytes for 8 inputs. The relay
        // read below overwrites all of them.
        QCOMPARE(modbus_read_input_bits(master.get(), 0, 8, bits), 8);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(bits), 8).toHex(), inputs.toHex());
        QCOMPARE(modbus_read_bits(master.get(), 0, 8, bits), 8);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(bits), 8).toHex(), relays.toHex());
        master.reset();
        program.write("quit\n");
        QCOMPARE(testsupport::finished(program).exitCode, 0);
    }

    void programNamesItsVersion() {
        const testsupport::Finished f = testsupport::run(VIRTUAL_BOARD_EXE, {"--version"});
        QCOMPARE(f.exitCode, 0);
        // RELAY_VERSION must be a string literal, as it is joined to its neighbours at compile
        // time. The comparison is exact, newline included.
        QCOMPARE(f.out, QStringLiteral("virtual-relay-board " RELAY_VERSION "\n"));
    }

    void programReportsARefusal() {
        QVERIFY(QDir().mkpath(portDir()));
        QFile taken(portDir() + "/taken");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        const testsupport::Finished f = testsupport::run(VIRTUAL_BOARD_EXE, {"--name", "taken"});
        // A refused start ends the program with 1 and gives the reason on standard error, unlike
        // bad commands, which are answered on standard output.
        QCOMPARE(f.exitCode, 1);
        QVERIFY2(f.err.contains("already exists"), qPrintable(f.err));
    }
};

// Provides an application object without a GUI, so the event loop that QProcess and the timed
// waits use runs without a display.
QTEST_GUILESS_MAIN(BoardPublishTest)
#include "tst_board_publish.moc"
