// The event log over a long run: time per line at the start and at the end, and the
// resident memory the lines cost, for our log view in the real main window and for a
// plain QPlainTextEdit as the log was before. Each measurement runs in a process of its
// own, so that one's memory never counts in another's.
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <utility>

#include "bench_rows.h"
#include "gui/fonts.h"
#include "gui/kit/log_view.h"
#include "gui/main_form.h"
#include "journal/journal.h"
#include "support/test_support.h"
#include "support/window_parts.h"

namespace {

constexpr int kWindow = 10000;   // lines timed at the start and at the end
constexpr int kPaintEvery = 64;  // lines between two turns of the event loop
const QString kStatus = QStringLiteral(
    "Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open,Optocoupler[4]Close,"
    "Optocoupler[5]Close,Optocoupler[6]Close,Optocoupler[7]Close,Optocoupler[8]Close,");

const char kHelp[] =
    "Usage: log_bench [--full]\n"
    "Prints, as ROW lines, the event log's time per line (first and last 10,000 lines) and\n"
    "resident memory per line, for our log view and for a plain QPlainTextEdit, at 10^5\n"
    "lines; with --full also at 10^6 lines and for a week of lines at one a second. Our view\n"
    "is measured also with the event log's journal on (written to a temporary folder),\n"
    "the least of three alternating runs of each.\n"
    "Time is the processor time of the thread, a turn of the event loop (layout and paint)\n"
    "included every 64 lines; the view shows the end throughout.\n";

struct Result {
    double firstUs = 0, lastUs = 0;  // mean time per line
    double growth = 0, text = 0;     // resident growth and UTF-8 text, bytes
    double resident = 0;             // the whole process at the end, bytes
    bool ok = false;
};

// The processor time of this thread: the machine is shared, and wall time would count
// whatever else runs on it.
double threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The line AddLog writes, stamped the same way, for the plain editor.
QString stamped(const QString& message) {
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), format.trimmed()) + QStringLiteral(" : ") + message;
}

// Runs in the child: appends `lines` lines to the shown view, which shows the end.
int measure(const QString& kind, long lines) {
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QPlainTextEdit> plain;
    std::function<void()> add;
    std::function<qint64()> textBytes;
    qint64 plainBytes = 0;
    if (kind == QLatin1String("ours") || kind == QLatin1String("journal")) {
        form = std::make_unique<TForm1>();
        // The parent points XDG_STATE_HOME at a folder of its own.
        if (kind == QLatin1String("journal")) form->startJournal(journal::Journal::defaultFolder());
        form->show();
        TForm1* f = form.get();
        add = [f] { f->AddLog(kStatus); };
        textBytes = [f] {
            return guitest::find<kit::LogView>(*f, "RichEditDebug")->lines().bytes();
        };
    } else {
        // Set up as the log was before our view.
        plain = std::make_unique<QPlainTextEdit>();
        plain->setReadOnly(true);
        plain->setUndoRedoEnabled(false);
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        plain->setFont(fonts::log());
        plain->resize(1008, 378);
        plain->show();
        QPlainTextEdit* p = plain.get();
        add = [p, &plainBytes] {
            const QString line = stamped(kStatus);
            plainBytes += line.size() + 1;  // ASCII; the block separator counted as on our side
            p->appendPlainText(line);
        };
        textBytes = [&plainBytes] { return plainBytes; };
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const qint64 bytesBefore = textBytes();
    const long long residentBefore = bench::residentBytes();

    double firstNs = 0, lastNs = 0;
    for (long i = 0; i < lines; i += kPaintEvery) {
        const long batch = std::min<long>(kPaintEvery, lines - i);
        const double start = threadCpuNs();
        for (long j = 0; j < batch; ++j) add();
        QCoreApplication::processEvents();  // lay out and paint, as between two lines
        const double ns = threadCpuNs() - start;
        if (i < kWindow) firstNs += ns;
        if (i >= lines - kWindow) lastNs += ns;
        if ((i / kPaintEvery) % 2000 == 0)
            std::fprintf(stderr, "\r  %s: %ld / %ld lines", qPrintable(kind), i, lines);
    }
    std::fprintf(stderr, "\r  %s: %ld / %ld lines\n", qPrintable(kind), lines, lines);
    const long long residentAfter = bench::residentBytes();
    bool showingEnd = true;
    if (form) showingEnd = guitest::find<kit::LogView>(*form, "RichEditDebug")->isShowingEnd();
    if (plain)
        showingEnd = plain->verticalScrollBar()->value() == plain->verticalScrollBar()->maximum();
    if (!showingEnd)
        std::fprintf(stderr, "  warning: the %s view left the end\n", qPrintable(kind));
    // Our store counts UTF-8 bytes without separators; one '\n' per line makes it a file's size.
    qint64 text = textBytes() - bytesBefore;
    if (form) text += lines;
    const long window = std::min<long>(kWindow, lines);
    std::printf("RESULT %f %f %lld %lld %lld\n", firstNs / 1000 / double(window),
                lastNs / 1000 / double(window), residentAfter - residentBefore, (long long)text,
                residentAfter);
    return 0;
}

Result run(const QString& kind, long lines) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), kind, QString::number(lines)});
    Result r;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) return r;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 6 && f[0] == "RESULT") {
            r.firstUs = f[1].toDouble();
            r.lastUs = f[2].toDouble();
            r.growth = f[3].toDouble();
            r.text = f[4].toDouble();
            r.resident = f[5].toDouble();
            r.ok = true;
        }
    }
    return r;
}

