#include "gui/kit/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace kit {

namespace {

void showBox(QMessageBox::Icon icon, const QString& text) {
    // No parent: the box centres itself on the screen, not on a window.
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.setObjectName(icon == QMessageBox::NoIcon ? QStringLiteral("MessageBox")
                                                  : QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace

void showMessage(const QString& text) { showBox(QMessageBox::NoIcon, text); }

void showError(const QString& message) {
    showBox(QMessageBox::Critical, message + QLatin1Char('.'));
}

}  // namespace kit
