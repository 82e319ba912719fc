// Fixed texts of the program.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "gui/program_version.h"  // kVersion, kAboutVersion, kCopyright: from the build

namespace program {

// The window's title and the log's first line, in the user's language (text()).
inline constexpr char kMainCaption[] =
    QT_TRANSLATE_NOOP("program", "ZEMORA(ZM) Modbus RTU Test Program");
inline constexpr char kBanner[] =
    QT_TRANSLATE_NOOP("program", "ZEMORA(ZM) Modbus RTU Test Program V1.0");
inline constexpr char kCompany[] = "ZEMORA(ZM) Automation Co., Ltd.";
inline constexpr char kHomePageAddress[] = RELAY_HOME_PAGE;  // set by the build

inline QString text(const char* source) { return QCoreApplication::translate("program", source); }

}  // namespace program

// Hands the maker's home page to the system's web browser; the outcome is not reported.
void openHomePage();
