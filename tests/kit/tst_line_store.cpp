// The event log's line store against the plain text it stands for: the lines joined by
// '\n', as QPlainTextEdit::toPlainText() gives them. Small chunks put the chunk
// boundaries between, at and inside lines, where a line's end is found another way.
#include <QTest>

#include "gui/kit/line_store.h"

namespace {

struct Filled {
    kit::LineStore store;
    QString joined;

    Filled(std::size_t chunkBytes, const QStringList& lines) : store(chunkBytes) {
        for (const QString& line : lines) store.append(line);
        joined = lines.join(QLatin1Char('\n'));
    }
};

}  // namespace

class LineStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void linesReadBackAsAppended_data();
    void linesReadBackAsAppended();
    void offsetsFindTheirLine_data();
    void offsetsFindTheirLine();
    void emptyStore();
};

namespace {

void addCases() {
    QTest::addColumn<qulonglong>("chunkBytes");
    QTest::addColumn<QStringList>("lines");
    const QString wide = QString::fromUtf8("确定 é 🙂");  // 3-byte, 2-byte and 4-byte UTF-8
    const QString longLine(300000, QLatin1Char('x'));
    QTest::newRow("one chunk") << qulonglong(kit::LineStore::kDefaultChunkBytes)
                               << QStringList{"a", "", "bc", wide, "d"};
    // 8-byte chunks: most lines open a chunk of their own, some share one.
    QTest::newRow("across chunk boundaries")
        << qulonglong(8) << QStringList{"abc", "defg", "h", "ijklm", "", "nopqrst", "uv", "w"};
    QTest::newRow("longer than a chunk") << qulonglong(4) << QStringList{"ab", "cdefghijkl", "m"};
    QTest::newRow("empty lines at a full chunk")
        << qulonglong(4) << QStringList{"abcd", "", "", "efgh", ""};
    QTest::newRow("multi-byte at the boundary")
        << qulonglong(6) << QStringList{"abcd", wide, QString::fromUtf8("确"), wide, "z"};
    QTest::newRow("default chunks, long lines")
        << qulonglong(kit::LineStore::kDefaultChunkBytes)
        << QStringList{longLine, "short", longLine, longLine, longLine, "end"};
}

}  // namespace

void LineStoreTest::linesReadBackAsAppended_data() { addCases(); }

void LineStoreTest::linesReadBackAsAppended() {
    QFETCH(qulonglong, chunkBytes);
    QFETCH(QStringList, lines);
    const Filled f(chunkBytes, lines);
    QCOMPARE(f.store.size(), lines.size());
    QCOMPARE(f.store.characterCount(), f.joined.size());
    qint64 start = 0, bytes = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(f.store.line(i), lines[i]);
        QCOMPARE(f.store.utf8(i).toByteArray(), lines[i].toUtf8());
        QCOMPARE(f.store.lineStart(i), start);
        QCOMPARE(f.store.lineLength(i), lines[i].size());
        QCOMPARE(f.joined.mid(start, lines[i].size()), lines[i]);
        start += lines[i].size() + 1;
        bytes += lines[i].toUtf8().size();
    }
    QCOMPARE(f.store.bytes(), bytes);
}

void LineStoreTest::offsetsFindTheirLine_data() { addCases(); }

void LineStoreTest::offsetsFindTheirLine() {
    QFETCH(qulonglong, chunkBytes);
    QFETCH(QStringList, lines);
    const Filled f(chunkBytes, lines);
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

void LineStoreTest::emptyStore() {
    const kit::LineStore store;
    QCOMPARE(store.size(), 0);
    QCOMPARE(store.characterCount(), 0);
    QCOMPARE(store.bytes(), 0);
    QCOMPARE(store.lineAt(0), 0);
    QCOMPARE(store.lineAt(12), 0);
}

QTEST_APPLESS_MAIN(LineStoreTest)
#include "tst_line_store.moc"
