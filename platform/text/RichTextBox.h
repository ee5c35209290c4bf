#pragma once
#include "platform/text/DocumentText.h"
#include "platform/text/MappedDocument.h"
#include "platform/text/ShownLayouts.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AlignedLayout;
struct BuiltDocument;

// The multi-line editing control. Its Text is the whole document; every
// character, lone CR and LF included, is kept exactly as it was set.
// Positions count characters of Text.
//
// A line here is a shown line: each line of Text, whether it ends in CR LF
// or a bare LF, is a paragraph of the document, or short lines read in
// share one (held apart by DocumentText::JoinedBreak); a run longer than
// DocumentText::CutBound is cut into paragraphs by soft breaks that are not
// in Text. The user edits across a soft break as if it were not there, and
// joined lines as if each were a paragraph. The document, its Text, its
// positions and every edit that changes a break are a MappedDocument's;
// this control has the widget's part: events, the caret, formats, finding
// and painting. Reading positions, the selection or its formatting never
// walks the whole document, inside an open step too: they cost in
// proportion to the paragraphs edited since the last read and to the
// selection's format runs only.
class RichTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit RichTextBox(QWidget *parent = nullptr);

    // The whole document; writing replaces all of it (one undo step).
    QString Text() const;
    void setText(const QString &text);
    // Takes a document DocumentBuilder made of a whole text, built on its
    // thread, in place of the one it holds: as setText, but with work in
    // proportion to the paragraphs only, none to the characters. The old
    // document is destroyed on a thread of its own.
    void adoptDocument(BuiltDocument built);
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
    // A long search tells `progress` how far it has come, in document
    // positions, every few milliseconds.
    int Find(const QString &text, qint64 end, const std::function<void(qint64 done, qint64 total)> &progress = {});

    // Converts between Text positions and positions in the underlying
    // QTextDocument (where every break is one character, a soft one too).
    // A Text position at a soft break is the start of the paragraph after it.
    int toDocumentPosition(int textPos) const;
    int toTextPosition(int documentPos) const;
    // The part of Text that the document positions [docStart, docEnd) hold.
    QString textOfDocumentRange(int docStart, int docEnd) const { return m_model->textOfRange(docStart, docEnd); }
    // The document model, for tests and fuzzing that check its invariants.
    const MappedDocument &mapped() const { return *m_model; }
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
    // Raised once document() is another one (adoptDocument): whoever
    // watches the document's own signals connects to the new one.
    void documentReplaced();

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
    void mouseMoveEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    using Break = DocumentText::Break;
    void emitSelChangeIfMoved();
    // Connects to the document and its layout (m_layout) what the control
    // follows of them.
    void watchDocument();
    // Sets the control's caret and selection to those of c.
    void placeCaret(const QTextCursor &c);
    // Repaints the lines of an edited paragraph that may have changed.
    void repaintEditedLines(const QTextBlock &block);
    // Rows a line cut by soft breaks shares between pieces (see
    // AlignedLayout): the last lines of the pieces before the first block
    // shown hang into its first row and are painted here.
    void paintHangingRows(const QList<QTextBlock> &hanging);
    // Qt's scroll range counts each piece's lines, a shared row twice: the
    // range is set again from the rows shown.
    void fixScrollRange();
    // Where a click at pos in a shared row falls when Qt, which gives the
    // row to its last piece, puts it at that piece's start; -1 elsewhere.
    int positionOnSharedRow(const QPoint &pos) const;
    // Moves by rows, or to a row's start or end, as the key asks, when the
    // caret's row or the one it goes to is shared by pieces; false when the
    // key is no such move or Qt's own move is right.
    bool moveByRowInCutLine(QKeyEvent *e);
    void applyShaping();
    // Shapes the document from now on if text coming in needs it.
    void shapeIfNeeded(QStringView incoming);
    // Clears a stand-in's format from what is typed next at the caret.
    void keepTypingPlain();
    // Puts text in place of the cursor's selection, its short lines joined
    // when joinLines.
    void insertMapped(QTextCursor &cursor, const QString &text, bool joinLines = false);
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
    // Redo leaves the caret after a step's last edit. When the history has
    // gained entries since it had `entries` (joins, cuts, a break's kind
    // made after the key's own edit), ends the step with an edit at pos, the
    // caret a plain editor's redo leaves: call inside the open step.
    void endStepAt(int pos, int entries);
    // What a key does, once a deletion that joins a run of them is told
    // apart (keyPressEvent notes what it wrote or took out around this).
    void actOnKey(QKeyEvent *e);
    // What a key does once any joined lines it edits across are parted; the
    // key handler's work after its moves.
    void editByKey(QKeyEvent *e);
    // Qt's own handling of the key, its edit told to the model.
    void qtKeyPress(QKeyEvent *e);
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
    void insertLineEnd();
    // A character property of the selection (of the typing format when
    // nothing is selected); nothing when the selection mixes values.
    template <typename Extract>
    auto selCharProperty(Extract extract) const -> std::optional<decltype(extract(QTextCharFormat()))>;
    template <typename Apply>
    void mergeSelFormat(Apply apply);

    // The document's layout, the document's own; another document comes
    // with its own (adoptDocument).
    AlignedLayout *m_layout = nullptr;
    // Text, positions and the break state of the document; every edit that
    // adds, takes out or changes a break goes through it.
    std::unique_ptr<MappedDocument> m_model;
    ShownLayouts m_shown;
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
