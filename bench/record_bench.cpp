// What the check's records cost: a check run with its record beside the same run with
// --no-record (the real program against a virtual board, pairs taken in turns), and
// `relay-board-check report` over 100,000 recorded runs beside 10,000.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <vector>

#include "bench_rows.h"
#include "records/database.h"
#include "records/records_test_support.h"
#include "vboard/virtual_board.h"

namespace {

const char kHelp[] =
    "Usage: record_bench [--full]\n"
    "Prints, as ROW lines: the wall time of a check run that writes its record (SQLite)\n"
    "beside the same run with --no-record (median of the ratios of 5 pairs taken in turns;\n"
    "15 with --full), and the time of `relay-board-check report` over 100,000 recorded runs\n"
    "beside 10,000 (medians of 3 reports each). Progress goes to stderr.\n"
    "--reports-only skips the check runs; --keep DIR leaves the two databases in DIR.\n";

// Wall time of one finished program, or a negative number when it failed.
double timed(const QString& program, const QStringList& arguments, int expectedExit) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != expectedExit) {
        bench::progress(QStringLiteral("%1 failed: %2")
                            .arg(program, QString::fromUtf8(child.readAllStandardError())));
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void recordingCost(const QString& check, const QString& folder, int pairs) {
    vboard::VirtualBoard board(vboard::Config{"recbench", 1, 9600});
    std::string error;
    if (!board.start(&error)) {
        bench::progress(QStringLiteral("no virtual board: %1").arg(QString::fromStdString(error)));
        return;
    }
    const QString db = folder + QStringLiteral("/cost.sqlite");
    const QStringList common{"--port", "recbench", "--quiet"};
    // The first run makes the file; the figure is for a station's every-day run.
    timed(check, common + QStringList{"--db", db}, 0);
    std::vector<double> ratios, withRecord, without;
    for (int i = 0; i < pairs; ++i) {
        bench::progress(QStringLiteral("check run pair %1/%2").arg(i + 1).arg(pairs));
        // Each pair in alternating order, so that a drift of the machine's speed does not
        // fall on one side.
        double a = 0, b = 0;
        if (i % 2) {
            b = timed(check, common + QStringList{"--no-record"}, 0);
            a = timed(check, common + QStringList{"--db", db}, 0);
        } else {
            a = timed(check, common + QStringList{"--db", db}, 0);
            b = timed(check, common + QStringList{"--no-record"}, 0);
        }
        if (a < 0 || b < 0) return;
        withRecord.push_back(a);
        without.push_back(b);
        ratios.push_back(a / b);
    }
    const double ratio = bench::median(ratios);
    bench::row(QStringLiteral("check run with its record (SQLite), median of %1").arg(pairs),
               bench::num(bench::median(withRecord) / 1000, 3) + " s",
               QStringLiteral("the same run with --no-record"),
               bench::num(bench::median(without) / 1000, 3) + " s", ratio,
               QStringLiteral("<= 1.02"));
}

// `runs` fabricated runs over a year at four stations, a board in ten failing once.
bool fill(const QString& file, int runs) {
    QString error;
    auto db = records::Database::open(*records::parseTarget(file).target,
                                      records::Database::Mode::Write, &error);
    if (!db) {
        bench::progress(error);
        return false;
    }
    // Bench data only: no waiting for the disk on each batch.
    QSqlQuery(db->connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    const QDateTime start = QDateTime::fromString("2026-01-01T06:00:00Z", Qt::ISODate);
    std::vector<records::RunRecord> batch;
    for (int i = 0; i < runs; ++i) {
        const bool failing = i % 10 == 3;
        const QStringList failed =
            failing ? QStringList{QStringLiteral("timed switch %1").arg(i % 8 + 1)} : QStringList{};
        batch.push_back(recordstest::fabricatedRun(
            QStringLiteral("SN-%1").arg(i - (i % 10 == 4 ? 1 : 0)),
            QStringLiteral("station-%1").arg(i % 4),
            failing ? records::Outcome::Failed : records::Outcome::Passed,
            start.addSecs(qint64(i) * 365 * 86400 / runs), failed, 0.2 + (i % 7) * 0.05));
        if (batch.size() == 1000 || i + 1 == runs) {
            if (!db->writeAll(batch, &error)) {
                bench::progress(error);
                return false;
            }
            batch.clear();
            if ((i + 1) % 10000 == 0)
                bench::progress(QStringLiteral("%1 of %2 runs recorded").arg(i + 1).arg(runs));
        }
    }
    return true;
}

void reportScaling(const QString& check, const QString& folder) {
    const QString small = folder + "/small.sqlite", large = folder + "/large.sqlite";
    if (!fill(small, 10000) || !fill(large, 100000)) return;
    std::vector<double> smallMs, largeMs;
    for (int i = 0; i < 3; ++i) {
        bench::progress(QStringLiteral("reports %1/3").arg(i + 1));
        smallMs.push_back(timed(check, {"report", "--db", small}, 0));
        largeMs.push_back(timed(check, {"report", "--db", large}, 0));
    }
    const double s = bench::median(smallMs), l = bench::median(largeMs);
    if (s <= 0 || l <= 0) return;
    bench::row(QStringLiteral("report over 100,000 recorded runs, median of 3"),
               bench::num(l, 0) + " ms", QStringLiteral("report over 10,000 runs"),
               bench::num(s, 0) + " ms", l / s, QStringLiteral("<= 12"));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (bench::hasArg(argc, argv, "--help") || bench::hasArg(argc, argv, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime, folder;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The check's own default records and spool stay out of the user's data.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
    const QString check = QStringLiteral(CHECK_EXE);
    if (!bench::hasArg(argc, argv, "--reports-only"))
        recordingCost(check, folder.path(), bench::hasArg(argc, argv, "--full") ? 15 : 5);
    const QStringList args = app.arguments();
    const int keep = args.indexOf(QStringLiteral("--keep"));
    reportScaling(check, keep > 0 && keep + 1 < args.size() ? args[keep + 1] : folder.path());
    return 0;
}
