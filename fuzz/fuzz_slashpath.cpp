// Slash_Path turns every backslash into a slash and touches nothing else.
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "dialogs/NameTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Beside the real backslash stand its fullwidth form and units with 0x5C in one byte, such as
    // 0x5C5C, which must stay unchanged.
    static const char16_t alphabet[] = {u'\\', u'/', u'C', u':', u'.', 0x00A5, 0xFF3C, 0x5C5C, 0xD800, 0xDC5C, 0};
    FuzzInput in(data, size);
    const QString path = in.rest(alphabet);
    const QString out = Slash_Path(path);
    // Equal lengths also keep out[i] in range below.
    FUZZ_CHECK(out.size() == path.size());
    for (qsizetype i = 0; i < path.size(); ++i)
        FUZZ_CHECK(out[i] == (path[i] == u'\\' ? QChar(u'/') : path[i]));
    return 0;
}
