#pragma once
#include <QKeyEvent>
#include <QKeySequence>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QVariant>

// Small corrections that several of the program's Qt widgets need alike.
namespace WidgetFixes {

// Cut, copy and paste belong to the window's commands, which act on
// whichever control is active: a control must let those keys pass.
inline bool isClipboardShortcut(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste);
}

// A scrolling text widget answers the caret's rectangle in its viewport's
// coordinates, but the input context reads it in the widget's own: without
// the viewport's offset the input method's candidate window stands off the
// caret.
inline QVariant caretRectInWidget(Qt::InputMethodQuery query, QVariant answer, QPoint viewportPos)
{
    if (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle)
        return answer;
    if (answer.userType() == QMetaType::QRectF)
        return answer.toRectF().translated(viewportPos);
    if (answer.userType() == QMetaType::QRect)
        return answer.toRect().translated(viewportPos);
    return answer;
}

} // namespace WidgetFixes
