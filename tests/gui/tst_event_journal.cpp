// The event log's journal as the window keeps it: every line shown is in the file even
// when the process is killed, a journal that cannot be written costs one log line and
// nothing else, and the log's menu opens the journal's folder.
#include <sys/resource.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <csignal>
#include <cstdio>

#include "eventlog/journal.h"
#include "gui/program_info.h"
#include "support/gui_test_support.h"

namespace {

constexpr char kChildFlag[] = "--log-and-wait";
// Far more than any buffer a careless writer would keep, and more text than the log keeps
// as it is: the old lines are read back from the journal.
constexpr int kKilledLines = 30000;

const QString kStatus = QStringLiteral(
    "Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open,Optocoupler[4]Close,"
    "Optocoupler[5]Close,Optocoupler[6]Close,Optocoupler[7]Close,Optocoupler[8]Close,");

QString reading(int i) { return QStringLiteral("reading %1 ").arg(i) + kStatus; }

// The child process: the window with its journal started as the program starts it, the
// lines logged, the log's whole text saved to the file `argv[3]`, then it says so and
// waits to be killed.
int logAndWait(int argc, char** argv) {
    QApplication app(argc, argv);
    TForm1 form;
    form.startJournal(eventlog::Journal::defaultFolder());
    const int lines = std::atoi(argv[2]);
    for (int i = 0; i < lines; ++i) form.AddLog(reading(i));
    QFile shown(QString::fromLocal8Bit(argv[3]));
    if (!shown.open(QIODevice::WriteOnly)) return 1;
    shown.write(guitest::find<logview::LogView>(form, "RichEditDebug")->toPlainText().toUtf8());
    shown.close();
    std::printf("logged %d\n", lines);
    std::fflush(stdout);
    return app.exec();
}

// The one journal file in `folder`.
QString journalFile(const QString& folder) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (files.size() != 1) {
        qWarning("%lld journal files in %s", qlonglong(files.size()), qPrintable(folder));
        return {};
    }
    return QDir(folder).filePath(files.constFirst());
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of the one journal file in `folder`.
QStringList journalLines(const QString& folder) {
    QStringList lines = QString::fromUtf8(contents(journalFile(folder))).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

// A file may grow no further than this while it lives, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

enum class Fault { FolderUnderAFile, FileRemoved, DiskFull };

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

QAction* logMenuAction(logview::LogView* log, const QString& name) {
    QMenu* menu = guitest::openContextMenu(log);
    if (!menu) return nullptr;
    QAction* found = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == name) found = a;
    menu->close();
    return found;
}

}  // namespace

class EventJournal : public QObject {
    Q_OBJECT
  private slots:
    void killedProgramLosesNoLine();
    void journalChangedUnderTheWindow_data();
    void journalChangedUnderTheWindow();
    void unwritableJournalCostsOneLogLine_data();
    void unwritableJournalCostsOneLogLine();
    void menuOpensTheJournalFolder();
};

void EventJournal::killedProgramLosesNoLine() {
    QTemporaryDir state;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString shown = state.filePath(QStringLiteral("shown.txt"));
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildFlag), QString::number(kKilledLines), shown});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("logged"), 120000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The file reads as the window did: the banner, then every line in order.
    const QString folder = state.filePath(QStringLiteral("relay-board-test"));
    QCOMPARE(contents(journalFile(folder)), contents(shown) + '\n');
    const QStringList lines = journalLines(folder);
    QCOMPARE(lines.size(), kKilledLines + 1);
    QCOMPARE(lines[0], QString::fromUtf8(program::kBanner));
    for (int i = 0; i < kKilledLines; ++i)
        QVERIFY2(lines[i + 1].endsWith(QStringLiteral(" : ") + reading(i)),
                 qPrintable(lines[i + 1]));
}

void EventJournal::journalChangedUnderTheWindow_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("file removed") << "removed";
    QTest::newRow("file cut short") << "cut";
    QTest::newRow("a time stamp changed in place") << "changed";
}

