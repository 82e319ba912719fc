// The log view's Save As: the lines shown at one moment, written to a file on a thread of
// its own (a month of lines takes seconds, and the log goes on meanwhile), the file
// replaced only once all of it is written.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "eventlog/line_store.h"

class QWidget;

namespace logview {

class Saver : public QObject {
    Q_OBJECT
  public:
    // `dialogParent`: where the file dialog and a failure's box show.
    Saver(const eventlog::LineStore& store, QWidget& dialogParent);
    // A save under way is told to give up, and waited for.
    ~Saver() override;

    // Writes every line, each ended by '\n', as UTF-8, here and now.
    bool saveTo(const QString& path, QString* error) const;
    // Asks for a file and saves there on the thread; a failure is shown in a box.
    void saveAs();
    bool isSaving() const { return saving_ != nullptr; }

  signals:
    void finished(bool ok);

  private:
    void finish(bool ok, const QString& path, const QString& error, bool mismatched);

    const eventlog::LineStore& store_;
    QWidget& dialogParent_;
    struct Saving;
    std::unique_ptr<Saving> saving_;
};

}  // namespace logview
