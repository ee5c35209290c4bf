#pragma once
#include <QtGlobal>
#include <memory>

class QTextBlock;

// Keeps the shaped glyphs of the paragraphs painted last, so a repaint (the
// caret's blink, typing, scrolling back) draws them without shaping their
// text again. A paragraph's QTextLayout drops its glyphs after every layout
// unless told to keep them, and shaping is most of what painting costs;
// kept for every paragraph they would cost tens of bytes a character, so
// only the most recently painted paragraphs, up to a bound in characters,
// keep theirs. A paragraph that goes (edited away, undone, a new text) takes
// its entry with it.
class ShownLayouts
{
public:
    explicit ShownLayouts(qsizetype boundChars = DefaultBound);
    ~ShownLayouts();
    ShownLayouts(const ShownLayouts &) = delete;
    ShownLayouts &operator=(const ShownLayouts &) = delete;

    // Some six screens of a long line in a maximized window (a shown line:
    // a CR LF or a bare LF ends it).
    static constexpr qsizetype DefaultBound = 1 << 15;

    // A new paint starts: the paragraphs it paints are kept in any case.
    void beginPaint();
    // The paragraph is about to be painted: it keeps its glyphs from now on.
    // A paragraph holding user data of another kind is left alone.
    void painted(const QTextBlock &block);
    // Lets the least recently painted paragraphs, those not painted by the
    // current paint, drop their glyphs until the kept ones fit the bound.
    void trim();

    // Keeps none any more, without touching their paragraphs: their
    // document is going, and may be destroyed on another thread.
    void forget();

    qsizetype keptChars() const;
    int keptCount() const;

private:
    struct List;
    std::shared_ptr<List> m_list;
    qsizetype m_bound;
};
