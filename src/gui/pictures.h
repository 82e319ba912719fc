// The program's pictures, drawn here at the sizes the windows use (in device-independent
// pixels), with the device pixels of the densest screen.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <future>

class QPainter;

namespace pictures {

QPixmap allRelaysOn();    // 32 x 32
QPixmap allRelaysOff();   // 32 x 32
QPixmap smartTest();      // 38 x 38
QPixmap exitProgram();    // 48 x 48
QPixmap about();          // 32 x 32
QPixmap aboutLogo();      // 120 x 120
QIcon applicationIcon();  // offers every size of kIconSizes, each drawn when first asked for

// The tool strip's logo, 240 x 48, drawn meanwhile on a thread of its own where Qt allows
// text off the GUI thread; the GUI thread makes the pixmap of it.
std::future<QImage> logoBanner();

// The sizes of the installed icon files, which the window icon offers too.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The program's icon in a square of size x size painter units: the window icon, the About
// logo, the installed icon files and their scalable version are all drawn here.
void paintApplicationIcon(QPainter& painter, qreal size);
QImage applicationIconImage(int size);  // size x size pixels

}  // namespace pictures
