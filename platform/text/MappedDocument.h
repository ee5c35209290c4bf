#pragma once
#include "platform/text/DocumentText.h"
#include "platform/text/TextOffsets.h"

#include <QMetaObject>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>

#include <optional>
#include <vector>

class QTextDocument;

// The editing control's document model, with no widget: a QTextDocument
// and how its paragraphs map to Text, the whole document as the user and
// the files see it. A "line" here is a shown line: a CR LF or a bare LF
// ends it (each is a paragraph break of the document), unlike a file line,
// which only a CR or a CR LF ends.
//
// Every paragraph break of the document has a kind: a CR LF or a bare LF,
// both in Text, or a soft break, which is not in Text and cuts a run longer
// than DocumentText::CutBound into pieces. Short lines read in may share a
// paragraph, held apart by DocumentText::JoinedBreak, each one standing for
// a break of joinedKind(). Characters the document cannot keep as
// themselves are held by stand-ins, marked in their character format.
//
// Edits that add, take out or change breaks go through the primitives
// below, or are told with edited() (edits the widget lets Qt make, undo and
// redo are told by the document itself once its outermost edit block is
// closed). A primitive brings the offsets up to date for the paragraphs it
// touched only, so reading a position costs in proportion to the
// paragraphs edited since the last read, never to the document, inside an
// open edit block too. Primitives run inside transactions that nest; the
// outermost one, when it ends, says which paragraphs were touched.
class MappedDocument
{
public:
    using Break = DocumentText::Break;

    // Maps doc, which outlives this.
    explicit MappedDocument(QTextDocument *doc);
    ~MappedDocument();
    MappedDocument(const MappedDocument &) = delete;
    MappedDocument &operator=(const MappedDocument &) = delete;

    QTextDocument *document() const { return m_doc; }

    // Reading. Positions count characters of Text; document positions those
    // of the QTextDocument, where every break is one character.
    QString text() const;
    // The part of Text the document positions [docStart, docEnd) hold.
    QString textOfRange(int docStart, int docEnd) const;
    int textLength() const;
    int toTextPosition(int documentPos) const;
    // A Text position at a soft break is the start of the paragraph after
    // it; one inside a CR LF is the end of its line.
    int toDocumentPosition(int textPos) const;
    // The kind of the break before the block (a CR LF for the first).
    Break breakBefore(const QTextBlock &block) const;
    bool mayHoldOtherBreaks() const { return m_mayHoldOtherBreaks; }
    std::optional<Break> joinedKind() const { return m_joinedKind; }
    bool mayHoldStandIns() const { return m_mayHoldStandIns; }
    // Read from the text: right inside an open edit block too.
    static bool holdsJoined(const QTextBlock &block)
    {
        return block.text().contains(QChar(DocumentText::JoinedBreak));
    }
    // Whether the offsets agree with those read afresh from the whole
    // document, and how often they were read from it: for tests and
    // fuzzing, which check the invariants below.
    bool offsetsMatchDocument() const;
    int wholeReads() const { return m_wholeReads; }

    // Transactions: the paragraphs touched while the outermost is open, as
    // numbers of paragraphs in the document after it (a paragraph taken out
    // is reported as the one that took its place).
    struct Touched {
        int first = 0;
        int last = 0;
        friend bool operator==(const Touched &, const Touched &) = default;
    };
    void beginEdit();
    // Nothing for an inner transaction, or when nothing was touched.
    std::optional<Touched> endEdit();
    class Transaction
    {
    public:
        explicit Transaction(MappedDocument &doc) : m_doc(doc) { m_doc.beginEdit(); }
        ~Transaction() { m_doc.endEdit(); }
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        MappedDocument &m_doc;
    };

    // The primitives. Each is a transaction of its own, nested in any that
    // is open. Those that make several edits of the document (insert,
    // partJoined, normalize) make them in one edit block, one step to undo
    // unless the caller has one open; the others make one edit, and the
    // caller decides which step it joins.

    // Puts Text in as the whole document, with no history to undo: its lines
    // already joined when converted.joined is set.
    void setText(const DocumentText::Converted &converted);
    // The document, new to this, was built whole elsewhere of `converted`
    // (its breaks and joined lines; its text may be empty) as setText puts
    // it in: takes its state so, with no edit. `standIns` says whether some
    // character is held by a stand-in.
    void adoptBuilt(const DocumentText::Converted &converted, bool standIns);
    // Puts Text in place of the cursor's selection, leaving the cursor after
    // it; its short lines are joined when joinLines (as setText joins them).
    // Paragraphs the selection makes one have their joined lines parted
    // first; the paragraph left keeps the kind of break before the
    // selection's start; pieces left short are joined, runs made long cut.
    void insert(QTextCursor &cursor, const QString &text, bool joinLines = false);
    // Takes out the cursor's selection; the paragraph left keeps the kind of
    // break before the selection's start. (Taken out from a paragraph's start
    // across a break, the document alone leaves it the later one's.)
    void remove(QTextCursor &cursor);
    // Gives each line of every paragraph of [from, to] a paragraph of its
    // own; positions stay.
    void partJoined(int from, int to);
    // The same for the paragraphs holding from and to only: those an edit
    // of [from, to) makes one.
    void partJoinedAround(int from, int to);
    // Cuts paragraphs of [from, to] that have grown too long and joins
    // pieces that no longer need their soft break.
    void normalize(int from, int to);
    // Cuts the caret's paragraph, which `length` more characters typed at
    // the caret would make too long, never at the caret; false when no cut
    // was found.
    bool cutBeforeTyping(const QTextCursor &caret, int length);
    // Gives the paragraph holding pos the kind of break before it.
    void restoreBreakKind(int pos, Break kind);
    // A paragraph break of the kind at the cursor.
    void insertBreak(QTextCursor &cursor, Break kind);
    // Takes out the break at document position at (the end of a paragraph).
    void removeBreak(int at);

