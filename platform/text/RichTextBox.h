#pragma once
#include "platform/text/DocumentText.h"
#include "platform/text/ShownLayouts.h"
#include "platform/text/TextOffsets.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <optional>
#include <utility>
#include <vector>

class AlignedLayout;

// The multi-line editing control. Its Text is the whole document; every
// character, lone CR and LF included, is kept exactly as it was set.
// Positions count characters of Text.
//
// Each line of Text, whether it ends in CR LF or a bare LF, is a paragraph
// of the document, or short lines read in share one (held apart by
// DocumentText::JoinedBreak); a run longer than DocumentText::CutBound is
// cut into paragraphs by soft breaks that are not in Text. The user edits
// across a soft break as if it were not there, and joined lines as if each
// were a paragraph. Reading positions, the selection or
// its formatting never walks the whole document: they cost in proportion to
// the selection's format runs only.
class RichTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit RichTextBox(QWidget *parent = nullptr);

    // The whole document; writing replaces all of it (one undo step).
    QString Text() const;
    void setText(const QString &text);
    // Replaces the whole text as one step the user can undo (replace-all),
    // unlike setText, which starts a new history as opening a file does.
    void replaceText(const QString &text);
    // Length of Text without building it.
    int textLength() const;
    // No less than the memory setText takes beyond `text` itself, at its
    // peak: the document, its paragraphs and their layouts.
    static qint64 memoryToSet(QStringView text);

    // Start of the selection (the caret when nothing is selected); writing
    // moves the caret there and selects nothing. Clamped to the text.
    int SelStart() const;
    void setSelStart(int pos);
    int SelLength() const;
    // The caret as the user sees it (the moving end of the selection).
    int caretPosition() const;
    // Selects Text[start, start + length) with the caret at its end.
    void select(int start, int length);

    // The selected text; writing replaces the selection or inserts at the
    // caret and leaves the caret after what was written.
    QString SelText() const;
    void setSelText(const QString &text);

    // Character formatting of the selection: nothing when the selection mixes
    // several values. Writing applies to the selection, or to what is typed
    // next at the caret when nothing is selected.
    std::optional<bool> SelBold() const;
    void setSelBold(bool on);
    std::optional<bool> SelItalic() const;
    void setSelItalic(bool on);
    std::optional<bool> SelUnderline() const;
    void setSelUnderline(bool on);
    std::optional<QString> SelFontName() const;
    void setSelFontName(const QString &family);
    std::optional<double> SelFontSize() const;
    void setSelFontSize(double points);

    enum Alignment { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };
    // Paragraph alignment of the selection; nothing when its paragraphs differ.
    std::optional<int> SelAlignment() const;
    void setSelAlignment(int alignment);

    // Searches from the caret up to Text position end (beyond the text means
    // its end), ignoring letter case. On a match selects it, caret at its end,
    // and returns its position; otherwise returns -1 and changes nothing.
    int Find(const QString &text, qint64 end);

    // Converts between Text positions and positions in the underlying
    // QTextDocument (where every break is one character, a soft one too).
    // A Text position at a soft break is the start of the paragraph after it.
    int toDocumentPosition(int textPos) const;
    int toTextPosition(int documentPos) const;
    // The part of Text that the document positions [docStart, docEnd) hold.
    QString textOfDocumentRange(int docStart, int docEnd) const { return textOfRange(docStart, docEnd); }
    // True while setText puts a new text in: the document's changes then
    // are no edits.
    bool settingText() const { return m_settingText; }

    // Groups every edit made while it lives into one undo step.
    class EditBlock
    {
    public:
        explicit EditBlock(RichTextBox *box);
        ~EditBlock();
        EditBlock(const EditBlock &) = delete;
        EditBlock &operator=(const EditBlock &) = delete;

    private:
        QPointer<RichTextBox> m_box;
        QTextCursor m_cursor;
    };

