// The event log's line store against the plain text it stands for: the lines joined by
// '\n', as QPlainTextEdit::toPlainText() gives them. Small blocks and a small window of
// text kept as it is put block boundaries between and at lines, and send old lines to
// memory compressed or to a real file, from which they are read back; a file changed
// under the store never shows as other text.
#include <QTemporaryDir>
#include <QTest>

#include "eventlog/line_store.h"

namespace {

enum class Past { InMemory, InFile, FileStopsHalfway };

// A store filled with `lines`; with a file, each line is written there as the journal
// writes it, the first one before the store reads from the file.
struct Filled {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("journal.log"));
    eventlog::LineStore store;
    QString joined;
    QStringList mismatches;

    Filled(std::size_t blockBytes, std::size_t hotBytes, const QStringList& lines, Past past)
        : store(blockBytes, hotBytes) {
        store.onFileMismatch([this](const QString& what) { mismatches << what; });
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) qFatal("no file");
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool written =
                past == Past::InFile || (past == Past::FileStopsHalfway && i < lines.size() / 2);
            if (written) file.write(lines[i].toUtf8() + '\n');
            store.append(lines[i], written);
            if (i == 0 && past != Past::InMemory && !store.readBackFrom(path)) qFatal("no read");
        }
        joined = lines.join(QLatin1Char('\n'));
    }
    QByteArray written() const {
        QByteArray all;
        store.writeAll([&all](const char* data, qsizetype n) {
            all.append(data, n);
            return true;
        });
        return all;
    }
};

// Many short lines, as automatic reading writes them, each a little different.
QStringList readings(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("2026/3/3 14:%1:%2 : Optocoupler[%3]Open,确定")
                     .arg(i / 60)
                     .arg(i % 60)
                     .arg(i % 8 + 1);
    return lines;
}

void addCases() {
    QTest::addColumn<qulonglong>("blockBytes");
    QTest::addColumn<qulonglong>("hotBytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("past");
    const QString wide = QString::fromUtf8("确定 é 🙂");  // 3-byte, 2-byte and 4-byte UTF-8
    const QString longLine(300000, QLatin1Char('x'));
    const qulonglong block = eventlog::LineStore::kBlockBytes, hot = eventlog::LineStore::kHotBytes;
    const struct {
        const char* name;
        qulonglong blockBytes, hotBytes;
        QStringList lines;
    } cases[] = {
        {"one block", block, hot, {"a", "", "bc", wide, "d"}},
        // 8-byte blocks: most lines open a block of their own, some share one.
        {"across block boundaries", 8, hot, {"abc", "defg", "h", "ijklm", "", "nopqrst", "uv"}},
        {"longer than a block", 4, hot, {"ab", "cdefghijkl", "m"}},
        {"empty lines at a full block", 4, hot, {"abcd", "", "", "efgh", ""}},
        {"multi-byte at the boundary", 6, hot, {"abcd", wide, QString::fromUtf8("确"), wide, "z"}},
        {"long lines", block, hot, {longLine, "short", longLine, longLine, longLine, "end"}},
        // Only the newest block stays as it is: every other one has left memory.
        {"old lines out of memory", 512, 0, readings(3000)},
        {"long lines out of memory", 512, 0, {longLine, "short", longLine, wide, "end"}},
    };
    const std::pair<const char*, Past> pasts[] = {{"memory", Past::InMemory},
                                                  {"file", Past::InFile},
                                                  {"file stops halfway", Past::FileStopsHalfway}};
    for (const auto& c : cases)
        for (const auto& [pastName, past] : pasts)
            QTest::addRow("%s, %s", c.name, pastName)
                << c.blockBytes << c.hotBytes << c.lines << int(past);
}

// Each line as appended, or, where the file lost it, replacement characters of its length.
void verifyNoWrongText(const eventlog::LineStore& store, const QStringList& lines, int* lost) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString shown = store.line(i);
        if (shown == lines[i]) continue;
        ++*lost;
        QCOMPARE(shown, QString(lines[i].size(), QChar(QChar::ReplacementCharacter)));
    }
}

}  // namespace

class LineStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void linesReadBackAsAppended_data();
    void linesReadBackAsAppended();
    void offsetsFindTheirLine_data();
    void offsetsFindTheirLine();
    void fileChangedUnderTheStore_data();
    void fileChangedUnderTheStore();
    void snapshotKeepsItsMoment();
    void emptyStore();
};

void LineStoreTest::linesReadBackAsAppended_data() { addCases(); }

void LineStoreTest::linesReadBackAsAppended() {
    QFETCH(qulonglong, blockBytes);
    QFETCH(qulonglong, hotBytes);
    QFETCH(QStringList, lines);
    QFETCH(int, past);
    Filled f(blockBytes, hotBytes, lines, Past(past));
    const auto verifyAll = [&] {
        QCOMPARE(f.store.size(), lines.size());
        QCOMPARE(f.store.characterCount(), f.joined.size());
        qint64 start = 0, bytes = 0;
        // From the end too: reading old lines must not spoil the newer ones.
        for (qsizetype i = lines.size() - 1; i >= 0; i -= 7) QCOMPARE(f.store.line(i), lines[i]);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(f.store.line(i), lines[i]);
            QCOMPARE(f.store.utf8(i), lines[i].toUtf8());
            QCOMPARE(f.store.lineStart(i), start);
            QCOMPARE(f.store.lineLength(i), lines[i].size());
            start += lines[i].size() + 1;
            bytes += lines[i].toUtf8().size();
        }
        QCOMPARE(f.store.bytes(), bytes);
        QCOMPARE(f.written(), f.joined.toUtf8() + '\n');
    };
    verifyAll();
    if (hotBytes == 0) QVERIFY(f.store.hotBytes() < f.store.bytes() / 2);  // most left memory
    if (Past(past) != Past::InMemory) {
        // The file stops: its lines come back into memory, and the file may go.
        QVERIFY(f.store.readsFile());
        f.store.releaseFile();
        while (f.store.moveBackSome(1)) {
        }
        QVERIFY(!f.store.readsFile());
        QVERIFY(QFile::remove(f.path));
        verifyAll();
    }
    QVERIFY(f.mismatches.isEmpty());
}

