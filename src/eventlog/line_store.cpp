#include "eventlog/line_store.h"

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef RELAY_LOG_ZSTD
#include <zstd.h>
#endif

namespace eventlog {

namespace {

// Recently read blocks kept: a screen, a drag across a few screens, the end.
constexpr std::size_t kRecentBlocks = 8;
// Written out a megabyte at a time, as a plain copy would.
constexpr qint64 kPieceBytes = 1 << 20;
#ifdef RELAY_LOG_ZSTD
// The fastest level: the log's lines repeat so much that higher levels gain little, and
// compressing happens on the window's thread as lines come.
constexpr int kZstdLevel = 1;
#endif

// Cheap, and enough to tell a block's bytes from anything else put in their place: a
// change to any one word always shows. Eight lanes, so that a save reads the file at about
// the speed of a copy.
quint64 checksum(const char* p, std::size_t n) {
    constexpr quint64 kPrime = 0x100000001B3ULL;
    quint64 lane[8];
    for (int k = 0; k < 8; ++k) lane[k] = (0x9E3779B97F4A7C15ULL * quint64(k + 1)) ^ n;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        for (int k = 0; k < 8; ++k) {
            quint64 word;
            std::memcpy(&word, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ word) * kPrime;
        }
    }
    quint64 h = 0;
    for (const quint64 l : lane) h = (h ^ l ^ (l >> 29)) * kPrime;
    for (; i < n; ++i) h = (h ^ quint8(p[i])) * kPrime;
    return h ^ (h >> 32);
}

QByteArray pack(const QByteArray& text) {
#ifdef RELAY_LOG_ZSTD
    struct FreeContext {
        void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
    };
    static thread_local std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
    static thread_local QByteArray scratch;
    scratch.resize(qsizetype(ZSTD_compressBound(std::size_t(text.size()))));
    const std::size_t n =
        ZSTD_compressCCtx(context.get(), scratch.data(), std::size_t(scratch.size()),
                          text.constData(), std::size_t(text.size()), kZstdLevel);
    if (!ZSTD_isError(n) && n < std::size_t(text.size()))
        return QByteArray(scratch.constData(), qsizetype(n));
#endif
    // Built without compression, or it gained nothing: the text as it is, which unpack()
    // knows by its size, as compressed text is always shorter.
    QByteArray copy(text.constData(), text.size());
    return copy;
}

// Writes the `bytes` bytes of text that `packed` holds to `to`; false when it does not.
bool unpackTo(const QByteArray& packed, std::size_t bytes, char* to) {
    if (std::size_t(packed.size()) == bytes) {
        std::memcpy(to, packed.constData(), bytes);
        return true;
    }
#ifdef RELAY_LOG_ZSTD
    const std::size_t n =
        ZSTD_decompress(to, bytes, packed.constData(), std::size_t(packed.size()));
    return !ZSTD_isError(n) && n == bytes;
#else
    return false;
#endif
}

QByteArray unpack(const QByteArray& packed, std::size_t bytes) {
    if (std::size_t(packed.size()) == bytes) return packed;
    QByteArray text(qsizetype(bytes), Qt::Uninitialized);
    return unpackTo(packed, bytes, text.data()) ? text : QByteArray();
}

}  // namespace

struct LineStore::Text {
    QByteArray bytes;                   // each line followed by '\n'
    std::vector<std::uint32_t> starts;  // where each line starts in bytes

    // Splits `text` into `lines` lines; false when it does not hold that many.
    bool split(qsizetype lines) {
        starts.clear();
        starts.reserve(std::size_t(lines));
        const char* data = bytes.constData();
        const char* end = data + bytes.size();
        for (const char* p = data; p < end;) {
            starts.push_back(std::uint32_t(p - data));
            const void* nl = std::memchr(p, '\n', std::size_t(end - p));
            if (!nl) return false;
            p = static_cast<const char*>(nl) + 1;
        }
        return qsizetype(starts.size()) == lines;
    }
};

struct LineStore::Block {
    // Lost: the file no longer holds it. The store keeps that in its read state (reading
    // finds it out); a snapshot takes it over into its blocks.
    enum class State : std::uint8_t { Hot, InFile, Packed, Lost };
    qsizetype firstLine = 0;
    qint64 start = 0;        // UTF-16 offset of its first line in the whole text
    qint64 units = 0;        // its UTF-16 length, a line break after each line
    qint64 fileOffset = -1;  // where its text starts in the file; -1: not there
    std::uint32_t bytes = 0;
    quint64 sum = 0;  // checksum of its text, taken when it leaves memory
    State state = State::Hot;
    std::shared_ptr<Text> hot;
    QByteArray packed;
};

