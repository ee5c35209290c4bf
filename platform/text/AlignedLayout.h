#pragma once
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
class AlignedLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    // Where the change the layout last took in starts, as a document position.
    int changedFrom() const { return m_changedFrom; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Set while the base class takes in a change: it measures an edited
    // paragraph's old lines first and then lays it out itself.
    bool m_takingInChange = false;
    int m_changedFrom = 0;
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