void LineStoreTest::offsetsFindTheirLine_data() { addCases(); }

void LineStoreTest::offsetsFindTheirLine() {
    QFETCH(qulonglong, blockBytes);
    QFETCH(qulonglong, hotBytes);
    QFETCH(QStringList, lines);
    QFETCH(int, past);
    const Filled f(blockBytes, hotBytes, lines, Past(past));
    // A line owns its characters and the break after it; before the text is line 0,
    // past its end the last line.
    qsizetype expected = 0;
    for (qint64 offset = 0; offset <= f.joined.size(); ++offset) {
        QCOMPARE(f.store.lineAt(offset), expected);
        if (offset < f.joined.size() && f.joined[offset] == QLatin1Char('\n')) ++expected;
    }
    QCOMPARE(f.store.lineAt(-1), 0);
    QCOMPARE(f.store.lineAt(f.joined.size() + 5), lines.size() - 1);
}

void LineStoreTest::fileChangedUnderTheStore_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("linesLost");
    QTest::newRow("cut short") << "cut" << true;
    QTest::newRow("bytes changed, same size") << "changed" << true;
    QTest::newRow("emptied and written again") << "rewritten" << true;
    QTest::newRow("removed after the store let it go") << "released, removed" << false;
    QTest::newRow("changed after the store let it go") << "released, changed" << false;
}

void LineStoreTest::fileChangedUnderTheStore() {
    QFETCH(QString, change);
    QFETCH(bool, linesLost);
    const QStringList lines = readings(4000);
    Filled f(1024, 4096, lines, Past::InFile);
    QVERIFY(f.store.readsFile());
    if (change.startsWith(QLatin1String("released"))) {
        f.store.releaseFile();
        while (f.store.moveBackSome()) {
        }
    }
    QFile file(f.path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (change == "cut" || change == "rewritten") QVERIFY(file.resize(size / 3));
    if (change == "changed" || change == "released, changed") {
        // A digit of a time stamp in the middle: a line of the same length, other text.
        QVERIFY(file.seek(size / 2));
        QByteArray bytes = file.read(200);
        const qsizetype digit = bytes.indexOf(':') + 1;
        bytes[digit] = bytes[digit] == '0' ? '1' : '0';
        QVERIFY(file.seek(size / 2));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    if (change == "rewritten") QCOMPARE(file.write(QByteArray(size, 'x')), size);
    file.close();
    if (change == "released, removed") QVERIFY(QFile::remove(f.path));

    int lost = 0;
    verifyNoWrongText(f.store, lines, &lost);
    QCOMPARE(lost > 0, linesLost);
    QCOMPARE(f.mismatches.size(), linesLost ? 1 : 0);
    if (linesLost) QVERIFY2(f.mismatches[0].contains(f.path), qPrintable(f.mismatches[0]));
    // The newest lines never left memory.
    QCOMPARE(f.store.line(lines.size() - 1), lines.constLast());
    // What the store still has of the file stays when it lets the file go, and a save
    // holds the same text.
    f.store.releaseFile();
    while (f.store.moveBackSome()) {
    }
    int lostAfter = 0;
    verifyNoWrongText(f.store, lines, &lostAfter);
    QCOMPARE(lostAfter, lost);
    QStringList saved = QString::fromUtf8(f.written()).split(QLatin1Char('\n'));
    QCOMPARE(saved.takeLast(), QString());
    QCOMPARE(saved.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) QCOMPARE(saved[i], f.store.line(i));
    QCOMPARE(f.mismatches.size(), linesLost ? 1 : 0);
}

// A save writes what was there when it began, however the store goes on meanwhile: lines
// appended, old ones leaving memory, the file let go and removed.
void LineStoreTest::snapshotKeepsItsMoment() {
    const QStringList lines = readings(3000);
    Filled f(512, 2048, lines.mid(0, 2000), Past::InFile);
    const std::unique_ptr<eventlog::LineStore::Snapshot> snapshot = f.store.snapshot();
    for (const QString& line : lines.mid(2000)) f.store.append(line);
    f.store.releaseFile();
    while (f.store.moveBackSome()) {
    }
#ifndef Q_OS_WIN
    // Windows keeps a file that is still open (the snapshot's) from being removed.
    QVERIFY(QFile::remove(f.path));
#endif
    QByteArray written;
    QVERIFY(snapshot->writeAll([&written](const char* data, qsizetype n) {
        written.append(data, n);
        return true;
    }));
    QVERIFY(!snapshot->fileMismatched());
    QCOMPARE(written, f.joined.toUtf8() + '\n');
    QCOMPARE(snapshot->bytes(), written.size());
    QCOMPARE(f.written(), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

void LineStoreTest::emptyStore() {
    const eventlog::LineStore store;
    QCOMPARE(store.size(), 0);
    QCOMPARE(store.characterCount(), 0);
    QCOMPARE(store.bytes(), 0);
    QCOMPARE(store.lineAt(0), 0);
    QCOMPARE(store.lineAt(12), 0);
    QVERIFY(!store.readsFile());
}

QTEST_APPLESS_MAIN(LineStoreTest)
#include "tst_line_store.moc"
