// What the program sets on its application object before it makes the main window. The
// start-up benchmark calls it too, so that it measures the program's own start.
#pragma once

// Called after the QApplication is made: the version, the desktop file name (through
// which the desktop ties the window to its menu entry and icon), the style and, under a
// dark desktop, the dark palette.
void setUpApplication();
