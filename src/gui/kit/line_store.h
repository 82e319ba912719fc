// The event log's lines, append-only. A month of lines must cost little more than their
// text, so they are kept as UTF-8 in large chunks with one small record each. QtCore only:
// no widget is needed to keep or count them.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

// Offsets count UTF-16 units of the whole text, one for each line break, as
// QPlainTextEdit::toPlainText() would.
class LineStore {
  public:
    // Large enough that allocation is rare, small enough that the unused tail of the last
    // chunk is never resident: the system maps blocks this big lazily.
    static constexpr std::size_t kDefaultChunkBytes = std::size_t(1) << 20;

    explicit LineStore(std::size_t chunkBytes = kDefaultChunkBytes) : chunkBytes_(chunkBytes) {}

    void append(QStringView line);
    qsizetype size() const { return qsizetype(lines_.size()); }
    QString line(qsizetype index) const;
    QByteArrayView utf8(qsizetype index) const;
    qint64 lineStart(qsizetype index) const { return lines_[size_t(index)].start; }
    qint64 lineLength(qsizetype index) const;
    qint64 characterCount() const;  // line breaks between lines included
    qsizetype lineAt(qint64 offset) const;
    qint64 bytes() const { return bytes_; }

  private:
    struct Line {
        std::uint32_t chunk;
        std::uint32_t offset;  // in the chunk
        qint64 start;          // UTF-16 offset in the whole text
    };
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };
    std::size_t byteLength(std::size_t index) const;

    std::size_t chunkBytes_;
    std::vector<Chunk> chunks_;
    std::vector<Line> lines_;
    qint64 endLength_ = 0;  // UTF-16 length of the last line
    qint64 bytes_ = 0;
};

}  // namespace kit
