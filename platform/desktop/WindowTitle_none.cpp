#include "platform/desktop/WindowTitle.h"

// Elsewhere the title stays as Qt sets it.
void WindowTitle::keepEmpty(QWidget *) {}
