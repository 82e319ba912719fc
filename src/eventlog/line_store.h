// The event log's lines, append-only, for a log that runs for a month. The newest lines
// are kept as UTF-8 text; older ones are dropped to where they start, their text read
// back from a file that holds every line as written (the run's journal), or, without such
// a file, kept compressed. QtCore and zstd only: no widget is needed to keep or count them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace eventlog {

// Offsets count UTF-16 units of the whole text, one for each line break, as
// QPlainTextEdit::toPlainText() would.
class LineStore {
    struct Text;  // a block's text and where each of its lines starts in it
    struct Block;

  public:
    // Lines are kept in blocks of about this much text: one block is what a look at an
    // old line reads from the file or decompresses. Never above 64 KiB, so that a line's
    // place in its block fits 16 bits.
    static constexpr std::size_t kBlockBytes = 65536;
    // Text kept as it is, the newest blocks: the lines a person usually looks at.
    static constexpr std::size_t kHotBytes = std::size_t(4) << 20;

    explicit LineStore(std::size_t blockBytes = kBlockBytes, std::size_t hotBytes = kHotBytes);
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // `inFile`: the line was also written whole to the backing file, right after the
    // lines there before it.
    void append(QStringView line, bool inFile = false);
    qsizetype size() const { return qsizetype(starts_.size()); }
    QString line(qsizetype index) const;
    QByteArray utf8(qsizetype index) const;
    qint64 lineStart(qsizetype index) const;
    qint64 lineLength(qsizetype index) const;
    qint64 characterCount() const;  // line breaks between lines included
    qsizetype lineAt(qint64 offset) const;
    // The text between two offsets (clamped to the text), lines joined by '\n'.
    QString text(qint64 from, qint64 to) const;
    qint64 bytes() const { return bytes_; }  // UTF-8 text, line breaks not counted

    // Takes a piece of UTF-8 text; false: no more.
    using Sink = std::function<bool(const char*, qsizetype)>;
    // Hands `sink` the UTF-8 text of every line, each followed by '\n', in order and in
    // pieces of about a megabyte, without gathering it; stops when `sink` returns false.
    bool writeAll(const Sink& sink) const;

    // Every line held now, to be written out on another thread while lines go on being
    // appended here: the old lines' text is shared, not copied, and the file is read
    // through a handle of its own.
    class Snapshot {
      public:
        ~Snapshot();
        // As LineStore::writeAll; lines the file no longer holds come out as U+FFFD.
        bool writeAll(const Sink& sink);
        bool fileMismatched() const { return mismatched_; }
        qint64 bytes() const;  // what writeAll writes

      private:
        friend class LineStore;
        Snapshot();
        bool writeFromFile(std::size_t& block, QByteArray& run, QByteArray& out, const Sink& sink);
        void appendFromMemory(std::size_t block, QByteArray& out) const;
        void appendLost(std::size_t block, QByteArray& out) const;
        std::vector<Block> blocks_;
        std::vector<std::uint16_t> starts_;
        QFile file_;
        bool mismatched_ = false;
    };
    std::unique_ptr<Snapshot> snapshot() const;
    // A snapshot found that the file changed: said once, as reading it here would.
    void fileChanged() const;

    // The file at `path` holds, from its first byte, every line appended so far, each
    // followed by '\n'; lines appended with `inFile` follow there. Old lines are read
    // back from it from now on. False when it cannot be opened for reading.
    bool readBackFrom(const QString& path);
    // The file takes no more lines (its writer stopped) or can no longer be trusted: the
    // lines read from it move back into memory, a few blocks per call of moveBackSome(),
    // which is true while some remain. Until then they are still read from the file.
    void releaseFile();
    bool moveBackSome(int blocks = 16);
    bool readsFile() const { return readState_.file.isOpen(); }

    // Called once, when the file first no longer holds what was written there. The lines
    // it cannot give back are shown as U+FFFD of their length, never as other text.
    void onFileMismatch(std::function<void(const QString&)> report) {
        onMismatch_ = std::move(report);
    }

    // What memory the text takes: text kept as it is and compressed, in bytes.
    qint64 hotBytes() const { return hotBytes_; }
    qint64 packedBytes() const { return packedBytes_; }

  private:
    static bool readRange(QFile& file, qint64 offset, qint64 bytes, QByteArray& out);
    std::size_t blockOf(qsizetype index) const;
    qsizetype blockEnd(std::size_t block) const;  // the line after its last
    std::shared_ptr<const Text> blockText(std::size_t block) const;
    std::shared_ptr<const Text> readFromFile(std::size_t block) const;
    bool readBlockBytes(const Block& b, QByteArray& out) const;
    bool isLost(std::size_t block) const { return readState_.lost.count(block) != 0; }
    void openBlock(bool inFile);
    void coolDown();
    void cool(Block& b);
    // The file no longer holds `block` as written: it is lost, and that is said once.
    void fileMismatch(std::size_t block) const;
    QString lostLine(qsizetype index) const;

    const std::size_t blockBytes_;
    const std::size_t hotLimit_;
    std::vector<Block> blocks_;
    std::vector<std::uint16_t> starts_;  // each line's start in its block, UTF-16 units
    qint64 bytes_ = 0;
    qint64 hotBytes_ = 0, packedBytes_ = 0;
    std::size_t firstHot_ = 0;     // blocks before it have left memory or are compressed
    qint64 fileEnd_ = 0;           // where the file's next line goes
    bool fileTakesLines_ = false;  // lines may still be appended to the file
    bool released_ = false;
    std::size_t moveBackFrom_ = 0;
    std::function<void(const QString&)> onMismatch_;

    // What reading old lines changes, though the lines read stay as they were: the file's
    // position, the blocks read lately, what the file was found to have lost and whether
    // that was said. The reads are const; this is all they change.
    struct ReadState {
        QFile file;
        // Blocks read or decompressed lately: a screen of old lines touches one or two.
        std::vector<std::pair<std::size_t, std::shared_ptr<const Text>>> recent;
        std::set<std::size_t> lost;  // blocks the file no longer holds
        bool mismatchSaid = false;
    };
    mutable ReadState readState_;
};

}  // namespace eventlog
