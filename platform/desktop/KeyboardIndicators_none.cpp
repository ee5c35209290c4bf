#include "platform/desktop/KeyboardIndicators.h"

// Built without X11: no X server to read the lock lamps from.
Keyboard::Indicators Keyboard::readX11Indicators()
{
    return {};
}
