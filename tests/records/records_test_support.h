// What the records' suites share: fabricated runs, the programs run as processes, reading
// a database back, and opening a page in a headless Chromium.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "records/database.h"
#include "records/record.h"
#include "records/recorder.h"
#include "records/target.h"
#include "support/run_program.h"

namespace recordstest {

// A run as a check would hand it over: `failing` steps failed, the others passed, with
// round trips and, for the timed switches, a return time.
inline records::RunRecord fabricatedRun(const QString& serial, const QString& station,
                                        records::Outcome outcome, const QDateTime& started,
                                        const QStringList& failing = {}, double medianMs = 0.3) {
    records::RunRecord r;
    r.uuid = records::newRunId();
    r.session = r.uuid;
    r.serial = serial;
    r.station = station;
    r.operatorName = QStringLiteral("op");
    r.version = QStringLiteral("test");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.startedUtc = started;
    r.endedUtc = started.addSecs(4);
    r.outcome = outcome;
    QStringList names{"board answers", "address register"};
    for (int n = 1; n <= 8; ++n) names << QStringLiteral("relay %1 alone").arg(n);
    names << "all relays";
    for (int n = 1; n <= 8; ++n) names << QStringLiteral("timed switch %1").arg(n);
    names << "inputs";
    for (int i = 0; i < names.size(); ++i) {
        records::StepRecord s;
        s.name = names[i];
        const bool failed = failing.contains(s.name);
        s.outcome = failed ? records::StepOutcome::Failed : records::StepOutcome::Passed;
        s.detail = failed ? "went wrong" : "fine";
        s.ms = 1 + i;
        // The board's first answer is the slowest: it wakes the line.
        s.roundTrips = records::RoundTrips::of({medianMs * (i == 0 ? 10 : 1), medianMs * 2});
        if (s.name.startsWith("timed switch"))
            s.measurements.push_back({"return time", 0.5, "s", 0.5, 0.4, 0.6});
        r.steps.push_back(s);
    }
    return r;
}

using testsupport::Finished;
using testsupport::run;

inline records::Target target(const QString& text) { return *records::parseTarget(text).target; }

// One figure read from the records, or -1 when they cannot be read.
inline long long scalar(const records::Target& t, const QString& sql) {
    QString error;
    auto db = records::Database::open(t, records::Database::Mode::ReadExisting, &error);
    if (!db) {
        qWarning("%s", qPrintable(error));
        return -1;
    }
    QSqlQuery q(db->connection());
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toLongLong();
}

inline QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// PostgreSQL refuses root, and root writes into read-only folders: as root, such a program
// is started as nobody.
inline bool runningAsRoot() { return geteuid() == 0; }

// What a page did in a headless Chromium: its document after the scripts ran, what its
// console said, and a screenshot.
struct PageRun {
    bool ran = false;
    QString why;  // when it did not run
    QString dom;
    QStringList console;
};

inline PageRun openInChromium(const QString& page, const QString& screenshot) {
    PageRun result;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        result.why = QStringLiteral("chromium is not installed (scripts/setup.sh installs it)");
        return result;
    }
    QTemporaryDir profile;
    // The machine's network is closed, and as root Chromium needs its sandbox off.
    const QStringList common{"--headless",
                             "--no-sandbox",
                             "--disable-gpu",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--hide-scrollbars",
                             "--enable-logging=stderr",
                             "--v=0",
                             "--user-data-dir=" + profile.path()};
    const QString url = QUrl::fromLocalFile(page).toString();
    const Finished dom = run(chromium, common + QStringList{"--dump-dom", url});
    const Finished shot = run(chromium, common + QStringList{"--window-size=1280,1900",
                                                             "--screenshot=" + screenshot, url});
    if (dom.exitCode != 0 || shot.exitCode != 0) {
        result.why = QStringLiteral("chromium failed: %1").arg(dom.err.right(2000));
        return result;
    }
    result.ran = true;
    result.dom = dom.out;
    static const QRegularExpression consoleLine(QStringLiteral(":CONSOLE[^\\]]*\\] (.*)"));
    for (const QString& err : {dom.err, shot.err})
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (const auto m = consoleLine.match(line); m.hasMatch())
                result.console << m.captured(1);
    return result;
}

// How many charts the page says it drew.
inline int chartsDrawn(const QString& dom) {
    const auto m =
        QRegularExpression(QStringLiteral("<html[^>]* data-charts=\"(\\d+)\"")).match(dom);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace recordstest
