#pragma once

class QWidget;

namespace WindowTitle {

// On X11 Qt gives a window whose title is empty the program's name as its
// title (_NET_WM_NAME, which window managers show); this puts back the
// empty title the window was given. Call once the window exists (winId).
void keepEmpty(QWidget *window);

} // namespace WindowTitle
