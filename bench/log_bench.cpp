// The event log over a long run: time per line at the start and at the end, and the
// resident memory the lines cost, for our log view in the real main window and for a
// plain QPlainTextEdit as the log was before. Each measurement runs in a process of its
// own, so that one's memory never counts in another's.
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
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
#include "eventlog/journal.h"
#include "gui/fonts.h"
#include "gui/logview/log_view.h"
#include "gui/main_form.h"
#include "support/test_support.h"
#include "support/window_parts.h"

namespace {

constexpr int kWindow = 10000;   // lines timed at the start and at the end
constexpr int kPaintEvery = 64;  // lines between two turns of the event loop
const QString kStatus = QStringLiteral(
    "Optocoupler[1]Open,Optocoupler[2]Close,Optocoupler[3]Open,Optocoupler[4]Close,"
    "Optocoupler[5]Close,Optocoupler[6]Close,Optocoupler[7]Close,Optocoupler[8]Close,");

const char kHelp[] =
    "Usage: log_bench [--full] [--month-only]\n"
    "Prints, as ROW lines, the event log's time per line (first and last 10,000 lines) and\n"
    "resident memory per line, for our log view and for a plain QPlainTextEdit, at 10^5\n"
    "lines; with --full also at 10^6 lines and for a week of lines at one a second. Our view\n"
    "is measured also with the event log's journal on (written to a temporary folder),\n"
    "the least of three alternating runs of each.\n"
    "Time is the processor time of the thread, a turn of the event loop (layout and paint)\n"
    "included every 64 lines; the view shows the end throughout.\n"
    "Then a long run of the automatic reading's status line through AddLog, with the journal\n"
    "and without: the program's resident growth against the text, the time per line of the\n"
    "last 100,000 lines against the first, jumping to the first line and painting it at the\n"
    "end against the same at 10,000 lines, and Save As against copying the journal file.\n"
    "300,000 lines by default; with --full a month at one a second, 2,592,000 lines (about\n"
    "470 MB of text, some ten minutes a run on a shared machine). --month-only runs it alone.\n";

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
        if (kind == QLatin1String("journal"))
            form->startJournal(eventlog::Journal::defaultFolder());
        form->show();
        TForm1* f = form.get();
        add = [f] { f->AddLog(kStatus); };
        textBytes = [f] {
            return guitest::find<logview::LogView>(*f, "RichEditDebug")->lines().bytes();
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
    if (form) showingEnd = guitest::find<logview::LogView>(*form, "RichEditDebug")->isShowingEnd();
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

struct MonthResult {
    double firstUs = 0, lastUs = 0;          // processor time per line, first and last window
    double growth = 0, text = 0;             // resident growth and the text as a file, bytes
    double jumpEarlyUs = 0, jumpLateUs = 0;  // to the first line and painted, at 10k and at the end
    double saveMs = 0, copyMs = 0;           // Save As, and copying the journal file
    bool ok = false;
};

// The thread's processor time of jumping to the first line and painting the view there;
// the view goes back to the end afterwards.
double jumpToFirstLineUs(logview::LogView* log) {
    QScrollBar* bar = log->verticalScrollBar();
    const double start = threadCpuNs();
    bar->setValue(0);
    log->viewport()->repaint();
    const double ns = threadCpuNs() - start;
    if (log->firstVisibleLine() != 0) std::fprintf(stderr, "  warning: the jump missed\n");
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    return ns / 1000;
}

// A plain copy, as a file manager makes it: the floor for writing the same bytes.
double copyFileMs(const QString& from, const QString& to) {
    QElapsedTimer clock;
    clock.start();
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return -1;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        out.write(buffer.constData(), n);
    out.close();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs in the child: `lines` status lines through AddLog, the journal on or off.
int measureMonth(bool withJournal, long lines) {
    // A folder of this run's own: the journal copied below is this run's file.
    QTemporaryDir state;
    TForm1 form;
    const QString folder = state.filePath(QStringLiteral("journal"));
    if (withJournal) form.startJournal(folder);
    form.show();
    auto* log = guitest::find<logview::LogView>(form, "RichEditDebug");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const qint64 bytesBefore = log->lines().bytes();
    const long long residentBefore = bench::residentBytes();
    const long window = std::min<long>(100000, lines / 4);
    constexpr long kEarly = 10000;
    double firstNs = 0, lastNs = 0, jumpEarly = 0;
    for (long i = 0; i < lines; i += kPaintEvery) {
        const long batch = std::min<long>(kPaintEvery, lines - i);
        const double start = threadCpuNs();
        for (long j = 0; j < batch; ++j) form.AddLog(kStatus);
        QCoreApplication::processEvents();
        const double ns = threadCpuNs() - start;
        if (i < window) firstNs += ns;
        if (i >= lines - window) lastNs += ns;
        if (i + batch >= kEarly && i < kEarly) jumpEarly = jumpToFirstLineUs(log);
        if ((i / kPaintEvery) % 4000 == 0)
            std::fprintf(stderr, "\r  %s: %ld / %ld lines", withJournal ? "journal" : "memory", i,
                         lines);
    }
    std::fprintf(stderr, "\r  %s: %ld / %ld lines\n", withJournal ? "journal" : "memory", lines,
                 lines);
    const long long residentAfter = bench::residentBytes();
    const double jumpLate = jumpToFirstLineUs(log);
    // Save As of everything, against a copy of the journal (or, without one, of the saved
    // file itself: the same bytes), the files in the page cache. Each starts with nothing
    // else waiting for the disk, as a sync may have to write out whatever is pending; the
    // least of three, in alternating order.
    QTemporaryDir out;
    const QString saved = out.filePath(QStringLiteral("saved.txt"));
    const QString copied = out.filePath(QStringLiteral("copy.txt"));
    double saveMs = 1e300, copyMs = 1e300;
    const auto save = [&] {
        ::sync();
        QElapsedTimer clock;
        clock.start();
        const bool ok = log->saveTo(saved);
        saveMs = std::min(saveMs, double(clock.nsecsElapsed()) / 1e6);
        return ok;
    };
    const auto copy = [&] {
        const QString source =
            withJournal ? QDir(folder).filePath(QDir(folder).entryList({"*.log"}).constFirst())
                        : saved;
        QFile::remove(copied);
        ::sync();
        copyMs = std::min(copyMs, copyFileMs(source, copied));
    };
    if (!save()) return 1;
    for (int round = 0; round < 3; ++round) {
        if (round % 2) {
            if (!save()) return 1;
            copy();
        } else {
            copy();
            if (!save()) return 1;
        }
    }
    const double text = double(log->lines().bytes() - bytesBefore) + double(lines);
    std::printf("MONTH %f %f %lld %f %f %f %f %f\n", firstNs / 1000 / double(window),
                lastNs / 1000 / double(window), residentAfter - residentBefore, text, jumpEarly,
                jumpLate, saveMs, copyMs);
    return 0;
}

MonthResult runMonth(bool withJournal, long lines) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"),
                 withJournal ? QStringLiteral("month-journal") : QStringLiteral("month-memory"),
                 QString::number(lines)});
    MonthResult r;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) return r;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 9 || f[0] != "MONTH") continue;
        r = {f[1].toDouble(), f[2].toDouble(), f[3].toDouble(),
             f[4].toDouble(), f[5].toDouble(), f[6].toDouble(),
             f[7].toDouble(), f[8].toDouble(), true};
    }
    return r;
}