    // Tells of an edit the document was given otherwise, inside an open
    // edit block: nothing changed outside the paragraphs holding [from, to]
    // and the one after them, positions as they are now.
    void edited(int from, int to);

private:
    // Brings the offsets up to date with the document before they are read.
    void sync() const;
    // Every paragraph's steps read again.
    void rebuild() const;
    // The offsets of text just set, from its conversion.
    void assignOffsets(const DocumentText::Converted &converted);
    // The steps of the paragraphs [from, to] anew, in place of `removed`
    // steps from from's on; false when they cannot be.
    bool replaceSteps(const QTextBlock &from, const QTextBlock &to, int removed) const;
    // What the break before the block adds to Text: its step in the offsets.
    qint8 stepBefore(const QTextBlock &block) const;
    // What the JoinedBreaks of the paragraph before the block add to Text.
    qint8 joinedStepBefore(const QTextBlock &block) const;
    // Text characters less document characters before the block numbered k.
    int excessBefore(int blockNumber) const;
    // JoinedBreaks in the paragraph's first `length` characters (all of them
    // when -1).
    int joinedIn(const QTextBlock &block, int length = -1) const;
    // Whether positions count the JoinedBreaks: CR LFs, two characters of
    // Text each, where the document has one.
    bool countsJoined() const { return m_joinedKind == Break::CrLf; }
    bool usesOffsets() const { return m_mayHoldOtherBreaks || countsJoined(); }
    void insertConverted(QTextCursor &cursor, const DocumentText::Converted &converted);
    void onContentsChange(int position, int removed, int added);
    // Notes the paragraphs holding [from, to] and the one after as edited.
    void touch(int from, int to);

    // Document positions that follow the edits after they were set.
    struct Range {
        QTextCursor from;
        QTextCursor to;
        // Makes range hold [from, to] as well.
        static void widen(QTextDocument *doc, std::optional<Range> &range, int from, int to);
    };

    QTextDocument *m_doc;
    QMetaObject::Connection m_contentsChange;

    // The break state. Only the primitives write it (setText anew).
    //
    // Invariant: while m_mayHoldOtherBreaks is false every paragraph break
    // is a CR LF (set before a bare LF or a soft break goes in; cleared only
    // by setText).
    bool m_mayHoldOtherBreaks = false;
    // The kind every JoinedBreak of the document stands for; empty while the
    // document holds none (set by setText, or by insert joining lines into a
    // document that had none).
    std::optional<Break> m_joinedKind;
    // Set when a stand-in was stored, cleared by setText.
    bool m_mayHoldStandIns = false;

    // The offsets. Invariant, whenever they are read (sync first): while
    // m_offsetsValid, m_offsets holds one step per paragraph, the excess of
    // the break before it (see TextOffsets), and while countsJoined()
    // m_joinedOffsets holds per paragraph the JoinedBreaks of the one
    // before it; both agree with the document, except in the paragraphs of
    // m_pending, in whose place they hold the steps of the m_pendingBlocks
    // paragraphs the document had before those edits. Not valid only inside
    // setText and the insert that brings the first joined lines (both read
    // the whole document anyway), and after an edit no one told of, which
    // the next read finds and reads again from the whole document.
    mutable TextOffsets m_offsets;
    mutable TextOffsets m_joinedOffsets;
    mutable bool m_offsetsValid = false;
    // The paragraphs edited since the offsets last agreed, from the one
    // holding `from` to the one after the one holding `to` (the cursors
    // follow later edits), and the document's paragraphs before them.
    mutable std::optional<Range> m_pending;
    mutable int m_pendingBlocks = 0;
    // The document's paragraphs after the last edit told of; others mean
    // an edit no one told of.
    mutable int m_expectedBlocks = 0;
    mutable int m_wholeReads = 0;

    // Caches, each valid as said.
    //
    // The offsets of the JoinedBreaks in the paragraph read last, while its
    // place, revision and length are these. Cleared by every edit, since
    // inside an open edit block a paragraph's revision does not change.
    struct JoinedCache {
        int position = -1;
        int revision = -1;
        int length = -1;
        std::vector<int> offsets;
    };
    mutable JoinedCache m_joinedCache;
    // Per block format index: the kind of break it marks (-1: not read yet).
    // A format index keeps its format for the document's life; cleared by
    // setText.
    mutable std::vector<qint8> m_kindOfFormat;

    // Transactions open, and what the outermost has touched so far.
    int m_openEdits = 0;
    std::optional<Range> m_touched;
};
