/*
 * Appends lines of text as UTF-8 to a list of chunks and finds them again by index or by character
 * offset. Each record holds a line's chunk, byte offset and UTF-16 start. Lengths are worked out
 * from the next record or, for the last line, from the chunk's used count and endLength_, which
 * holds only while lines are added at the end and left unchanged.
 */
#include "gui/kit/line_store.h"

#include <algorithm>
#include <cstring>

namespace kit {

void LineStore::append(QStringView line) {
    const QByteArray utf8 = line.toUtf8();
    const auto n = std::size_t(utf8.size());
    // A line is never split: a tail too short for it stays unused, and a line longer than
    // chunkBytes_ gets a chunk of its own size.
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < n) {
        Chunk chunk;
        chunk.capacity = std::max(chunkBytes_, n);
        chunk.data.reset(new char[chunk.capacity]);
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    if (n) std::memcpy(chunk.data.get() + chunk.used, utf8.constData(), n);
    // Needs endLength_ of the previous line, so it comes before the update below: "ab" then "cde"
    // start at 0 and 3.
    const qint64 start = lines_.empty() ? 0 : lines_.back().start + endLength_ + 1;
    lines_.push_back(Line{std::uint32_t(chunks_.size() - 1), std::uint32_t(chunk.used), start});
    chunk.used += n;
    endLength_ = line.size();
    bytes_ += qint64(n);
}

std::size_t LineStore::byteLength(std::size_t index) const {
    const Line& l = lines_[index];
    // A line ends where the next one starts, unless the next opened a fresh chunk.
    if (index + 1 < lines_.size() && lines_[index + 1].chunk == l.chunk)
        return lines_[index + 1].offset - l.offset;
    return chunks_[l.chunk].used - l.offset;
}

QByteArrayView LineStore::utf8(qsizetype index) const {
    const Line& l = lines_[std::size_t(index)];
    return QByteArrayView(chunks_[l.chunk].data.get() + l.offset,
                          qsizetype(byteLength(std::size_t(index))));
}

QString LineStore::line(qsizetype index) const { return QString::fromUtf8(utf8(index)); }

qint64 LineStore::lineLength(qsizetype index) const {
    const auto i = std::size_t(index);
    return i + 1 < lines_.size() ? lines_[i + 1].start - lines_[i].start - 1 : endLength_;
}

qint64 LineStore::characterCount() const {
    return lines_.empty() ? 0 : lines_.back().start + endLength_;
}

qsizetype LineStore::lineAt(qint64 offset) const {
    if (lines_.empty()) return 0;
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](qint64 o, const Line& l) { return o < l.start; });
    return std::max<qsizetype>(0, qsizetype(after - lines_.begin()) - 1);
}

}  // namespace kit
