#include "gui/app_setup.h"

#include <QApplication>

#include "gui/kit/deferred_icon_style.h"
#include "gui/program_info.h"

void setUpApplication() {
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program::kDesktopFileName));
    QApplication::setStyle(new kit::DeferredIconStyle);
}
