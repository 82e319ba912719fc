// The program's pictures, drawn here at the sizes the windows use.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pictures {

QPixmap allRelaysOn();    // 32 x 32
QPixmap allRelaysOff();   // 32 x 32
QPixmap smartTest();      // 38 x 38
QPixmap exitProgram();    // 48 x 48
QPixmap about();          // 32 x 32
QPixmap logoBanner();     // 240 x 48, the tool strip's logo
QPixmap aboutLogo();      // 120 x 120
QIcon applicationIcon();  // 48 x 48

}  // namespace pictures
