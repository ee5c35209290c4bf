#pragma once
#include <QString>
#include <QStringView>

// Replaces every occurrence of `search` in `text` by `replacement`, going
// once from left to right: occurrences never overlap, the comparison is exact
// (letter case and character widths count) and inserted text is never searched
// again. An empty `search` matches nowhere and gives `text` back unchanged.
// Linear in the length of the text, whatever the search text.
//
// QString::replace gives the same result for a non-empty search text, but it
// slows down badly when the search and replacement texts differ in length: on
// 24 million characters with 2 million hits it took 1.3 to 2.0 s against 34
// to 70 ms here (Qt 6.4.2, longer or shorter replacement; BM_QStringReplace
// and BM_ReplaceAll in bench/bench_edit.cpp).
namespace ReplaceAll {
QString replaceAll(const QString &text, QStringView search, QStringView replacement);
}
