/*
 * Registers the compiled-in Qt resources on first request.
 */
#include "platform/Resources.h"

#include <QtGlobal>

static void initOnce()
{
    Q_INIT_RESOURCE(velloran);
}

void initVelloranResources()
{
    // A static initialiser runs once, even under concurrent calls.
    static const bool done = (initOnce(), true);
    Q_UNUSED(done);
}
