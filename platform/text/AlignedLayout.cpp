#include "platform/text/AlignedLayout.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {
void applyAlignment(const QTextBlock &block)
{
    QTextLayout *tl = block.layout();
    if (!tl)
        return;
    Qt::Alignment want = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (want == 0)
        want = Qt::AlignLeft;
    if (want != Qt::AlignLeft) {
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            if (line.naturalTextWidth() > line.width()) {
                want = Qt::AlignLeft;
                break;
            }
        }
    }
    QTextOption option = tl->textOption();
    if ((option.alignment() & Qt::AlignHorizontal_Mask) != want) {
        option.setAlignment(want);
        tl->setTextOption(option);
    }
}
} // namespace

QRectF AlignedLayout::blockBoundingRect(const QTextBlock &block) const
{
    // While an edit is open the document tells the layout nothing of it, so
    // an edited paragraph keeps the lines of its old text, and a caret set
    // there asks for a line that none of them holds (Qt then reads before
    // its lines and can crash). Such a paragraph is laid out anew here,
    // unless the base class is about to lay it out (laying it out twice was
    // half of what a typed key cost in a long paragraph).
    if (QTextLayout *tl = block.isValid() && !m_takingInChange ? block.layout() : nullptr; tl && tl->lineCount() > 0) {
        const QTextLine last = tl->lineAt(tl->lineCount() - 1);
        if (last.textStart() + last.textLength() != block.length() - 1 + tl->preeditAreaText().size()) {
            const int number = block.blockNumber();
            if (std::none_of(m_earlyLayouts.cbegin(), m_earlyLayouts.cend(),
                             [number](const EarlyLayout &e) { return e.blockNumber == number; }))
                m_earlyLayouts.append({number, QPlainTextDocumentLayout::blockBoundingRect(block).height()});
            tl->clearLayout();   // the base class lays out a paragraph without lines
        }
    }
    const QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    applyAlignment(block);
    return r;
}

void AlignedLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    m_changedFrom = from;
    const QList<EarlyLayout> early = std::exchange(m_earlyLayouts, {});
    {
        const QScopedValueRollback taking(m_takingInChange, true);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    for (const EarlyLayout &e : early) {
        const QTextBlock block = document()->findBlockByNumber(e.blockNumber);
        if (block.isValid() && blockBoundingRect(block).height() != e.height) {
            // What the base class does when it sees the height change.
            emit documentSizeChanged(documentSize());
            emit update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
            break;
        }
    }
}