LineStore::LineStore(std::size_t blockBytes, std::size_t hotBytes)
    : blockBytes_(std::clamp<std::size_t>(blockBytes, 1, kBlockBytes)), hotLimit_(hotBytes) {}

LineStore::~LineStore() = default;

void LineStore::openBlock(bool inFile) {
    Block b;
    b.firstLine = size();
    if (!blocks_.empty()) b.start = blocks_.back().start + blocks_.back().units;
    b.fileOffset = inFile ? fileEnd_ : -1;
    b.hot = std::make_shared<Text>();
    b.hot->bytes.reserve(qsizetype(blockBytes_));
    blocks_.push_back(std::move(b));
}

void LineStore::append(QStringView line, bool inFile) {
    const QByteArray utf8 = line.toUtf8();
    const auto n = std::uint32_t(utf8.size()) + 1;
    // A line missing from the file leaves every later one's place there unknown.
    if (!inFile) fileTakesLines_ = false;
    const bool backed = inFile && fileTakesLines_;
    if (blocks_.empty() || (blocks_.back().fileOffset >= 0) != backed ||
        (blocks_.back().bytes > 0 && blocks_.back().bytes + n > blockBytes_))
        openBlock(backed);
    Block& b = blocks_.back();
    Text& t = *b.hot;
    t.starts.push_back(std::uint32_t(t.bytes.size()));
    t.bytes += utf8;
    t.bytes += '\n';
    starts_.push_back(std::uint16_t(b.units));
    b.units += line.size() + 1;
    b.bytes += n;
    bytes_ += utf8.size();
    hotBytes_ += n;
    if (backed) fileEnd_ += n;
    if (std::size_t(hotBytes_) > hotLimit_) coolDown();
}

void LineStore::coolDown() {
    while (std::size_t(hotBytes_) > hotLimit_ && firstHot_ + 1 < blocks_.size())
        cool(blocks_[firstHot_++]);
}

void LineStore::cool(Block& b) {
    b.sum = checksum(b.hot->bytes.constData(), b.bytes);
    if (b.fileOffset >= 0 && readState_.file.isOpen()) {
        b.state = Block::State::InFile;
    } else {
        b.packed = pack(b.hot->bytes);
        packedBytes_ += b.packed.size();
        b.state = Block::State::Packed;
    }
    hotBytes_ -= b.bytes;
    b.hot.reset();
}

qsizetype LineStore::blockEnd(std::size_t block) const {
    return block + 1 < blocks_.size() ? blocks_[block + 1].firstLine : size();
}

std::size_t LineStore::blockOf(qsizetype index) const {
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), index,
                         [](qsizetype i, const Block& b) { return i < b.firstLine; });
    return std::size_t(std::max<std::ptrdiff_t>(0, (after - blocks_.begin()) - 1));
}

