#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The mapping between Text and the text of the editing control's document,
// with no widget. A line here is a shown line: a CR LF or a bare LF ends it
// (a file line only ends at a CR or a CR LF). The document holds every line
// break as a paragraph break of its own, and knows three kinds: a CR LF and
// a bare LF, which are in Text, and a soft break, which is not: it only cuts a long run of text so
// that no paragraph is long (the control lays out and paints a paragraph as
// a whole, so one long paragraph makes every key and every repaint slow).
// Short lines read in may also share a paragraph, held apart by JoinedBreak:
// the control spends more on each paragraph it is given than on its text.
// Characters the document cannot keep as themselves are held by stand-ins.
namespace DocumentText {

enum class Break : quint8 { CrLf = 0, Lf = 1, Soft = 2 };

// The document's paragraph break character.
constexpr char16_t ParagraphBreak = 0x2029;

// The break between lines that share a paragraph: the control starts a new
// line at it. Every one in a document stands for the same kind of break.
constexpr char16_t JoinedBreak = 0x2028;

// Most lines one paragraph holds; a key in joined lines lays all of them out
// again. The control builds a document of 8-line paragraphs five times as
// fast as one of a paragraph per line, and of 16-line ones hardly faster.
constexpr int JoinLines = 8;

// Runs longer than this are cut by soft breaks. Typing cost grows with the
// length of a paragraph: a key in a one-line document costs a third less at
// this bound than at 1024.
constexpr qsizetype CutBound = 512;

// The longest piece a cut leaves, and two pieces of one run that together
// are no longer than this are joined again. Short of the bound, so that a
// piece has room for what is typed or inserted next: cutting again changes
// the number of paragraphs, and the control then paints the whole view.
constexpr qsizetype CutPiece = CutBound * 3 / 4;

// Characters of Text a break stands for, less the one it takes in the document.
constexpr int textExcess(Break kind)
{
    return kind == Break::CrLf ? 1 : kind == Break::Lf ? 0 : -1;
}

// The kind of break whose textExcess is `excess`.
constexpr Break breakOfExcess(int excess)
{
    return excess > 0 ? Break::CrLf : excess == 0 ? Break::Lf : Break::Soft;
}
static_assert(breakOfExcess(textExcess(Break::CrLf)) == Break::CrLf && breakOfExcess(textExcess(Break::Lf)) == Break::Lf
              && breakOfExcess(textExcess(Break::Soft)) == Break::Soft);

struct StandIn {
    qsizetype offset;     // in the document text
    char16_t original;    // the character of Text it stands for
};

// Consecutive breaks of one kind.
struct BreakRun {
    Break kind;
    qsizetype count;
    friend bool operator==(const BreakRun &, const BreakRun &) = default;
};

// Appends one break to runs, joining it to the last run when of its kind.
void appendBreak(QList<BreakRun> &runs, Break kind, qsizetype count = 1);

struct Converted {
    // Document text: every break is ParagraphBreak, except that when every
    // break is a CR LF the text is shared with Text, CR LF and all (the
    // document turns each CR LF into one break itself).
    QString text;
    bool keepsCrLf = false;    // the text is Text itself, CR LFs and all
    QList<BreakRun> breaks;    // the kind of each break, in order
    QList<StandIn> standIns;   // in order of offset
    // The kind of break each JoinedBreak in text stands for; none are in it
    // when this is empty.
    std::optional<Break> joined;
    // Per paragraph of text, the JoinedBreaks in it; filled with joined.
    std::vector<qint8> joinedCounts;
};

// Text as the document holds it; runs longer than `bound` are cut into
// pieces no longer than `piece`.
Converted toDocument(const QString &text, qsizetype bound = CutBound, qsizetype piece = CutPiece);

// Joins runs of short lines into paragraphs of at most `lines` lines and
// `chars` characters, breaks included. Only breaks of one kind become
// JoinedBreaks: `kind`, or when none is given the kind most of the text's
// breaks are. Lines with right-to-left text or
// characters beyond the first plane keep a paragraph of their own (a
// paragraph's direction and shaping run over all its lines), and so do the
// pieces of a cut run.
void joinShortLines(Converted &c, std::optional<Break> kind = std::nullopt, int lines = JoinLines,
                    qsizetype chars = CutPiece);

// No fewer than the paragraphs toDocument and joinShortLines make of `text`
// with the bounds above, counted in one pass without building them.
qsizetype paragraphsAtMost(QStringView text);

// Back to Text: `raw` is document text whose ParagraphBreaks have the kinds
// in `breaks`, in order, whose JoinedBreaks stand for `joined`, and whose
// stand-ins are `standIns` (offsets in raw).
QString toText(QStringView raw, const QList<BreakRun> &breaks, const QList<StandIn> &standIns,
               Break joined = Break::CrLf);

// The character a stand-in shows for `original`, and whether a character of
// Text needs one.
QChar standInFor(char16_t original);
bool needsStandIn(char16_t c);

// Whether a run may be cut before offset i: not inside a surrogate pair, not
// before a mark that belongs to the character before it, and not beside a
// JoinedBreak.
bool canCutAt(QStringView run, qsizetype i);

// Offsets, ascending, where soft breaks cut `run` so that no piece is longer
// than `bound`; empty when it is not longer. Each cut prefers to follow a
// space, a tag's end or Japanese punctuation, so that it looks like a wrap.
QList<qsizetype> cutPoints(QStringView run, qsizetype bound = CutPiece);

// Whether the text holds characters drawn right only when shaped with their
// neighbours: marks, joiners, variation selectors, and characters beyond the
// first plane (emoji, their modifiers, ideographic variants). The scripts
// that always need shaping (Arabic, Indic and the like) are shaped anyway.
bool needsShaping(QStringView text);

// Whether an edit at `at` leaves alone how the paragraph's text before it is
// drawn, so that only the lines from the edit on can look different. Not so
// when the paragraph holds right-to-left text or characters beyond the
// first plane (their order and shapes depend on what follows), or when
// nothing before `at` is of a script: leading punctuation and digits take
// the script of what follows them.
bool drawnAloneBefore(QStringView paragraph, qsizetype at);

} // namespace DocumentText
