// What the window suites share: a private runtime directory, a virtual board on a real
// pseudo-terminal, a main window connected to it, a reader of the event log, and an
// answerer for the modal boxes and dialogs the commands open.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/logview/log_view.h"
#include "gui/main_form.h"
#include "gui/port_list.h"
#include "support/test_support.h"
#include "support/window_parts.h"
#include "vboard/virtual_board.h"

namespace guitest {

using testsupport::hex;
using testsupport::journalHex;
using testsupport::PrivateRuntimeDir;
using testsupport::replied;

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal window that appears while it lives: message boxes get their OK
// pressed and are recorded; other dialogs go to `onDialog`, once each, which must end
// them. A test that expects no box checks that `boxes` stayed empty. With holdMs, boxes
// stay open that long first, so that timers tick inside their modal loop.
class ModalAnswerer : public QObject {
  public:
    explicit ModalAnswerer(int holdMs = 0) : holdMs_(holdMs) {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    std::function<void(QDialog*)> onDialog;
    QList<SeenBox> boxes;
    int modalCount = 0;  // most modal windows seen open at one time
    int dialogsSeen = 0;

    QStringList texts() const {
        QStringList t;
        for (const SeenBox& b : boxes) t << b.text;
        return t;
    }

  private:
    void poll() {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isModal()) ++open;
        modalCount = std::max(modalCount, open);
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (answered_.contains(box)) return;
            answered_ << box;
            boxes << SeenBox{box->windowTitle(), box->text(), box->icon()};
            QPointer<QMessageBox> held(box);
            QTimer::singleShot(holdMs_, this, [held] {
                if (held) held->button(QMessageBox::Ok)->click();
            });
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            if (answered_.contains(dialog)) return;
            answered_ << dialog;
            ++dialogsSeen;
            if (onDialog)
                onDialog(dialog);
            else
                dialog->reject();
        }
    }

    int holdMs_;
    QTimer timer_;
    QList<QPointer<QWidget>> answered_;
};

// Opens the event log's context menu as a right click would; null when none shows.
inline QMenu* openContextMenu(logview::LogView* log) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            log->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(log->viewport(), &event);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
        return nullptr;
    return menu;
}

// The messages of the event log: every line after the banner, time stamp removed.
inline QStringList logMessages(const TForm1& form) {
    QStringList lines = guitest::find<logview::LogView>(form, "RichEditDebug")
                            ->toPlainText()
                            .split(QLatin1Char('\n'));
    QStringList messages;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(QStringLiteral(" : "));
        messages << (at < 0 ? lines[i] : lines[i].mid(at + 3));
    }
    return messages;
}

// Selects `port` in the window's port list and opens the link.
inline void openLink(TForm1& form, const QString& port) {
    guitest::find<PortComboBox>(form, "ComboBoxPort")->refresh();
    const int index = guitest::find<PortComboBox>(form, "ComboBoxPort")->findText(port);
    QVERIFY2(index >= 0, qPrintable(port + " is not in the port list"));
    guitest::find<PortComboBox>(form, "ComboBoxPort")->setCurrentIndex(index);
    guitest::find<QPushButton>(form, "ButtonOpenModbus")->click();
}

// The slave address the link puts on its next request, as the board receives it: a read
// of the inputs (F5) goes out and the board records it, whether it answers or not. The
// read logs its line and adds one frame to the board's journal; -1 when none came.
inline int slaveOfNextRequest(TForm1& form, const vboard::VirtualBoard& board) {
    const std::size_t before = board.journal().size();
    guitest::find<QAction>(form, "Menu_Operate_Read_Input")->trigger();
    if (!board.waitForFrames(before + 1, 5000)) return -1;
    return board.journal()[before].slave;
}

// A main window linked to a virtual board at address 1.
struct LinkedRig {
    PrivateRuntimeDir runtime;
    vboard::VirtualBoard board{vboard::Config{"rig", 1, 9600}};
    std::unique_ptr<TForm1> form;

    bool start() {
        std::string error;
        if (!board.start(&error)) {
            qWarning("board did not start: %s", error.c_str());
            return false;
        }
        form = std::make_unique<TForm1>();
        openLink(*form, QString::fromStdString(board.portPath()));
        return linkOpen(*form);
    }
};

}  // namespace guitest