bool LineStore::readRange(QFile& file, qint64 offset, qint64 bytes, QByteArray& out) {
    out.resize(qsizetype(bytes));
    if (!file.isOpen() || !file.seek(offset)) return false;
    for (qint64 done = 0; done < bytes;) {
        const qint64 n = file.read(out.data() + done, bytes - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool LineStore::readBlockBytes(const Block& b, QByteArray& out) const {
    return readRange(readState_.file, b.fileOffset, b.bytes, out) &&
           checksum(out.constData(), b.bytes) == b.sum;
}

std::shared_ptr<const LineStore::Text> LineStore::readFromFile(std::size_t block) const {
    const Block& b = blocks_[block];
    auto t = std::make_shared<Text>();
    if (!readBlockBytes(b, t->bytes) || !t->split(blockEnd(block) - b.firstLine)) {
        fileMismatch(block);
        return nullptr;
    }
    return t;
}

void LineStore::fileMismatch(std::size_t block) const {
    readState_.lost.insert(block);
    fileChanged();
}

std::shared_ptr<const LineStore::Text> LineStore::blockText(std::size_t block) const {
    const Block& b = blocks_[block];
    if (b.state == Block::State::Hot) return b.hot;
    if (isLost(block)) return nullptr;
    auto& recent = readState_.recent;
    for (std::size_t i = 0; i < recent.size(); ++i) {
        if (recent[i].first != block) continue;
        std::rotate(recent.begin(), recent.begin() + std::ptrdiff_t(i),
                    recent.begin() + std::ptrdiff_t(i) + 1);
        return recent.front().second;
    }
    std::shared_ptr<const Text> found;
    if (b.state == Block::State::InFile) {
        found = readFromFile(block);
    } else {
        auto t = std::make_shared<Text>();
        t->bytes = unpack(b.packed, b.bytes);
        if (t->split(blockEnd(block) - b.firstLine)) found = std::move(t);
    }
    if (!found) return nullptr;
    recent.insert(recent.begin(), {block, found});
    if (recent.size() > kRecentBlocks) recent.pop_back();
    return found;
}

QString LineStore::lostLine(qsizetype index) const {
    return QString(qsizetype(lineLength(index)), QChar(QChar::ReplacementCharacter));
}

QByteArray LineStore::utf8(qsizetype index) const {
    const std::size_t block = blockOf(index);
    const std::shared_ptr<const Text> t = blockText(block);
    if (!t) return lostLine(index).toUtf8();
    const auto local = std::size_t(index - blocks_[block].firstLine);
    const std::uint32_t from = t->starts[local];
    const std::uint32_t to =
        local + 1 < t->starts.size() ? t->starts[local + 1] : std::uint32_t(t->bytes.size());
    return QByteArray(t->bytes.constData() + from, qsizetype(to - from - 1));
}

QString LineStore::line(qsizetype index) const { return QString::fromUtf8(utf8(index)); }

qint64 LineStore::lineStart(qsizetype index) const {
    return blocks_[blockOf(index)].start + starts_[std::size_t(index)];
}

qint64 LineStore::lineLength(qsizetype index) const {
    const std::size_t block = blockOf(index);
    const auto i = std::size_t(index);
    const qint64 next = index + 1 < blockEnd(block) ? starts_[i + 1] : blocks_[block].units;
    return next - starts_[i] - 1;
}

qint64 LineStore::characterCount() const {
    return blocks_.empty() ? 0 : blocks_.back().start + blocks_.back().units - 1;
}

qsizetype LineStore::lineAt(qint64 offset) const {
    if (blocks_.empty()) return 0;
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                                        [](qint64 o, const Block& b) { return o < b.start; });
    const Block& b = after == blocks_.begin() ? blocks_.front() : *(after - 1);
    const qsizetype end = after == blocks_.end() ? size() : after->firstLine;
    const qint64 local = offset - b.start;
    const auto first = starts_.begin() + b.firstLine;
    const auto found = std::upper_bound(first, starts_.begin() + end, local,
                                        [](qint64 o, std::uint16_t s) { return o < s; });
    return std::max<qsizetype>(b.firstLine, qsizetype(found - starts_.begin()) - 1);
}

QString LineStore::text(qint64 from, qint64 to) const {
    const qint64 total = characterCount();
    from = std::clamp<qint64>(from, 0, total);
    to = std::clamp<qint64>(to, 0, total);
    if (from >= to) return {};
    QString out;
    out.reserve(qsizetype(to - from));
    const qsizetype first = lineAt(from);
    const qsizetype last = lineAt(to);
    for (qsizetype i = first; i <= last; ++i) {
        const qint64 start = lineStart(i);
        const QString whole = line(i);
        const qint64 a = std::max(from, start) - start;
        const qint64 b = std::min(to, start + whole.size()) - start;
        if (b > a) out += QStringView(whole).mid(qsizetype(a), qsizetype(b - a));
        if (i < last) out += QLatin1Char('\n');
    }
    return out;
}

LineStore::Snapshot::Snapshot() = default;
LineStore::Snapshot::~Snapshot() = default;

std::unique_ptr<LineStore::Snapshot> LineStore::snapshot() const {
    std::unique_ptr<Snapshot> s(new Snapshot);
    s->blocks_ = blocks_;
    // The newest block still grows here: the snapshot takes its text as it is now.
    if (!s->blocks_.empty() && s->blocks_.back().hot)
        s->blocks_.back().hot = std::make_shared<Text>(*s->blocks_.back().hot);
    for (const std::size_t lost : readState_.lost) s->blocks_[lost].state = Block::State::Lost;
    s->starts_ = starts_;
    const QFile& file = readState_.file;
    if (file.isOpen()) {
        // A handle of its own, on the same file even if it was removed meanwhile.
#ifdef Q_OS_WIN
        const int fd = _dup(file.handle());
#else
        const int fd = ::dup(file.handle());
#endif
        if (fd >= 0) s->file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    return s;
}

qint64 LineStore::Snapshot::bytes() const {
    qint64 n = 0;
    for (const Block& b : blocks_) n += b.bytes;
    return n;
}

void LineStore::Snapshot::appendLost(std::size_t block, QByteArray& out) const {
    const Block& b = blocks_[block];
    const qsizetype end =
        block + 1 < blocks_.size() ? blocks_[block + 1].firstLine : qsizetype(starts_.size());
    for (qsizetype l = b.firstLine; l < end; ++l) {
        const qint64 next = l + 1 < end ? starts_[std::size_t(l + 1)] : b.units;
        const QString lost(qsizetype(next - starts_[std::size_t(l)] - 1),
                           QChar(QChar::ReplacementCharacter));
        out += lost.toUtf8() + '\n';
    }
}

// Blocks from `block` on that the file holds: those that follow each other there are read
// at once and, when each is whole, handed on as read; one that is not comes out as lost.
// `block` moves past them; `run` is the buffer they are read into, kept between calls.
bool LineStore::Snapshot::writeFromFile(std::size_t& block, QByteArray& run, QByteArray& out,
                                        const Sink& sink) {
    const Block& b = blocks_[block];
    std::size_t end = block + 1;
    qint64 bytes = b.bytes;
    while (end < blocks_.size() && blocks_[end].state == Block::State::InFile &&
           blocks_[end].fileOffset == blocks_[end - 1].fileOffset + blocks_[end - 1].bytes &&
           bytes + blocks_[end].bytes <= kPieceBytes)
        bytes += blocks_[end++].bytes;
    if (!readRange(file_, b.fileOffset, bytes, run)) run.clear();
    bool whole = run.size() == bytes;
    for (std::size_t k = block, at = 0; whole && k < end; at += blocks_[k++].bytes)
        whole = checksum(run.constData() + at, blocks_[k].bytes) == blocks_[k].sum;
    if (whole) {
        block = end;
        // As read: no copy on the way.
        if (!out.isEmpty() && !sink(out.constData(), out.size())) return false;
        out.clear();
        return sink(run.constData(), run.size());
    }
    for (qint64 at = 0; block < end; at += blocks_[block++].bytes) {
        const Block& r = blocks_[block];
        if (run.size() >= at + r.bytes && checksum(run.constData() + at, r.bytes) == r.sum) {
            out.append(run.constData() + at, qsizetype(r.bytes));
        } else {
            mismatched_ = true;
            appendLost(block, out);
        }
    }
    return true;
}

// A block kept in memory, as it is or compressed: decompressed straight into what goes out.
void LineStore::Snapshot::appendFromMemory(std::size_t block, QByteArray& out) const {
    const Block& b = blocks_[block];
    if (b.state == Block::State::Hot) {
        out += b.hot->bytes;
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + qsizetype(b.bytes));
    if (b.state != Block::State::Packed || !unpackTo(b.packed, b.bytes, out.data() + at)) {
        out.truncate(at);
        appendLost(block, out);
    }
}

bool LineStore::Snapshot::writeAll(const Sink& sink) {
    // Nothing read here is kept, so a save never pushes out what is on screen.
    QByteArray out, run;
    out.reserve(qsizetype(kPieceBytes + kBlockBytes));
    for (std::size_t i = 0; i < blocks_.size();) {
        if (blocks_[i].state == Block::State::InFile) {
            if (!writeFromFile(i, run, out, sink)) return false;
        } else {
            appendFromMemory(i++, out);
        }
        if (out.size() >= kPieceBytes) {
            if (!sink(out.constData(), out.size())) return false;
            out.clear();
        }
    }
    return out.isEmpty() || sink(out.constData(), out.size());
}

bool LineStore::writeAll(const Sink& sink) const {
    const std::unique_ptr<Snapshot> all = snapshot();
    const bool written = all->writeAll(sink);
    if (all->fileMismatched()) fileChanged();
    return written;
}

void LineStore::fileChanged() const {
    if (readState_.mismatchSaid) return;
    readState_.mismatchSaid = true;
    if (onMismatch_)
        onMismatch_(QStringLiteral("%1 no longer holds the lines written there")
                        .arg(readState_.file.fileName()));
}

bool LineStore::readBackFrom(const QString& path) {
    QFile& file = readState_.file;
    file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    qint64 offset = 0;
    for (Block& b : blocks_) {
        b.fileOffset = offset;
        offset += b.bytes;
    }
    fileEnd_ = offset;
    fileTakesLines_ = true;
    released_ = false;
    return true;
}

void LineStore::releaseFile() {
    fileTakesLines_ = false;
    released_ = true;
    for (std::size_t i = firstHot_; i < blocks_.size(); ++i) blocks_[i].fileOffset = -1;
    moveBackFrom_ = 0;
    moveBackSome(0);
}

bool LineStore::moveBackSome(int blocks) {
    if (!readState_.file.isOpen()) return false;
    if (!released_) return true;
    for (; moveBackFrom_ < firstHot_; ++moveBackFrom_) {
        Block& b = blocks_[moveBackFrom_];
        if (b.state != Block::State::InFile || isLost(moveBackFrom_)) continue;
        if (blocks-- <= 0) return true;
        QByteArray text;
        if (!readBlockBytes(b, text)) {
            fileMismatch(moveBackFrom_);
            continue;
        }
        b.packed = pack(text);
        packedBytes_ += b.packed.size();
        b.state = Block::State::Packed;
    }
    readState_.file.close();
    return false;
}

}  // namespace eventlog