signals:
    // Raised after every change of the selection or the caret.
    void SelChange();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    using Break = DocumentText::Break;
    void emitSelChangeIfMoved();
    // Sets the control's caret and selection to those of c.
    void placeCaret(const QTextCursor &c);
    // Repaints the lines of an edited paragraph that may have changed.
    void repaintEditedLines(const QTextBlock &block);
    void applyShaping();
    // Shapes the document from now on if text coming in needs it.
    void shapeIfNeeded(QStringView incoming);
    // Clears a stand-in's format from what is typed next at the caret.
    void keepTypingPlain();
    // Puts text in place of the cursor's selection, its short lines joined
    // when joinLines.
    void insertMapped(QTextCursor &cursor, const QString &text, bool joinLines = false);
    void insertConverted(QTextCursor &cursor, const DocumentText::Converted &converted);
    QString textOfRange(int docStart, int docEnd) const;
    Break breakBefore(const QTextBlock &block) const;
    // What the break before the block adds to Text: its step in the offsets.
    qint8 stepBefore(const QTextBlock &block) const;
    // Text characters less document characters before the block numbered k.
    int excessBefore(int blockNumber) const;
    // The offsets of every paragraph, from the document.
    void rebuildOffsets() const;
    // The offsets of text just set, from its conversion.
    void assignOffsets(const DocumentText::Converted &converted);
    // Whether positions count the JoinedBreaks: CR LFs, two characters of
    // Text each, where the document has one.
    bool countsJoined() const { return m_joinedKind == Break::CrLf; }
    bool usesOffsets() const { return m_mayHoldOtherBreaks || countsJoined(); }
    // JoinedBreaks in the paragraph's first `length` characters (all of them
    // when -1).
    int joinedIn(const QTextBlock &block, int length = -1) const;
    // Read from the text, not the cache: also right inside an open step.
    static bool holdsJoined(const QTextBlock &block)
    {
        return block.text().contains(QChar(DocumentText::JoinedBreak));
    }
    // What the JoinedBreaks of the paragraph before the block add to Text.
    qint8 joinedStepBefore(const QTextBlock &block) const;
    // The steps of the paragraphs [from, to] anew, in place of `removed`
    // steps from from's on.
    void replaceSteps(const QTextBlock &from, const QTextBlock &to, int removed);
    // The steps of the block and the one after it read again, when the
    // offsets were right before its edit.
    void refreshSteps(const QTextBlock &block);
    // Gives each line of the paragraph holding pos a paragraph of its own;
    // positions stay. Done where a line needs one (an alignment is a
    // paragraph's), and before an edit makes two paragraphs one (after, for
    // a drop), so that joined lines gather in no paragraph beyond what
    // reading put in one. Typing leaves joined lines as they are: parting
    // them repaints the whole view.
    void splitJoined(int pos);
    // The same for every paragraph of [from, to].
    void splitJoined(int from, int to);
    // The same for the paragraphs holding from and to only: those an edit
    // of [from, to) makes one.
    void partJoinedAround(int from, int to);
    // Takes out the cursor's selection; the paragraph left keeps the kind of
    // break before the selection's start. (Taken out from a paragraph's
    // start across a break, the document leaves it the later one's.)
    void removeSelectionKeepingBreak(QTextCursor &cursor);
    // Sets the caret anew, laid out afresh, once the outermost step is closed.
    void showCaretAfresh();
    bool selectionSpansParagraphs() const;
    // The positions whose paragraphs' joined lines the key parts before it
    // edits: those of paragraphs it may make one, and the caret's when it
    // takes out a word or the rest of a line, which stops at a line's end as
    // at a paragraph's. None when they hold no joined lines.
    std::optional<std::pair<int, int>> joinedToPartFirst(const QKeyEvent *e) const;
    // Where undoing the key's edit leaves the caret, as it does where each
    // line is a paragraph: given to the step that parts the lines first.
    int caretAfterUndoing(const QKeyEvent *e) const;
    // Moves by a word as the key asks when the caret is in joined lines,
    // stopping at a line's end and start as at a paragraph's; false when the
    // key is no such move or Qt's own move is right.
    bool moveByWordInJoined(QKeyEvent *e);
    // Where a move by a word from pos ends, found over the whole line when
    // pos is in a line cut by soft breaks, as in a plain editor; -1 where
    // the move goes over a line's break, or the line is not cut. An edge at
    // a soft break is the start of the piece after it, or the end of the
    // one before when earlierPiece.
    int wordEdgeInCutLine(int pos, bool next, bool earlierPiece) const;
    // Moves by a word as the key asks when the caret's line is cut by soft
    // breaks and Qt's move would stop at one; a word deletion there selects
    // the word, which the key then takes out. False when the key is no such
    // move (or is such a deletion).
    bool wordAcrossSoftBreaks(QKeyEvent *e);
    // Called by an edit that adds, removes or changes the kind of a break
    // before the document tells of it (at the end of the outermost edit
    // block): positions read until then cannot trust the offsets.
    void breaksChanging() { m_breaksChanging = true; }
    // Brings the offsets of the paragraphs an edit touched up to date.
    void onContentsChange(int position, int removed, int added);
    // Cuts paragraphs that have grown too long and joins pieces that no
    // longer need their soft break, in the paragraphs of [from, to].
    void normalize(int from, int to);
    // Redo leaves the caret after a step's last edit. When the history has
    // gained entries since it had `entries` (joins, cuts, a break's kind
    // made after the key's own edit), ends the step with an edit at pos, the
    // caret a plain editor's redo leaves: call inside the open step.
    void endStepAt(int pos, int entries);
    // Whether an editing key at the caret may leave pieces to join or cut.
    bool keyNeedsNormalizing(const QKeyEvent *e) const;
    // Whether the character a deletion key takes out of the caret's piece,
    // not at its break, leaves the pieces of its line as they are: then Qt
    // alone takes it out, and Deletes in a row there are one step to undo.
    bool leavesPiecesApart(const QKeyEvent *e) const;
    // Takes out the selection when it lies within one line cut by soft
    // breaks, keeping a soft break where it was; false otherwise.
    bool takeOutWithinCutLine();
    // Whether the key takes out one JoinedBreak and nothing else.
    bool takesJoinedBreak(const QKeyEvent *e) const;
    // Takes out the break at the caret when the key deletes just that, the
    // paragraph left keeping the kind of the break before it; false when
    // the key does something else.
    bool takeOutLineEnd(const QKeyEvent *e);
    // Whether a key typed now joins the last typed key's step to undo: the
    // caret is where that key left it and the history has no entry since
    // (Qt merges such typing).
    bool continuesTyping() const;
    void noteTyped();
    // Cuts the caret's paragraph, which `length` more characters typed at
    // the caret would make too long; false when it found no cut.
    bool cutBeforeTyping(int length);
    void insertLineEnd();
    // After text that began at `pos` was taken out: the paragraph holding pos
    // gets back the kind of break it had before. (Taking out from the start
    // of a paragraph across a break leaves the format of the later one.)
    void restoreBreakKind(int pos, Break kind);

    // Set once a bare LF or a soft break may be in the document; until then
    // every paragraph break is a CR LF, and positions are found without the
    // offsets unless JoinedBreaks are counted.
    bool m_mayHoldOtherBreaks = false;
    // Per paragraph: the excess of the break before it, kept up to date by
    // each change the document tells of; valid while m_offsetsValid and
    // not m_breaksChanging.
    mutable TextOffsets m_offsets;
    // The kind of break the document's JoinedBreaks stand for; empty when
    // the text set had no lines to join.
    std::optional<Break> m_joinedKind;
    // Per paragraph, while countsJoined(): the JoinedBreaks of the one
    // before it. Kept with m_offsets.
    mutable TextOffsets m_joinedOffsets;
    // The offsets of the JoinedBreaks in the paragraph read last, while its
    // place, revision and length are these. Cleared by every change the
    // document tells of and by the control's own edits, since inside an open
    // step a paragraph's revision does not change.
    struct JoinedCache {
        int position = -1;
        int revision = -1;
        int length = -1;
        std::vector<int> offsets;
    };
    mutable JoinedCache m_joinedCache;
    mutable bool m_offsetsValid = false;
    mutable bool m_breaksChanging = false;
    // Per block format index: the kind of break it marks (-1: not known yet).
    mutable std::vector<qint8> m_kindOfFormat;
    // A character property of the selection (of the typing format when
    // nothing is selected); nothing when the selection mixes values.
    template <typename Extract>
    auto selCharProperty(Extract extract) const -> std::optional<decltype(extract(QTextCharFormat()))>;
    template <typename Apply>
    void mergeSelFormat(Apply apply);

    // The document's layout, the document's own: the control never sets
    // another document.
    AlignedLayout *m_layout = nullptr;
    ShownLayouts m_shown;
    bool m_mayHoldStandIns = false;   // set when a stand-in was stored, cleared by setText
    bool m_shaped = false;   // set when text that needs shaping came in, cleared by setText
    bool m_settingText = false;
    int m_openSteps = 0;           // EditBlocks open
    bool m_partingJoined = false;  // a key acts inside the step that parted joined lines for it
    bool m_caretToShow = false;    // set the caret afresh when the last one closes
    // The last double click, which a press soon after at its place makes a
    // triple click.
    QElapsedTimer m_doubleClicked;
    QPoint m_doubleClickedAt;
    // Where the last key typed or text committed left the caret, and the
    // entries of the history and the count of writes then.
    struct TypedEnd {
        int position = -1;
        int entries = -1;
        int writes = -1;
    };
    TypedEnd m_typedEnd;
    // Characters taken out by Delete and Backspace one by one, which a plain
    // editor's history holds as one step: it merges a deletion beside them
    // into that step when the characters meet as they were written, one
    // right after the other. The control makes the two one step by undoing
    // the run and taking out the longer one. Valid while its step is the
    // last in the history (as after undoing and redoing later steps): the
    // history holds as many entries and Text as many characters as right
    // after it, and undoing it brings back the run and nothing else.
    struct DeletedRun {
        int start = -1;   // Text position, where the caret stays
        QString text;     // what the run took out
        int entries = -1;
        int characters = -1;   // of Text
        bool inARowBefore = false;   // the character before was written right before the run
        bool inARowAfter = false;    // the one after right after it
    };
    DeletedRun m_deletedRun;
    bool m_takingOutRun = false;
    // Takes out what a Delete or Backspace takes out of the caret's line as
    // such a run, joining the run before it where a plain editor would;
    // false when the key takes out a line end or nothing.
    bool takeOutAsRun(QKeyEvent *e);
    // The document positions of the characters the key takes out; empty when
    // it takes out a line end or nothing.
    std::pair<int, int> charDeletionRange(const QKeyEvent *e) const;
    // Where Text holds characters not written one right after the other,
    // since the text was set (the latest ones): a text written, at both its
    // ends while it is there (undo may take it out and put it back), and a
    // place where text was taken out from between characters written in a
    // row, while nothing stands there again. Either holds while the step
    // that made it is not undone.
    struct Seam {
        QTextCursor before;   // stays where text is written at it
        QTextCursor after;
        bool written = false;
        int entries = 0;   // of the history after the step
    };
    std::vector<Seam> m_seams;
    bool writtenInARow(int textPos) const;
    void noteTakenOut(int docPos);
    // Text written at the document positions [docStart, docEnd).
    void noteWritten(int docStart, int docEnd);
    // The last character written, and the document's revision then: what
    // is written right after it, while it is there, follows it in a row.
    Seam m_lastWritten;
    int m_lastWrittenRevision = -1;
    // Texts and line ends written so far, undone or not: what a plain
    // editor's history sees written in a row has none written between.
    int m_writes = 0;
    // Whether steps were undone, and the history's entries, before the key
    // or text now coming in: its edit drops the steps undone, and with them
    // what they wrote and took out.
    struct HistoryBefore {
        bool redo = false;
        int entries = 0;
    };
    HistoryBefore m_historyBefore;
    void noteHistory();
    void forgetUndone();
    void settleWritten();
    int m_keyDepth = 0;   // keyPressEvent calls open
    int m_lastAnchor = 0;
    int m_lastPosition = 0;
};
