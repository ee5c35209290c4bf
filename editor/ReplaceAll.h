#pragma once
#include <QString>
#include <QStringView>

// Replaces every occurrence of `search` in `text` by `replacement`, going
// once from left to right: occurrences never overlap, the comparison is exact
// (letter case and character widths count) and inserted text is never searched
// again. An empty `search` matches nowhere and gives `text` back unchanged.
// Linear in the length of the text, whatever the search text.
QString replaceAll(const QString &text, QStringView search, QStringView replacement);
