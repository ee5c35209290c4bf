/*
 * Lets the base class lay a paragraph out, then sets the horizontal alignment on its text option,
 * falling back to left for the whole paragraph when one line overflows.
 */
#include "platform/AlignedLayout.h"

#include <QTextBlock>
#include <QTextLayout>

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
    // Written only on a difference, so repeated calls leave the option alone.
    if ((option.alignment() & Qt::AlignHorizontal_Mask) != want) {
        option.setAlignment(want);
        tl->setTextOption(option);
    }
}
} // namespace

QRectF AlignedLayout::blockBoundingRect(const QTextBlock &block) const
{
    // Has to come first: applyAlignment measures the lines this call lays out.
    const QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    applyAlignment(block);
    return r;
}
