#include "eventlog/journal.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace eventlog {

namespace {

const char kFolderName[] = "relay-board-test";

// Only files named as runs are ever removed; anything else in the folder is the user's.
// A run's name is "2026-12-01T21-30-05Z.log", or "...Z-2.log" for a later run that
// started in the same second. Read by hand: a regular expression matched on the syncing
// thread, which Qt did not start, leaves a compiled-code stack that Qt frees on Windows
// from another thread once this one has ended, and that crashed there.
bool isRunName(const QString& name) {
    static constexpr char kStamp[] = "0000-00-00T00-00-00Z";  // 0: any decimal digit
    constexpr qsizetype kStampLength = sizeof kStamp - 1;
    if (!name.endsWith(QLatin1String(".log"))) return false;
    const QList<uint> c = name.toUcs4();
    const qsizetype end = c.size() - 4;  // where ".log" starts
    if (end < kStampLength) return false;
    for (qsizetype i = 0; i < kStampLength; ++i)
        if (kStamp[i] == '0' ? !QChar::isDigit(c[i]) : c[i] != uint(kStamp[i])) return false;
    if (end == kStampLength) return true;
    if (c[kStampLength] != '-' || end == kStampLength + 1) return false;
    for (qsizetype i = kStampLength + 1; i < end; ++i)
        if (!QChar::isDigit(c[i])) return false;
    return true;
}

// Sends what the kernel holds of the file to the disk; false when the disk refused it.
bool syncToDisk(int fd) {
#if defined(Q_OS_WIN)
    return _commit(fd) == 0;
#elif defined(Q_OS_DARWIN)
    return fsync(fd) == 0;
#else
    return fdatasync(fd) == 0;
#endif
}

// Writes that still succeed on an unlinked file would go nowhere anyone can read.
bool isRemoved(int fd) {
#ifdef Q_OS_UNIX
    struct stat s {};
    return fstat(fd, &s) == 0 && s.st_nlink == 0;
#else
    Q_UNUSED(fd);
    return false;  // an open file cannot be removed there
#endif
}

}  // namespace

QString Journal::defaultFolder() {
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    // XDG rules ignore a relative XDG_STATE_HOME.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
#endif
    return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(kFolderName));
}

QString Journal::fileName(const QDateTime& start, int attempt) {
    // No colons: the name must be valid on Windows too.
    const QString stamp =
        start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QLatin1Char('Z');
    return attempt <= 1 ? stamp + QStringLiteral(".log")
                        : QStringLiteral("%1-%2.log").arg(stamp).arg(attempt);
}

Journal::Journal(const QString& folder, qint64 folderLimit, QObject* parent)
    : QObject(parent), folder_(folder), folderLimit_(folderLimit) {
    QDir().mkpath(folder_);  // when this fails, opening the file says why
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Another run may have started in the same second: its name is taken, try the next.
    for (int attempt = 1; attempt <= 100 && !writing_; ++attempt) {
        file_.setFileName(QDir(folder_).filePath(fileName(start, attempt)));
        writing_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
        if (!writing_ && !file_.exists()) break;
    }
    path_ = QDir::toNativeSeparators(file_.fileName());
    if (!writing_) {
        error_ = tr("cannot create %1: %2").arg(path_, file_.errorString());
        return;
    }
    fd_ = file_.handle();
    syncer_ = std::thread([this] { syncLoop(); });
}

Journal::~Journal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    // Waits for a sync already under way at most; the lines are in the kernel already.
    if (syncer_.joinable()) syncer_.join();
}

bool Journal::append(QStringView line) {
    if (!writing_ || broken_.load(std::memory_order_relaxed)) return false;
    buffer_ = line.toUtf8();
    buffer_ += '\n';
    // A short write leaves the reason unsaid; writing the rest makes the system say it.
    for (qint64 done = 0; done < buffer_.size();) {
        const qint64 n = file_.write(buffer_.constData() + done, buffer_.size() - done);
        if (n <= 0) {
            stop(tr("cannot write %1: %2").arg(path_, file_.errorString()));
            return false;
        }
        done += n;
    }
    written_.fetch_add(buffer_.size(), std::memory_order_relaxed);
    if (!dirty_.exchange(true)) {
        // Taken so that the wake-up cannot fall between the thread's test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_one();
    }
    return true;
}

// From either thread; whichever finds a fault first reports it, and only that one.
void Journal::stop(const QString& reason) {
    if (broken_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit stopped(reason); }, Qt::QueuedConnection);
}

void Journal::syncLoop() {
    pruneOldRuns();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || dirty_.load(); });
        if (quit_) return;
        dirty_ = false;
        lock.unlock();
        const QString problem = syncOnce();
        lock.lock();
        if (!problem.isEmpty()) {
            stop(problem);
            return;
        }
        // At most one sync a second; lines meanwhile are safe in the kernel already.
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return quit_; });
    }
}

// Runs on the syncing thread: returns why the journal cannot go on, or nothing.
QString Journal::syncOnce() {
    if (isRemoved(fd_)) return tr("%1 was removed").arg(path_);
    if (!syncToDisk(fd_)) {
        const int error = errno;
        return tr("cannot write %1: %2").arg(path_, qt_error_string(error));
    }
    if (otherRunsBytes_ > 0 && otherRunsBytes_ + written_.load() > folderLimit_) pruneOldRuns();
    return {};
}

// Runs on the syncing thread: removing a large file may keep the disk busy a while.
void Journal::pruneOldRuns() {
    const QString current = QFileInfo(path_).fileName();
    QFileInfoList runs;  // oldest first, as their names sort
    for (const QFileInfo& f : QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (f.fileName() != current && isRunName(f.fileName())) runs << f;
    qint64 others = 0;
    for (const QFileInfo& f : runs) others += f.size();
    for (const QFileInfo& f : runs) {
        if (others + written_.load() <= folderLimit_) break;
        if (QFile::remove(f.filePath())) others -= f.size();
    }
    otherRunsBytes_ = others;
}

}  // namespace eventlog
