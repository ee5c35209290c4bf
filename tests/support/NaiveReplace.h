#pragma once
#include <QString>
#include <QStringView>

// Replace-all as the plain character-by-character scan it must equal: the
// reference the tests and the fuzz target compare the fast one with.
inline QString naiveReplaceAll(const QString &text, const QString &search, const QString &replacement)
{
    if (search.isEmpty())
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (QStringView(text).sliced(i).startsWith(search)) {
            out += replacement;
            i += search.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}
