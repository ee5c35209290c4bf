#include "platform/desktop/StatusPanels.h"

// Without X11 the lock state cannot be read: the panels show no state.
Keyboard::Indicators Keyboard::readIndicators()
{
    return {};
}
