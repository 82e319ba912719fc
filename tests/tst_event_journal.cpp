// The event log's journal as the window keeps it: every line shown is in the file even
// when the process is killed, a journal that cannot be written costs one log line and
// nothing else, and the log's menu opens the journal's folder.
#include <sys/resource.h>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <csignal>
#include <cstdio>

#include "journal/journal.h"
#include "support/gui_test_support.h"

namespace {

constexpr char kChildFlag[] = "--log-and-wait";
constexpr int kKilledLines = 5000;  // far more than any buffer a careless writer would keep

QString reading(int i) { return QStringLiteral("reading %1").arg(i); }

// The child process: the window with its journal started as the program starts it, the
// lines logged, then it says so and waits to be killed.
int logAndWait(int argc, char** argv) {
    QApplication app(argc, argv);
    TForm1 form;
    form.startJournal(journal::Journal::defaultFolder());
    const int lines = std::atoi(argv[2]);
    for (int i = 0; i < lines; ++i) form.AddLog(reading(i));
    std::printf("logged %d\n", lines);
    std::fflush(stdout);
    return app.exec();
}

// The lines of the one journal file in `folder`.
QStringList journalLines(const QString& folder) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (files.size() != 1) {
        qWarning("%lld journal files in %s", qlonglong(files.size()), qPrintable(folder));
        return {};
    }
    QFile file(QDir(folder).filePath(files.constFirst()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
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

QAction* logMenuAction(kit::LogView* log, const QString& name) {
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
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildFlag), QString::number(kKilledLines)});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("logged"), 120000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList lines = journalLines(state.filePath(QStringLiteral("relay-board-test")));
    QCOMPARE(lines.size(), kKilledLines);
    for (int i = 0; i < kKilledLines; ++i)
        QVERIFY2(lines[i].endsWith(QStringLiteral(" : ") + reading(i)), qPrintable(lines[i]));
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
        QVERIFY(!logMenuAction(guitest::find<kit::LogView>(form, "RichEditDebug"),
                               QStringLiteral("LogOpenJournalFolder")));
    }
    TForm1 form;
    form.show();
    form.startJournal(folder);
    QAction* open = logMenuAction(guitest::find<kit::LogView>(form, "RichEditDebug"),
                                  QStringLiteral("LogOpenJournalFolder"));
    QVERIFY(open);
    open->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) return logAndWait(argc, argv);
    // Before anything asks QStandardPaths; the killed child uses it too, and leaves no
    // folder of its own behind.
    guitest::PrivateRuntimeDir runtime;
    QApplication app(argc, argv);
    EventJournal suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_event_journal.moc"
