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
class AlignedLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Set while the base class takes in a change: it measures an edited
    // paragraph's old lines first and then lays it out itself.
    bool m_takingInChange = false;
};
