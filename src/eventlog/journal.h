// The event log's journal: every line the window shows is also appended to a file of the
// run, so that a crash, a killed process or a power cut loses no night of readings. Each
// line reaches the kernel before append() returns; a thread of its own syncs the file to
// the disk at most once a second, so the UI thread never waits on a disk.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringView>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace eventlog {

class Journal : public QObject {
    Q_OBJECT
  public:
    // Old runs go, oldest first, once the runs in the folder hold more than this. Other
    // files there are the user's: neither counted nor removed.
    static constexpr qint64 kFolderLimit = 1000LL * 1000 * 1000;

    // $XDG_STATE_HOME/relay-board-test (~/.local/state/relay-board-test by default); on
    // Windows, relay-board-test in the local application-data folder.
    static QString defaultFolder();
    // The run's file name: its start time in UTC, so that names sort as runs started.
    static QString fileName(const QDateTime& start, int attempt = 1);

    // Makes the folder if needed and opens a new file of this run there; when that fails,
    // isOpen() is false and error() says why.
    explicit Journal(const QString& folder, qint64 folderLimit = kFolderLimit,
                     QObject* parent = nullptr);
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Open and not stopped.
    bool isOpen() const { return writing_ && !broken_.load(); }
    QString folder() const { return folder_; }
    QString filePath() const { return file_.fileName(); }
    QString error() const { return error_; }

    // Writes the line and a line break to the file; does nothing once the journal stopped.
    // True when the whole line reached the file, right after the lines before it.
    bool append(QStringView line);

  signals:
    // The journal could not go on (no space, the file removed, ...) and has stopped for
    // good. Sent once, from a later turn of the event loop, never from inside append().
    void stopped(const QString& reason);

  private:
    void syncLoop();
    QString syncOnce();
    void pruneOldRuns();
    void stop(const QString& reason);

    const QString folder_;
    const qint64 folderLimit_;
    QFile file_;
    QString path_;  // as the user writes it
    int fd_ = -1;
    QString error_;
    QByteArray buffer_;
    bool writing_ = false;  // the file was opened
    std::atomic<qint64> written_{0};
    std::atomic<bool> dirty_{false};   // lines not yet synced
    std::atomic<bool> broken_{false};  // stopped for good, the reason sent
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;          // under mutex_
    qint64 otherRunsBytes_ = 0;  // syncing thread only
    std::thread syncer_;         // last: started when everything above is ready
};

}  // namespace eventlog
