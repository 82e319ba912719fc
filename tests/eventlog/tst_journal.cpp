// The journal's folder stays under its limit: old runs go, oldest first, while the
// current run's file and anything not named as a run stay.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "eventlog/journal.h"

class JournalTest : public QObject {
    Q_OBJECT
  private slots:
    void oldRunsGoOldestFirst_data();
    void oldRunsGoOldestFirst();
};

void JournalTest::oldRunsGoOldestFirst_data() {
    QTest::addColumn<QList<int>>("oldRuns");  // their sizes, oldest first
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("currentBytes");  // written by this run
    QTest::addColumn<int>("kept");          // old runs left, the newest ones
    QTest::newRow("under the limit") << QList<int>{100, 100, 100} << qint64(1000) << 100 << 3;
    QTest::newRow("over at the start") << QList<int>{400, 400, 400} << qint64(1000) << 0 << 2;
    QTest::newRow("over as the run grows") << QList<int>{300, 300} << qint64(1000) << 600 << 1;
    QTest::newRow("the run alone is over") << QList<int>{100, 100} << qint64(500) << 800 << 0;
}

void JournalTest::oldRunsGoOldestFirst() {
    QFETCH(QList<int>, oldRuns);
    QFETCH(qint64, limit);
    QFETCH(int, currentBytes);
    QFETCH(int, kept);
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList runs;  // oldest first
    for (int i = 0; i < oldRuns.size(); ++i) {
        // Every other one as a second run started in the same second: "...Z-2.log".
        runs << eventlog::Journal::fileName(now.addDays(i - oldRuns.size()), 1 + i % 2);
        QFile file(dir.filePath(runs.constLast()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(oldRuns[i], 'x'));
    }
    // The user's files, each larger than the limit, some named almost as runs.
    const QStringList users{"notes.txt",
                            "2026-12-01T21-30-05Z.log.bak",
                            "2026-12-01T21-30-05.log",
                            "2026-12-01T21-30-05Z-.log",
                            "2026-12-01 21-30-05Z.log",
                            "2026-12-01T21-30-05Z-x.log"};
    for (const QString& name : users) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(limit) + 1, 'n'));
    }

    eventlog::Journal journal(dir.path(), limit);
    QVERIFY2(journal.isOpen(), qPrintable(journal.error()));
    for (int i = 0; i < currentBytes / 100; ++i) journal.append(QString(99, QLatin1Char('c')));

    const QStringList newest = runs.mid(runs.size() - kept);
    const auto oldRunsLeft = [&] {
        QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        left.removeAll(QFileInfo(journal.filePath()).fileName());
        for (const QString& name : users) left.removeAll(name);
        return left;
    };
    QTRY_COMPARE(oldRunsLeft(), newest);
    QVERIFY(QFileInfo::exists(journal.filePath()));
    QCOMPARE(QFileInfo(journal.filePath()).size(), currentBytes);
    for (const QString& name : users) QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
}

QTEST_GUILESS_MAIN(JournalTest)
#include "tst_journal.moc"
