/*
 * Both ways of saving take a snapshot of the store and write it through one function. saveTo()
 * writes on the calling thread; saveAs() gives the snapshot to a worker, whose result returns by a
 * queued call to finish(), which ends the worker and reports. One such worker runs at a time:
 * while `saving_` is set, saveAs() returns at once.
 */
#include "gui/logview/saver.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <atomic>
#include <thread>

#include "gui/kit/busy_cursor.h"
#include "gui/kit/message_boxes.h"
#include "gui/logview/busy.h"

namespace logview {

namespace {

// Replaces `path` with the snapshot's text once all of it is written; on any thread.
bool writeSnapshot(eventlog::LineStore::Snapshot& lines, const QString& path, QString* error,
                   const std::atomic<bool>* cancel) {
    // QSaveFile writes to a temporary file and replaces the target in commit(); leaving without a
    // commit discards it and keeps the old file.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = lines.writeAll([&](const char* data, qsizetype n) {
            // Cancelling is noticed between chunks; a short write also ends the save.
            return !(cancel && cancel->load()) && file.write(data, n) == n;
        });
    if (written && file.commit()) return true;
    if (error) *error = file.errorString();
    return false;
}

}  // namespace

// A save under way: its thread, told to give up when the view goes.
struct Saver::Saving {
    std::atomic<bool> cancel{false};
    kit::BusyCursor busy{Qt::BusyCursor};  // the window works on meanwhile
    std::thread thread;
    // Joins while `cancel`, which the thread reads through a pointer, still exists. Destroying a
    // joinable std::thread would terminate the program.
    ~Saving() {
        cancel = true;
        if (thread.joinable()) thread.join();
    }
};

Saver::Saver(const eventlog::LineStore& store, QWidget& dialogParent)
    : store_(store), dialogParent_(dialogParent) {}

// The worker posts its result to this object, so it has to end before the object does.
Saver::~Saver() { saving_.reset(); }

bool Saver::saveTo(const QString& path, QString* error) const {
    const auto busy = busyFor(store_.size());
    const std::unique_ptr<eventlog::LineStore::Snapshot> lines = store_.snapshot();
    const bool saved = writeSnapshot(*lines, path, error, nullptr);
    if (lines->fileMismatched()) store_.fileChanged();
    return saved;
}

void Saver::saveAs() {
    if (saving_) return;
    QFileDialog dialog(&dialogParent_, tr("Save As"));
    dialog.setObjectName(QStringLiteral("SaveLogDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({tr("Text files (*.txt)"), tr("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("log.txt"));
    // `saving_` is tested again because exec() runs an event loop, in which another save may have
    // started.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || saving_) return;
    const QString path = dialog.selectedFiles().constFirst();
    std::shared_ptr<eventlog::LineStore::Snapshot> lines = store_.snapshot();
    saving_ = std::make_unique<Saving>();
    const std::atomic<bool>* cancel = &saving_->cancel;
    saving_->thread = std::thread([this, lines, path, cancel] {
        QString error;
        const bool saved = writeSnapshot(*lines, path, &error, cancel);
        const bool mismatched = lines->fileMismatched();
        // The worker only posts the outcome; the store and the message box are left to this
        // object's thread.
        QMetaObject::invokeMethod(
            this,
            [this, saved, path, error, mismatched] { finish(saved, path, error, mismatched); },
            Qt::QueuedConnection);
    });
}

void Saver::finish(bool ok, const QString& path, const QString& error, bool mismatched) {
    // Comes first, so the busy cursor is gone before a box opens and isSaving() is false for slots
    // of finished(). The join is short, as posting this call was the thread's last step.
    saving_.reset();
    if (mismatched) store_.fileChanged();
    if (!ok)
        kit::showError(
            tr("Cannot save the log to %1: %2").arg(QDir::toNativeSeparators(path), error));
    emit finished(ok);
}

}  // namespace logview