void reportMonth(long lines) {
    const QString n = lines == 30L * 24 * 3600
                          ? QStringLiteral("a month at 1 Hz (%L1 lines)").arg(lines)
                          : QStringLiteral("%L1 lines").arg(lines);
    for (const bool withJournal : {true, false}) {
        const QString how = withJournal ? QStringLiteral("journal") : QStringLiteral("no journal");
        bench::progress(QStringLiteral("log: %1, %2").arg(n, how));
        const MonthResult r = runMonth(withJournal, lines);
        if (!r.ok) {
            std::fprintf(stderr, "log_bench: the run of %ld lines (%s) failed\n", lines,
                         qPrintable(how));
            continue;
        }
        const QString where = QStringLiteral("program, %1, %2").arg(n, how);
        bench::row(where + QStringLiteral(": resident growth"),
                   bench::num(r.growth / 1e6, 1) + QStringLiteral(" MB"),
                   QStringLiteral("the lines' text"),
                   bench::num(r.text / 1e6, 0) + QStringLiteral(" MB"), r.growth / r.text,
                   QStringLiteral("<= 0.10"));
        bench::row(where + QStringLiteral(": CPU time per line, last 100k / first 100k"),
                   bench::num(r.lastUs) + QStringLiteral(" us"), QStringLiteral("first 100k"),
                   bench::num(r.firstUs) + QStringLiteral(" us"), r.lastUs / r.firstUs,
                   QStringLiteral("<= 1.10"));
        bench::row(where + QStringLiteral(": jump to the first line and paint, CPU"),
                   bench::num(r.jumpLateUs, 0) + QStringLiteral(" us"),
                   QStringLiteral("the same at 10,000 lines"),
                   bench::num(r.jumpEarlyUs, 0) + QStringLiteral(" us"),
                   r.jumpLateUs / r.jumpEarlyUs, QStringLiteral("<= 2"));
        bench::row(where + QStringLiteral(": Save As of every line"),
                   bench::num(r.saveMs / 1000, 2) + QStringLiteral(" s"),
                   withJournal ? QStringLiteral("copying the journal file, synced as Save As is")
                               : QStringLiteral("copying the saved file, synced as Save As is"),
                   bench::num(r.copyMs / 1000, 2) + QStringLiteral(" s"), r.saveMs / r.copyMs,
                   QStringLiteral("<= 3"));
    }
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
        const QString kind = QString::fromLatin1(argv[2]);
        if (kind.startsWith(QLatin1String("month-")))
            return measureMonth(kind == QLatin1String("month-journal"), std::atol(argv[3]));
        return measure(kind, std::atol(argv[3]));
    }
    QCoreApplication app(argc, argv);
    // An empty port directory of our own for the children: no other board is listed.
    testsupport::PrivateRuntimeDir runtime;
    // The journal's folder too: never the user's own.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const bool full = bench::hasArg(argc, argv, "--full");
    if (bench::hasArg(argc, argv, "--month-only")) {
        reportMonth(full ? 30L * 24 * 3600 : 300000);
        return 0;
    }
    report(100000);
    if (full) {
        report(1000000);
        reportWeek();
    }
    reportMonth(full ? 30L * 24 * 3600 : 300000);
    return 0;
}
