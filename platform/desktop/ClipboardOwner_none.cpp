#include "platform/desktop/Clipboard.h"

// Without X11 the toolkit alone asks the clipboard's owner.
bool Clipboard::ownerAnswers(int)
{
    return true;
}
