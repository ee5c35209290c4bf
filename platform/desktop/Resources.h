#pragma once

namespace Resources {
// Registers the program's pictures and icon; they are compiled into the
// static library, so something must refer to them. Safe to call repeatedly.
void init();
}
