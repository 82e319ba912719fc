// The event log's journal: where the window's lines also go, where the log reads its old
// lines back from, and what the log says when they no longer can.
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "eventlog/journal.h"
#include "gui/logview/log_view.h"
#include "gui/main_form.h"

namespace {

QString journalOff(const QString& reason) {
    return QCoreApplication::translate("TForm1",
                                       "Journal stopped, the log goes on in this window only: %1")
        .arg(reason);
}

}  // namespace

void TForm1::startJournal(const QString& folder) {
    auto started = std::make_unique<eventlog::Journal>(folder);
    if (!started->isOpen()) {
        AddLog(journalOff(started->error()));
    } else {
        // Queued by the journal, so this line never lands inside another AddLog.
        connect(started.get(), &eventlog::Journal::stopped, this, [this](const QString& reason) {
            RichEditDebug->stopReadingFile();
            AddLog(journalOff(reason));
        });
        connect(RichEditDebug, &logview::LogView::fileMismatch, this, [this](const QString& what) {
            AddLog(tr("The log's older lines no longer come from the journal: %1").arg(what));
        });
        // The file reads as the window does: what the log shows already (the banner) first.
        for (qsizetype i = 0; i < RichEditDebug->lineCount(); ++i)
            started->append(RichEditDebug->line(i));
        if (started->isOpen()) RichEditDebug->readPastFrom(started->filePath());
        journal_ = std::move(started);
    }
    auto* open = new QAction(tr("Open Journal Folder"), this);
    open->setObjectName(QStringLiteral("LogOpenJournalFolder"));
    connect(open, &QAction::triggered, this, [folder] {
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    RichEditDebug->addMenuAction(open);
}
