/*
 * Stores the version and desktop file name in Qt's application-wide properties, then applies the
 * desktop's shade.
 */
#include "gui/app_setup.h"

#include <QApplication>

#include "gui/kit/desktop_shade.h"
#include "gui/program_info.h"

void setUpApplication() {
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program::kDesktopFileName));
    kit::applyShade(kit::desktopShade());
}
