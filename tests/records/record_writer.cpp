// record_writer --db TARGET --runs N --station S [--serial-prefix P] [--pause]
// Writes N fabricated runs through the records' writer (spooling what cannot be written),
// as a check would. --pause stops inside the first run's transaction, before its commit,
// says "in transaction" and waits there until it is killed.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "records_test_access.h"
#include "records_test_support.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&args](const char* name, const QString& fallback) {
        const int i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    if (args.contains(QLatin1String("--help"))) {
        std::puts("record_writer --db TARGET --runs N --station S [--serial-prefix P] [--pause]");
        return 0;
    }
    const records::ParsedTarget target = records::parseTarget(value("--db", {}));
    if (!target.target) {
        std::fprintf(stderr, "record_writer: %s\n", qPrintable(target.error));
        return 2;
    }
    records::Recorder recorder(*target.target, [](const QString& line) {
        std::fprintf(stderr, "record_writer: %s\n", qPrintable(line));
    });
    if (args.contains(QLatin1String("--pause")))
        records::TestAccess::setBeforeCommit(recorder, [] {
            std::puts("in transaction");
            std::fflush(stdout);
            // Killed here by the test; should its pipe close instead, leave uncommitted.
            while (std::getchar() != EOF) {
            }
            std::_Exit(3);
        });
    const int runs = value("--runs", QStringLiteral("1")).toInt();
    const QString station = value("--station", QStringLiteral("writer"));
    const QString prefix = value("--serial-prefix", station + QLatin1Char('-'));
    // Like the check, it says where a record went when that was not the database.
    QString told;
    for (int i = 0; i < runs; ++i) {
        const records::Kept kept = recorder.record(
            recordstest::fabricatedRun(prefix + QString::number(i), station,
                                       records::Outcome::Passed, QDateTime::currentDateTimeUtc()));
        if (kept.id == 0 && kept.line != told)
            std::fprintf(stderr, "record_writer: %s\n", qPrintable(told = kept.line));
    }
    std::printf("written %d\n", runs);
    return 0;
}