// AddLog's time per line with the journal and without, the UI thread's alone: the write
// of each line counts, the sync on the journal's own thread does not. The journal adds a
// few microseconds to some thirty, less than one run's noise on a shared machine, so runs
// of each alternate and the least of each counts (noise only ever adds time); at 10^5
// lines three of each, at larger sizes one.
std::pair<double, double> journalCost(long lines, const Result& firstOurs) {
    const auto perLine = [](const Result& r) { return (r.firstUs + r.lastUs) / 2; };
    double with = 1e300, without = perLine(firstOurs);
    const int rounds = lines <= 100000 ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            const Result again = run(QStringLiteral("ours"), lines);
            if (again.ok) without = std::min(without, perLine(again));
        }
        bench::progress(QStringLiteral("log: %1 lines, our view with the journal (%2 of %3)")
                            .arg(lines)
                            .arg(round + 1)
                            .arg(rounds));
        const Result journaled = run(QStringLiteral("journal"), lines);
        if (journaled.ok) with = std::min(with, perLine(journaled));
    }
    return {with, without};
}

QString linesName(long lines) {
    if (lines == 100000) return QStringLiteral("10^5 lines");
    if (lines == 1000000) return QStringLiteral("10^6 lines");
    return QStringLiteral("%L1 lines").arg(lines);
}

void report(long lines) {
    bench::progress(QStringLiteral("log: %1, our view").arg(linesName(lines)));
    const Result ours = run(QStringLiteral("ours"), lines);
    bench::progress(QStringLiteral("log: %1, QPlainTextEdit").arg(linesName(lines)));
    const Result plain = run(QStringLiteral("plain"), lines);
    if (!ours.ok || !plain.ok) {
        std::fprintf(stderr, "log_bench: a measurement at %ld lines failed\n", lines);
        return;
    }
    const QString n = linesName(lines);
    const QString us = QStringLiteral(" us");
    bench::row(QStringLiteral("log view, %1: CPU time per line, last 10k / first 10k").arg(n),
               bench::num(ours.lastUs) + us, QStringLiteral("log view, first 10k"),
               bench::num(ours.firstUs) + us, ours.lastUs / ours.firstUs,
               QStringLiteral("<= 1.10"));
    bench::row(QStringLiteral("QPlainTextEdit, %1: CPU time per line, last 10k / first 10k").arg(n),
               bench::num(plain.lastUs) + us, QStringLiteral("QPlainTextEdit, first 10k"),
               bench::num(plain.firstUs) + us, plain.lastUs / plain.firstUs, QStringLiteral("-"));
    bench::row(QStringLiteral("log view, %1: CPU time per line, last 10k").arg(n),
               bench::num(ours.lastUs) + us, QStringLiteral("QPlainTextEdit, last 10k"),
               bench::num(plain.lastUs) + us, ours.lastUs / plain.lastUs, QStringLiteral("-"));
    const auto [withJournal, without] = journalCost(lines, ours);
    if (withJournal < 1e300)
        bench::row(QStringLiteral("AddLog with the journal, %1: CPU time per line").arg(n),
                   bench::num(withJournal) + us, QStringLiteral("AddLog without the journal"),
                   bench::num(without) + us, withJournal / without, QStringLiteral("<= 1.20"));
    const double perLineText = ours.text / double(lines);
    bench::row(QStringLiteral("log view, %1: resident growth per line").arg(n),
               bench::num(ours.growth / double(lines), 0) + QStringLiteral(" B"),
               QStringLiteral("UTF-8 text per line"),
               bench::num(perLineText, 0) + QStringLiteral(" B"), ours.growth / ours.text,
               QStringLiteral("<= 2"));
    bench::row(QStringLiteral("QPlainTextEdit, %1: resident growth per line").arg(n),
               bench::num(plain.growth / double(lines), 0) + QStringLiteral(" B"),
               QStringLiteral("UTF-8 text per line"),
               bench::num(plain.text / double(lines), 0) + QStringLiteral(" B"),
               plain.growth / plain.text, QStringLiteral("-"));
    bench::row(QStringLiteral("log view, %1: resident growth").arg(n),
               bench::num(ours.growth / 1e6, 1) + QStringLiteral(" MB"),
               QStringLiteral("QPlainTextEdit, same lines"),
               bench::num(plain.growth / 1e6, 1) + QStringLiteral(" MB"),
               ours.growth / plain.growth, QStringLiteral("-"));
}

void reportWeek() {
    const long lines = 7L * 24 * 3600;
    bench::progress(QStringLiteral("log: a week at 1 Hz, our view"));
    const Result ours = run(QStringLiteral("ours"), lines);
    bench::progress(QStringLiteral("log: a week at 1 Hz, QPlainTextEdit"));
    const Result plain = run(QStringLiteral("plain"), lines);
    if (!ours.ok || !plain.ok) return;
    bench::row(QStringLiteral("program with a week at 1 Hz (604,800 lines): resident"),
               bench::num(ours.resident / 1e6, 0) + QStringLiteral(" MB"),
               QStringLiteral("QPlainTextEdit alone, same lines"),
               bench::num(plain.resident / 1e6, 0) + QStringLiteral(" MB"),
               ours.resident / plain.resident, QStringLiteral("< 300 MB"));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return measure(QString::fromLatin1(argv[2]), std::atol(argv[3]));
    }
    QCoreApplication app(argc, argv);
    // An empty port directory of our own for the children: no other board is listed.
    testsupport::PrivateRuntimeDir runtime;
    // The journal's folder too: never the user's own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    report(100000);
    if (bench::hasArg(argc, argv, "--full")) {
        report(1000000);
        reportWeek();
    }
    return 0;
}
