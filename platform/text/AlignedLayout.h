#pragma once
#include <QHash>
#include <QPlainTextDocumentLayout>

// Document layout that honours each paragraph's alignment. The plain text
// layout lays paragraphs out flat and left-aligned; QTextLayout applies the
// alignment of its text option only when it draws and maps x to a cursor, so
// setting it after the base class has laid a paragraph out needs no new
// layout. Painting, hit-testing and the base class's own relayout of an
// edited paragraph all ask for the paragraph's rectangle first, so that is
// the one place to set it; paragraphs never shown get no layout at all. A
// line wider than the view stays left-aligned so its start can be reached.
// (A line here is a row of a laid-out paragraph, as QTextLine is; a shown
// line, which a CR LF or a bare LF ends, is a paragraph or a piece of one.)
//
// The pieces of a shown line cut by soft breaks are laid out here, as one
// paragraph's rows would be: a piece after a soft break starts on the last
// row of the piece before it, where that row's text ends (on a row of its
// own when not even one character fits there, or, where rows break between
// words, when its first word does not), and the rows of the whole line are
// aligned row by row, a shared row as one, as tall as its tallest line and
// on one baseline. The shared row belongs to the later piece: the earlier
// one's rectangle, height and line count leave its last line out, and that
// line hangs below its rectangle, painted with the rectangle below it (see
// RichTextBox::paintEvent). So the view's heights and its line count count
// every row once.
//
// A piece's place depends on the piece before it, and is kept lazily: each
// piece remembers, in its block's user state, where its last row ends (kept
// when ShownLayouts drops its lines), and its first line's width tells where
// it was laid out from; it is laid out again when it is asked for and the
// piece before it now ends elsewhere. Pieces never shown are never laid out,
// so a key lays out again only the pieces after it that are shown. A piece
// whose predecessor was never laid out (the view jumped into the middle of
// a long line, by Ctrl+End or the scroll bar) starts on a row of its own;
// once the pieces above it are shown, it moves to follow them, and so do
// the pieces after it as they are shown. Text never overlaps: every piece
// starts where the one before it ends as laid out now, or on a fresh row.
class AlignedLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    // Where the change the layout last took in starts, as a document position.
    int changedFrom() const { return m_changedFrom; }

    // Whether the block's first row is the last row of the block before it.
    static bool continuesRow(const QTextBlock &block);
    // Whether the block's last row is the first row of the block after it
    // (its last line then hangs below its rectangle).
    static bool rowContinued(const QTextBlock &block);
    // Whether the block follows a soft break.
    static bool followsSoftBreak(const QTextBlock &block);
    // The top of the block's last row in its own terms (its last line may
    // sit lower, on the baseline of a row it shares).
    qreal lastRowTop(const QTextBlock &block) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Lays the piece out again when it has no lines, its lines are not of
    // its text, or the piece before it now ends elsewhere; true when it did.
    bool ensurePiece(const QTextBlock &block) const;
    void layoutPiece(const QTextBlock &block) const;
    // Sets the x of every line of the piece's rows, and of the earlier
    // pieces' lines on its first row.
    void alignPiece(const QTextBlock &block) const;
    // Sets the y of the piece's lines, and of the last line of the piece
    // before it when they share a row.
    void stackRows(const QTextBlock &block) const;
    void placeLastLine(const QTextBlock &block, const QTextBlock &next) const;
    struct SharedRow {
        qreal ascent;
        qreal height;
        bool chained;
    };
    // The row the piece's first line shares with the piece before it.
    SharedRow sharedRow(const QTextBlock &block) const;
    // The rectangle of the piece as laid out now.
    QRectF pieceRect(const QTextBlock &block) const;
    qreal availableWidth() const;
    // Where the piece's first row starts (in 64ths of a pixel, 0 for a row
    // of its own) as laid out now, and where the piece before it says it
    // should start.
    int startOf(const QTextBlock &block) const;
    int expectedStart(const QTextBlock &block) const;
    // The x a line of the piece starts at within its row, alignment aside.
    qreal rowStart(const QTextBlock &block, int line) const;
    // Tells the view the line count changed, once, after the current work.
    void lineCountChanged() const;

    // Set while the base class takes in a change: it measures an edited
    // paragraph's old lines first and then lays it out itself.
    bool m_takingInChange = false;
    int m_changedFrom = 0;
    // The base class's count of blocks: it takes in a change within one
    // paragraph only while the count stays.
    int m_blockCount = 1;
    mutable bool m_sizeChangePosted = false;
    // Per piece laid out here: the top of its last row as stacked, and the
    // height and baseline of its first row.
    struct Rows {
        qreal lastTop = 0;
        qreal firstHeight = 0;
        qreal firstAscent = 0;
    };
    mutable QHash<const QTextLayout *, Rows> m_rows;
    // The start tried for pieces where not even one character fitted.
    mutable QHash<const QTextLayout *, int> m_unfit;
    // Paragraphs laid out anew inside an open edit, with their height as
    // shown until then: the base class compares an edited paragraph's height
    // with its layout just before, and when that layout is already the new
    // one it repaints the paragraph alone, though what follows it moved.
    struct EarlyLayout {
        int blockNumber;
        qreal height;
    };
    mutable QList<EarlyLayout> m_earlyLayouts;
};
