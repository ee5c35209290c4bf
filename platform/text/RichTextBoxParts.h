#pragma once
// What the editing control's source files share about the document: the
// format properties it marks stand-ins and break kinds with, a paragraph's
// length, and when its lines wrap anywhere.
#include "platform/text/DocumentText.h"

#include <QColor>
#include <QStringView>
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

inline QTextCharFormat standInFormat(char16_t original)
{
    QTextCharFormat f;
    f.setProperty(OriginalCharProperty, int(original));
    // Marked, so that a character shown by a stand-in is not taken for it.
    f.setForeground(QColor(0xB0, 0x00, 0x00));
    f.setBackground(QColor(0xFF, 0xE0, 0xE0));
    return f;
}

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

// Paragraphs longer than this wrap anywhere, not at word boundaries: Qt lays
// a long run without a break opportunity out in time that grows with the
// square of its length.
constexpr qsizetype longLine = 20000;

// Text kept with its CR LFs has no run longer than the cut bound, so no long line.
static_assert(DocumentText::CutBound < longLine);

// Whether text holds a line (up to a CR LF) longer than longLine.
inline bool hasLongLine(QStringView text)
{
    qsizetype from = 0;
    while (text.size() - from > longLine) {
        qsizetype end = text.indexOf(u"\r\n", from);
        if (end < 0)
            end = text.size();
        if (end - from > longLine)
            return true;
        from = end + 2;
    }
    return false;
}

} // namespace RichTextBoxParts