// Old lines are read back from the journal. Once it no longer holds them, the log keeps
// what it can, shows no other text in their place, and says so once.
void EventJournal::journalChangedUnderTheWindow() {
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    guitest::ModalAnswerer answerer;
    TForm1 form;
    form.show();
    form.startJournal(folder);
    auto* log = guitest::find<logview::LogView>(form, "RichEditDebug");
    for (int i = 0; i < kKilledLines; ++i) form.AddLog(reading(i));
    QVERIFY(log->readsFile());
    const QStringList before = log->toPlainText().split(QLatin1Char('\n'));
    const QString path = journalFile(folder);
    if (change == "removed") QVERIFY(QFile::remove(path));
    QFile file(path);
    if (change == "cut") QVERIFY(file.resize(file.size() / 10));  // into the old lines
    if (change == "changed") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 4));
        QByteArray bytes = file.read(400);
        const qsizetype digit = bytes.indexOf(" : ") - 1;  // the last digit of a time
        bytes[digit] = bytes[digit] == '0' ? '1' : '0';
        QVERIFY(file.seek(file.size() / 4));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
    }
    form.AddLog(QStringLiteral("after the change"));

    // Everything copied, as a person would: the old lines are read then.
    log->setFocus();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QVERIFY(copied.size() > before.size());
    int lost = 0;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (copied[i] == before[i]) continue;
        ++lost;
        QCOMPARE(copied[i], QString(before[i].size(), QChar(QChar::ReplacementCharacter)));
    }
    const bool removed = change == "removed";
    QCOMPARE(lost > 0, !removed);
    const QString said = removed ? QStringLiteral("Journal stopped")
                                 : QStringLiteral("no longer come from the journal");
    QTRY_COMPARE(guitest::logMessages(form).filter(said).size(), 1);
    // Once the journal has let go, the log holds what it could keep, and the file is no
    // longer read.
    QTRY_VERIFY(!log->readsFile());
    if (removed)
        QCOMPARE(log->toPlainText().split(QLatin1Char('\n')).mid(0, before.size()), before);
    form.AddLog(QStringLiteral("later"));
    QCoreApplication::processEvents();
    QCOMPARE(guitest::logMessages(form).filter(said).size(), 1);
    QVERIFY(answerer.boxes.isEmpty());
}

void EventJournal::unwritableJournalCostsOneLogLine_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("folder under a regular file") << int(Fault::FolderUnderAFile);
    QTest::newRow("file removed while written") << int(Fault::FileRemoved);
    QTest::newRow("disk full while written") << int(Fault::DiskFull);
}

void EventJournal::unwritableJournalCostsOneLogLine() {
    QFETCH(int, row);
    const auto fault = Fault(row);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("journal"));
    if (fault == Fault::FolderUnderAFile) {
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = dir.filePath(QStringLiteral("file/journal"));
    }
    std::unique_ptr<FileSizeLimit> limit;
    if (fault == Fault::DiskFull) limit = std::make_unique<FileSizeLimit>(4096);
    guitest::ModalAnswerer answerer;
    TForm1 form;
    form.startJournal(folder);
    QStringList expected;
    auto log = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            form.AddLog(reading(i));
            expected << reading(i);
        }
    };
    log(0, 10);
    if (fault == Fault::FileRemoved) {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(QFile::remove(QDir(folder).filePath(files.constFirst())));
    }
    log(10, 300);  // past the size limit
    const auto journalLinesInLog = [&] {
        return guitest::logMessages(form).filter(QStringLiteral("Journal stopped")).size();
    };
    QTRY_COMPARE(journalLinesInLog(), 1);
    log(300, 310);  // the program goes on
    QCoreApplication::processEvents();
    QCOMPARE(journalLinesInLog(), 1);

    QStringList messages = guitest::logMessages(form);
    const QString why = messages.filter(QStringLiteral("Journal stopped")).constFirst();
    const char* const cause[] = {"Not a directory", "was removed", "File too large"};
    QVERIFY2(why.contains(QLatin1String(cause[int(fault)])), qPrintable(why));
    messages.removeAll(why);
    QCOMPARE(messages, expected);
    QVERIFY(answerer.boxes.isEmpty());
}

void EventJournal::menuOpensTheJournalFolder() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    {
        TForm1 form;
        form.show();
        QVERIFY(!logMenuAction(guitest::find<logview::LogView>(form, "RichEditDebug"),
                               QStringLiteral("LogOpenJournalFolder")));
    }
    TForm1 form;
    form.show();
    form.startJournal(folder);
    QAction* open = logMenuAction(guitest::find<logview::LogView>(form, "RichEditDebug"),
                                  QStringLiteral("LogOpenJournalFolder"));
    QVERIFY(open);
    open->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) return logAndWait(argc, argv);
    // Before anything asks QStandardPaths; the killed child uses it too, and leaves no
    // folder of its own behind.
    guitest::PrivateRuntimeDir runtime;
    QApplication app(argc, argv);
    EventJournal suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_event_journal.moc"
