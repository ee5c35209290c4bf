#include "platform/desktop/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE cannot stand inside a namespace.
static void initOnce()
{
    Q_INIT_RESOURCE(velloran);
}

void Resources::init()
{
    static const bool done = (initOnce(), true);
    Q_UNUSED(done);
}
