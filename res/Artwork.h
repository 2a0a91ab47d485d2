#pragma once
// The program's pictures, drawn in code so they scale and need no files.

#include <QIcon>
#include <QPixmap>

// The main window's picture, 179 x 70 pixels.
QPixmap LogoBitmap();
// The program's icon.
QIcon AppIcon();
