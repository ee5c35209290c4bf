// Replace-all against the plainest reading of it: from left to right, an
// occurrence is replaced and the search goes on after it, else one character
// is kept.
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "editor/ReplaceAll.h"
#include "support/NaiveReplace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Few letters, so that texts are full of matches and near misses.
    static const char16_t alphabet[] = {u'a', u'b', u'a', u'A', 0x3042, 0xD83D, 0xDE00, u'\r', u'\n'};
    FuzzInput in(data, size);
    const QString search = in.text(12, alphabet);
    const QString replacement = in.text(6, alphabet);
    const QString text = in.rest(alphabet);
    FUZZ_CHECK(ReplaceAll::replaceAll(text, search, replacement) == naiveReplaceAll(text, search, replacement));
    return 0;
}
