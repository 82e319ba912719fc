// Fixed texts of the program.
#pragma once

#include "gui/program_version.h"  // kVersion, kAboutVersion, kCopyright: from the build

namespace program {

inline constexpr char kMainCaption[] = "ZEMORA(ZM) Modbus RTU Test Program";
inline constexpr char kBanner[] = "ZEMORA(ZM) Modbus RTU Test Program V1.0";
inline constexpr char kCompany[] = "ZEMORA(ZM) Automation Co., Ltd.";
inline constexpr char kHomePageAddress[] = RELAY_HOME_PAGE;  // set by the build

}  // namespace program

// Hands the maker's home page to the system's web browser; the outcome is not reported.
void openHomePage();
