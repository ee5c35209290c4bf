#pragma once
// What the editing control's source files share about the document: the
// format properties it marks stand-ins and break kinds with, and a
// paragraph's length.
#include "platform/text/DocumentText.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFormat>

namespace RichTextBoxParts {

// The property of a stand-in's format that carries the original code.
constexpr int OriginalCharProperty = QTextFormat::UserProperty + 1;

// The property of a paragraph's format that gives the kind of the break
// before it; without it the break is a CR LF. Held in the format, so that
// undo and redo bring it back with the paragraph.
constexpr int BreakKindProperty = QTextFormat::UserProperty + 2;

inline QTextBlockFormat withBreakKind(QTextBlockFormat f, DocumentText::Break kind)
{
    if (kind == DocumentText::Break::CrLf)
        f.clearProperty(BreakKindProperty);
    else
        f.setProperty(BreakKindProperty, int(kind));
    return f;
}

// Takes a stand-in's marks off f; false when it had none.
inline bool clearStandIn(QTextCharFormat &f)
{
    if (!f.hasProperty(OriginalCharProperty))
        return false;
    f.clearProperty(OriginalCharProperty);
    f.clearForeground();
    f.clearBackground();
    return true;
}

// Characters of the paragraph, its break not counted.
inline int textLengthOf(const QTextBlock &b)
{
    return b.length() - 1;
}

} // namespace RichTextBoxParts
