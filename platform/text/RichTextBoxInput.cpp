// The editing control's input: keys, the input method, drops, the context
// menu and what the clipboard carries. Edits at soft breaks act on Text as
// if the breaks were not there.
#include "platform/text/RichTextBox.h"

#include "platform/desktop/Clipboard.h"
#include "platform/text/RichTextBoxParts.h"
#include "platform/text/WidgetFixes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QScopeGuard>

#include <algorithm>

using DocumentText::Break;
using RichTextBoxParts::textLengthOf;

QMimeData *RichTextBox::createMimeDataFromSelection() const
{
    // The clipboard carries plain text only. Whatever way it leaves the
    // control (copy, cut, drag), it is the program's own, so it comes back
    // unchanged.
    return Clipboard::ownMimeData(SelText());
}

bool RichTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void RichTextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    setSelText(Clipboard::fromForeign(source));
}

bool RichTextBox::event(QEvent *e)
{
    // Cut, copy and paste belong to the window's commands, which act on
    // whichever control is active; the control must not take those keys.
    if (e->type() == QEvent::ShortcutOverride && WidgetFixes::isClipboardShortcut(static_cast<QKeyEvent *>(e))) {
        e->ignore();
        return true;
    }
    return QPlainTextEdit::event(e);
}

namespace {
bool isTyping(const QKeyEvent *e)
{
    return !e->text().isEmpty() && (e->text().front().isPrint() || e->text().front() == u'\t');
}
bool isDeleting(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace) || e->key() == Qt::Key_Backspace
           || e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)
           || e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine);
}
// Ctrl and Ctrl+Shift with a letter are commands, which Qt does not type
// even where the event carries the letter.
bool isCommand(const QKeyEvent *e)
{
    return e->modifiers() == Qt::ControlModifier || e->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier);
}
// Whether a deletion takes out what is before the caret.
bool isBackDeletion(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Backspace || e->matches(QKeySequence::DeleteStartOfWord);
}
// Whether the key takes out one character, or the break beside the caret.
bool isCharDeletion(const QKeyEvent *e)
{
    return e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace)
           || (e->key() == Qt::Key_Backspace && !e->matches(QKeySequence::DeleteStartOfWord));
}
} // namespace

bool RichTextBox::selectionSpansParagraphs() const
{
    const QTextCursor c = textCursor();
    return document()->findBlock(c.selectionStart()) != document()->findBlock(c.selectionEnd());
}

std::optional<std::pair<int, int>> RichTextBox::joinedToPartFirst(const QKeyEvent *e) const
{
    const QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    std::optional<std::pair<int, int>> range;
    if (!c.hasSelection() && isDeleting(e) && (isBackDeletion(e) ? start == 0 : start == document()->characterCount() - 1))
        return range;   // nothing to take out: no step either
    if (c.hasSelection()) {
        if (selectionSpansParagraphs())
            range = std::pair(start, end);   // the paragraphs it ends in become one
    } else if (isDeleting(e)) {
        const bool atStart = c.position() == block.position();
        const bool atEnd = c.position() == block.position() + textLengthOf(block);
        const bool back = isBackDeletion(e);
        if (back && atStart && block.previous().isValid())
            range = std::pair(block.previous().position(), start);   // joined to the paragraph before
        else if (!back && atEnd && block.next().isValid())
            range = std::pair(start, block.next().position());   // the one after joined to it
        else if (e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)
                 || e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
            range = std::pair(start, start);   // stops at a line's start or end, as at a paragraph's
    }
    if (!range)
        return range;
    if (!MappedDocument::holdsJoined(document()->findBlock(range->first)) && !MappedDocument::holdsJoined(document()->findBlock(range->second)))
        return std::nullopt;
    return range;
}

int RichTextBox::caretAfterUndoing(const QKeyEvent *e) const
{
    // Undoing an edit leaves the caret after what comes back.
    const QTextCursor c = textCursor();
    if (c.hasSelection())
        return c.selectionEnd();
    if (isBackDeletion(e))
        return c.position();
    // A deletion forward stops at the end of the caret's line.
    const QTextBlock block = c.block();
    const int at = c.position() - block.position();
    qsizetype lineEnd = block.text().indexOf(QChar(DocumentText::JoinedBreak), at);
    if (lineEnd < 0)
        lineEnd = textLengthOf(block);
    if (at == lineEnd)
        return c.position() + 1;   // the line end
    if (e->matches(QKeySequence::DeleteEndOfWord)) {
        QTextCursor moved = c;
        moved.movePosition(QTextCursor::NextWord);
        return qMin(moved.position(), block.position() + int(lineEnd));
    }
    if (e->matches(QKeySequence::DeleteEndOfLine))
        return block.position() + int(lineEnd);
    return c.position() + 1;
}

bool RichTextBox::moveByWordInJoined(QKeyEvent *e)
{
    const bool next = e->matches(QKeySequence::MoveToNextWord) || e->matches(QKeySequence::SelectNextWord);
    const bool select = e->matches(QKeySequence::SelectNextWord) || e->matches(QKeySequence::SelectPreviousWord);
    if (!next && !select && !e->matches(QKeySequence::MoveToPreviousWord))
        return false;
    QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    const QString text = block.text();
    const int at = c.position() - block.position();
    // The line's end, or the start of the line after the caret's line start;
    // none on the paragraph's last or first line, where Qt's move is right.
    const qsizetype edge = next ? text.indexOf(QChar(DocumentText::JoinedBreak), at)
                                : (at > 0 ? text.lastIndexOf(QChar(DocumentText::JoinedBreak), at - 1) : -1);
    if (edge < 0)
        return false;
    int target = 0;
    if (next && edge == at) {
        target = at + 1;   // from a line's end to the next line's start
    } else if (!next && edge + 1 == at) {
        target = at - 1;   // from a line's start to the end of the line before
    } else {
        QTextCursor moved = c;
        moved.movePosition(next ? QTextCursor::NextWord : QTextCursor::PreviousWord);
        const int by = moved.position() - block.position();
        target = next ? qMin(by, int(edge)) : qMax(by, int(edge) + 1);
    }
    c.setPosition(block.position() + target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
    ensureCursorVisible();
    e->accept();
    return true;
}

int RichTextBox::wordEdgeInCutLine(int pos, bool next, bool earlierPiece) const
{
    if (!m_model->mayHoldOtherBreaks())
        return -1;
    const auto softBefore = [this](const QTextBlock &b) { return b.previous().isValid() && m_model->breakBefore(b) == Break::Soft; };
    const QTextBlock block = document()->findBlock(pos);
    if (!block.isValid() || (!softBefore(block) && !(block.next().isValid() && softBefore(block.next()))))
        return -1;
    // Qt finds a word's edge from the characters on one side of the caret,
    // one by one: the pieces on that side are read until it stops short of
    // their end, twice as many each time.
    QTextBlock first = block;
    QTextBlock last = block;
    QString text = block.text();
    int offset = pos - block.position();
    int edge = offset;
    for (int pieces = 1;; pieces *= 2) {
        QTextLayout layout(text);
        edge = next ? layout.nextCursorPosition(offset, QTextLayout::SkipWords)
                    : layout.previousCursorPosition(offset, QTextLayout::SkipWords);
        if (next && edge == text.size() && last.next().isValid() && softBefore(last.next())) {
            for (int k = 0; k < pieces && last.next().isValid() && softBefore(last.next()); ++k) {
                last = last.next();
                text += last.text();
            }
        } else if (!next && edge == 0 && softBefore(first)) {
            QString before;
            for (int k = 0; k < pieces && softBefore(first); ++k) {
                first = first.previous();
                before.prepend(first.text());
            }
            offset += int(before.size());
            text.prepend(before);
        } else {
            break;
        }
    }
    if (edge == offset)
        return -1;   // at the line's end or start: the move goes over its break
    for (QTextBlock b = first;; b = b.next()) {
        if (edge < textLengthOf(b) + (earlierPiece ? 1 : 0) || b == last)
            return b.position() + edge;
        edge -= textLengthOf(b);
    }
}

bool RichTextBox::wordAcrossSoftBreaks(QKeyEvent *e)
{
    const bool deletes = e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord);
    const bool next = e->matches(QKeySequence::MoveToNextWord) || e->matches(QKeySequence::SelectNextWord)
                      || e->matches(QKeySequence::DeleteEndOfWord);
    const bool select = e->matches(QKeySequence::SelectNextWord) || e->matches(QKeySequence::SelectPreviousWord);
    if (!next && !select && !deletes && !e->matches(QKeySequence::MoveToPreviousWord))
        return false;
    QTextCursor c = textCursor();
    if (deletes && (isReadOnly() || c.hasSelection()))
        return false;
    const int edge = wordEdgeInCutLine(c.position(), next, deletes);
    if (edge < 0)
        return false;
    QTextCursor own = c;
    own.movePosition(next ? QTextCursor::NextWord : QTextCursor::PreviousWord);
    if (toTextPosition(edge) == toTextPosition(own.position()))
        return false;   // Qt's own edge is right
    // A deletion ends where a soft break comes, not after it: the piece it
    // leaves empty then keeps the break before it.
    if (deletes && !next && c.block().previous().isValid() && c.position() == c.block().position()
        && m_model->breakBefore(c.block()) == Break::Soft)
        c.setPosition(c.position() - 1);
    c.setPosition(edge, select || deletes ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
    if (deletes)
        return false;   // the word goes as a selection would
    ensureCursorVisible();
    e->accept();
    return true;
}

bool RichTextBox::keyNeedsNormalizing(const QKeyEvent *e) const
{
    const QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    const auto cut = [this](const QTextBlock &b) {
        return (b.previous().isValid() && m_model->breakBefore(b) == Break::Soft)
               || (b.next().isValid() && m_model->breakBefore(b.next()) == Break::Soft);
    };
    if (c.hasSelection()) {
        // Typing or deleting over a selection that reaches across a break,
        // or that may leave a piece short enough to join.
        return (isTyping(e) || isDeleting(e)) && m_model->mayHoldOtherBreaks() && (selectionSpansParagraphs() || cut(block));
    }
    if (isTyping(e))
        return textLengthOf(block) + e->text().size() > DocumentText::CutBound;
    if (!isDeleting(e) || !m_model->mayHoldOtherBreaks())
        return false;
    if (isBackDeletion(e) ? c.position() == 0 : c.position() == document()->characterCount() - 1)
        return false;   // nothing to take out: the document stays as it is
    // At a paragraph's start or end a deletion may take out a break, and the
    // paragraph left must keep the kind of break before it; next to a soft
    // break, a deletion may leave pieces to join. One character taken out
    // inside a paragraph, leaving any pieces as they are, is left to Qt, so
    // that Deletes in a row are one step to undo, as they are everywhere else.
    const bool atStart = c.position() == block.position();
    const bool atEnd = c.position() == block.position() + textLengthOf(block);
    const bool takesBreak = isCharDeletion(e) ? (isBackDeletion(e) ? atStart : atEnd) : atStart || atEnd;
    if (takesBreak)
        return true;
    return cut(block) && !(isCharDeletion(e) && leavesPiecesApart(e));
}

bool RichTextBox::leavesPiecesApart(const QKeyEvent *e) const
{
    // The character as Qt takes it out: a whole cluster forward, one code
    // point back.
    const QTextDocument *doc = document();
    const QTextCursor c = textCursor();
    const QTextBlock block = c.block();
    int from = c.position();
    int to = from;
    if (isBackDeletion(e)) {
        from = to - 1;
        if (from > block.position() && doc->characterAt(from).isLowSurrogate() && doc->characterAt(from - 1).isHighSurrogate())
            --from;
    } else {
        QTextCursor next = c;
        next.movePosition(QTextCursor::NextCharacter);
        to = next.position();
    }
    if (from < block.position() || to > block.position() + textLengthOf(block))
        return false;
    QString left = block.text();
    left.remove(from - block.position(), to - from);
    // As normalize judges two pieces of one run.
    const auto join = [](const QString &a, const QString &n) {
        return a.isEmpty() || n.isEmpty() || a.size() + n.size() <= DocumentText::CutPiece
               || !DocumentText::canCutAt(QString(a.back()) + n.front(), 1);
    };
    if (block.previous().isValid() && m_model->breakBefore(block) == Break::Soft && join(block.previous().text(), left))
        return false;
    if (block.next().isValid() && m_model->breakBefore(block.next()) == Break::Soft && join(left, block.next().text()))
        return false;
    return true;
}

bool RichTextBox::takeOutWithinCutLine()
{
    const QTextCursor c = textCursor();
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    const QTextBlock first = document()->findBlock(start);
    const QTextBlock last = document()->findBlock(end);
    if (!c.hasSelection() || first == last)
        return false;
    for (QTextBlock b = first.next();; b = b.next()) {
        if (m_model->breakBefore(b) != Break::Soft)
            return false;
        if (b == last)
            break;
    }
    // All but the first piece's part goes first, then that part: a soft
    // break stays between them, so that nothing grows long enough to be cut
    // again, and the step's last edit is where the selection was (redo
    // leaves the caret there).
    QTextCursor part(document());
    const int second = first.next().position();
    if (end > second) {
        part.setPosition(second);
        part.setPosition(end, QTextCursor::KeepAnchor);
        m_model->remove(part);   // the soft break before the rest is the kind left there anyway
    }
    const int firstEnd = first.position() + textLengthOf(first);
    if (firstEnd > start) {
        part.setPosition(start);
        part.setPosition(firstEnd, QTextCursor::KeepAnchor);
        m_model->remove(part);
    }
    const int entries = document()->availableUndoSteps();
    m_model->normalize(start, start + 1);
    endStepAt(textCursor().position(), entries);   // the caret followed the joins
    return true;
}

bool RichTextBox::takesJoinedBreak(const QKeyEvent *e) const
{
    const QTextCursor c = textCursor();
    if (c.hasSelection() || !isCharDeletion(e))
        return false;
    const int at = isBackDeletion(e) ? c.position() - 1 : c.position();
    return at >= 0 && document()->characterAt(at) == QChar(DocumentText::JoinedBreak);
}

bool RichTextBox::takeOutLineEnd(const QKeyEvent *e)
{
    QTextCursor c = textCursor();
    if (c.hasSelection())
        return false;
    const QTextBlock block = c.block();
    // A deletion back from a paragraph's start, or forward from its end,
    // takes out one break and nothing else.
    const bool back = isBackDeletion(e) && c.position() == block.position() && block.previous().isValid();
    const bool forward = (e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord)
                          || e->matches(QKeySequence::DeleteEndOfLine))
                         && c.position() == block.position() + textLengthOf(block) && block.next().isValid();
    if (!back && !forward)
        return false;
    // The paragraph the two become keeps the break before the first, which
    // the document gives it unless the first is empty.
    const QTextBlock first = back ? block.previous() : block;
    const QTextBlock second = first.next();
    const Break kept = m_model->breakBefore(first);
    const int at = first.position() + textLengthOf(first);
    const bool restores = first.previous().isValid() && textLengthOf(first) == 0 && m_model->breakBefore(second) != kept;
    const bool mayNormalize = textLengthOf(first) + textLengthOf(second) > DocumentText::CutBound
                              || (first.previous().isValid() && m_model->breakBefore(first) == Break::Soft)
                              || (second.next().isValid() && m_model->breakBefore(second.next()) == Break::Soft);
    // Alone, the deletion is an edit as Qt makes it, which the next one
    // like it joins in one step to undo.
    const bool ownStep = restores || mayNormalize;
    if (ownStep)
        c.beginEditBlock();
    m_model->removeBreak(at);
    if (ownStep) {
        const int entries = document()->availableUndoSteps();
        m_model->restoreBreakKind(at, kept);
        m_model->normalize(at, at);
        endStepAt(textCursor().position(), entries);   // the caret followed the joins
        c.endEditBlock();
    }
    // The caret moved with the edit; setting it here, inside the edit,
    // would ask the layout for a paragraph not laid out again yet.
    return true;
}

void RichTextBox::insertLineEnd()
{
    // Enter and Shift+Enter alike write the program's own line end.
    QTextCursor c = textCursor();
    c.beginEditBlock();
    m_model->remove(c);
    // At a soft break the line end takes its place, and is the step's last
    // edit: redo leaves the caret after it.
    if (m_model->mayHoldOtherBreaks()) {
        const QTextBlock b = c.block();
        if (c.position() == b.position() && b.previous().isValid() && m_model->breakBefore(b) == Break::Soft)
            m_model->removeBreak(c.position() - 1);
        else if (c.position() == b.position() + textLengthOf(b) && b.next().isValid() && m_model->breakBefore(b.next()) == Break::Soft)
            m_model->removeBreak(c.position());
    }
    m_model->insertBreak(c, Break::CrLf);
    noteWritten(c.position() - 1, c.position());
    const int entries = document()->availableUndoSteps();
    m_model->normalize(c.position() - 1, c.position());
    endStepAt(c.position(), entries);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
}

bool RichTextBox::continuesTyping() const
{
    if (m_typedEnd.position != textCursor().position() || textCursor().hasSelection()
        || m_typedEnd.entries != document()->availableUndoSteps() || m_typedEnd.writes != m_writes)
        return false;
    // Typed in another format than the text before it, it is a step of its own.
    QTextCursor before(document());
    before.setPosition(textCursor().position());
    return before.charFormat() == textCursor().charFormat();
}

void RichTextBox::noteTyped()
{
    m_typedEnd = {textCursor().position(), document()->availableUndoSteps(), m_writes};
}

std::pair<int, int> RichTextBox::charDeletionRange(const QKeyEvent *e) const
{
    // As the key goes on to take it out: over a soft break first.
    const QTextDocument *doc = document();
    const QChar joined(DocumentText::JoinedBreak);
    QTextCursor c = textCursor();
    int from = 0;
    int to = 0;
    if (isBackDeletion(e)) {
        for (QTextBlock b = c.block(); c.position() == b.position() && b.previous().isValid()
                                       && m_model->breakBefore(b) == Break::Soft;
             b = c.block())
            c.setPosition(b.position() - 1);
        if (c.position() == c.block().position() || doc->characterAt(c.position() - 1) == joined)
            return {};
        to = c.position();
        from = to - 1;
        if (from > c.block().position() && doc->characterAt(from).isLowSurrogate()
            && doc->characterAt(from - 1).isHighSurrogate())
            --from;
    } else {
        for (QTextBlock b = c.block(); c.position() == b.position() + textLengthOf(b) && b.next().isValid()
                                       && m_model->breakBefore(b.next()) == Break::Soft;
             b = c.block())
            c.setPosition(b.next().position());
        if (c.position() == c.block().position() + textLengthOf(c.block()) || doc->characterAt(c.position()) == joined)
            return {};
        from = c.position();
        c.movePosition(QTextCursor::NextCharacter);
        to = c.position();
    }
    if (m_model->mayHoldStandIns()) {
        // A stand-in is no character a plain editor holds as it is.
        QTextCursor at(document());
        at.setPosition(to);
        if (at.charFormat().hasProperty(RichTextBoxParts::OriginalCharProperty))
            return {};
    }
    return {from, to};
}

bool RichTextBox::takeOutAsRun(QKeyEvent *e)
{
    const auto [from, to] = charDeletionRange(e);
    if (from == to)
        return false;
    const int start = toTextPosition(from);
    const int end = toTextPosition(to);
    const QString taken = m_model->textOfRange(from, to);
    // Wherever the caret is: what is taken out meets the run, before or
    // after it.
    const DeletedRun &run = m_deletedRun;
    const bool still = run.entries == document()->availableUndoSteps() && run.characters == textLength();
    const bool joinsBefore = still && end == run.start && run.inARowBefore;
    const bool joinsAfter = still && !joinsBefore && start == run.start && run.inARowAfter;
    bool joins = false;
    if (joinsBefore || joinsAfter) {
        // Undoing the last step brings back the run, and nothing else, or
        // it is redone and the key makes a step of its own.
        document()->undo();
        const int runStart = toDocumentPosition(run.start);
        joins = textLength() == run.characters + int(run.text.size())
                && m_model->textOfRange(runStart, toDocumentPosition(run.start + int(run.text.size()))) == run.text;
        if (!joins)
            document()->redo();
    }
    DeletedRun next;
    if (joins) {
        next = joinsBefore ? DeletedRun{start, taken + run.text, -1, -1, writtenInARow(start), run.inARowAfter}
                           : DeletedRun{run.start, run.text + taken, -1, -1, run.inARowBefore, false};
        if (joinsAfter) {
            // The character after the one taken out, where it stands again.
            const int after = run.start + int(next.text.size());
            next.inARowAfter = writtenInARow(after);
        }
        // Selected forward, as Backspace takes out a character: undo puts
        // the run back before cursors standing at its place.
        QTextCursor c = textCursor();
        c.setPosition(toDocumentPosition(next.start));
        c.setPosition(toDocumentPosition(next.start + int(next.text.size())), QTextCursor::KeepAnchor);
        setTextCursor(c);
    } else {
        next = {start, taken, -1, -1, writtenInARow(start), writtenInARow(end)};
    }
    // A new run is a step of its own, which Qt does not merge with the
    // deletion before it where the document holds the characters in a row
    // that a plain editor does not (lines joined, read in); undoing it
    // leaves the caret after the character, as a plain editor's undo does.
    QTextCursor step = textCursor();
    if (!joins) {
        step.setPosition(to);
        step.beginEditBlock();
    }
    actOnKey(e);
    if (!joins)
        step.endEditBlock();
    next.entries = document()->availableUndoSteps();
    next.characters = textLength();
    m_deletedRun = next;
    // The characters on either side of the run were not written one right
    // after the other where one of them was written right beside it.
    if (next.inARowBefore || next.inARowAfter)
        noteTakenOut(textCursor().position());
    return true;
}

bool RichTextBox::writtenInARow(int textPos) const
{
    for (const Seam &s : m_seams) {
        const int before = toTextPosition(s.before.position());
        const int after = toTextPosition(s.after.position());
        if (document()->availableUndoSteps() >= s.entries
            && (s.written ? before < after && (textPos == before || textPos == after) : before == after && textPos == before))
            return false;
    }
    return true;
}

void RichTextBox::noteTakenOut(int docPos)
{
    forgetUndone();
    if (!writtenInARow(toTextPosition(docPos)))
        return;
    if (m_seams.size() >= 32)
        m_seams.erase(m_seams.begin());
    Seam s{QTextCursor(document()), QTextCursor(document()), false, document()->availableUndoSteps()};
    s.before.setPosition(docPos);
    s.before.setKeepPositionOnInsert(true);
    s.after.setPosition(docPos);
    m_seams.push_back(s);
}

void RichTextBox::noteWritten(int docStart, int docEnd)
{
    if (docEnd <= docStart || m_lastWrittenRevision == document()->revision())
        return;   // nothing written, or noted already for this key
    forgetUndone();
    m_lastWrittenRevision = document()->revision();
    const int entries = document()->availableUndoSteps();
    ++m_writes;
    // Written right after the last character written before, still there
    // (which took it in): the text written there grew by it.
    const bool follows = !m_lastWritten.before.isNull() && entries >= m_lastWritten.entries
                         && m_lastWritten.after.position() == docStart && m_lastWritten.before.position() < docStart;
    if (follows) {
        // The text written before takes it in; one written after it starts
        // after it now.
        for (Seam &s : m_seams) {
            if (s.written && s.after.position() == docStart)
                s.after.setPosition(docEnd);
            if (s.written && s.before.position() == docStart)
                s.before.setPosition(docEnd);
        }
    } else {
        if (m_seams.size() >= 32)
            m_seams.erase(m_seams.begin());
        Seam s{QTextCursor(document()), QTextCursor(document()), true, entries};
        s.before.setPosition(docStart);
        s.before.setKeepPositionOnInsert(true);
        s.after.setPosition(docEnd);
        s.after.setKeepPositionOnInsert(true);
        m_seams.push_back(s);
    }
    const QTextDocument *doc = document();
    const bool pair = docEnd - docStart > 1 && doc->characterAt(docEnd - 1).isLowSurrogate()
                      && doc->characterAt(docEnd - 2).isHighSurrogate();
    m_lastWritten = Seam{QTextCursor(document()), QTextCursor(document()), true, entries};
    m_lastWritten.before.setPosition(docEnd - (pair ? 2 : 1));
    m_lastWritten.before.setKeepPositionOnInsert(true);
    m_lastWritten.after.setPosition(docEnd);
    m_lastWritten.after.setKeepPositionOnInsert(true);
}

void RichTextBox::noteHistory()
{
    m_historyBefore = {document()->isRedoAvailable(), document()->availableUndoSteps()};
}

void RichTextBox::forgetUndone()
{
    // An edit after undoing drops the steps undone: what they wrote or took
    // out is in the history no more.
    if (!m_historyBefore.redo || document()->isRedoAvailable())
        return;
    const int kept = m_historyBefore.entries;
    m_historyBefore.redo = false;
    std::erase_if(m_seams, [kept](const Seam &s) { return s.entries > kept; });
    if (m_lastWritten.entries > kept)
        m_lastWritten = Seam();
}

void RichTextBox::settleWritten()
{
    // A text written keeps its end where other text is put in after it, as
    // undo puts back what was taken out there; taken out whole, it comes
    // back with undo.
    const auto settle = [this](Seam &s) {
        if (!s.written || s.before.isNull())
            return;
        s.after.setKeepPositionOnInsert(toTextPosition(s.before.position()) < toTextPosition(s.after.position()));
    };
    for (Seam &s : m_seams)
        settle(s);
    settle(m_lastWritten);
}

void RichTextBox::keyPressEvent(QKeyEvent *e)
{
    if (m_keyDepth == 0)
        noteHistory();
    ++m_keyDepth;
    const auto depth = qScopeGuard([this] {
        if (--m_keyDepth == 0)
            settleWritten();
    });
    bool asRun = false;   // taken out as a run, which notes what it took out
    // The texts written that are there before a deletion.
    quint64 writtenBefore = 0;
    if (isDeleting(e)) {
        for (size_t k = 0; k < m_seams.size() && k < 64; ++k) {
            const Seam &s = m_seams[k];
            if (s.written && toTextPosition(s.before.position()) < toTextPosition(s.after.position()))
                writtenBefore |= quint64(1) << k;
        }
    }
    const auto typed = qScopeGuard([this, e, &asRun, writtenBefore, typing = isTyping(e) && !isCommand(e) && !isReadOnly(),
                                    deleting = isDeleting(e) && !isReadOnly(), revision = document()->revision()] {
        if (typing) {
            const int at = textCursor().position();
            noteWritten(at - int(e->text().size()), at);
            noteTyped();
        } else if (deleting && !asRun && document()->revision() != revision) {
            // Where it took out a whole text written, what was on either side
            // of it may have been written in a row.
            const int at = toTextPosition(textCursor().position());
            bool wholeWritten = false;
            for (size_t k = 0; k < m_seams.size() && k < 64; ++k) {
                const Seam &s = m_seams[k];
                wholeWritten = wholeWritten
                               || ((writtenBefore >> k & 1) && toTextPosition(s.before.position()) == at
                                   && toTextPosition(s.after.position()) == at);
            }
            if (!wholeWritten)
                noteTakenOut(textCursor().position());
        }
    });
    if (!isReadOnly() && isCharDeletion(e) && !textCursor().hasSelection()) {
        asRun = takeOutAsRun(e);
        if (asRun)
            return;
    }
    actOnKey(e);
}

void RichTextBox::actOnKey(QKeyEvent *e)
{
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                       && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (wordAcrossSoftBreaks(e))
        return;
    if (moveByRowInCutLine(e))
        return;
    if (m_model->joinedKind() && moveByWordInJoined(e))
        return;
    if (m_model->joinedKind() && !isReadOnly() && (enter || isTyping(e) || isDeleting(e))) {
        if (const auto range = joinedToPartFirst(e)) {
            // Parted in the key's own step, then the key acts on paragraphs.
            QTextCursor c = textCursor();
            c.setPosition(caretAfterUndoing(e));
            c.beginEditBlock();
            m_model->partJoinedAround(range->first, range->second);
            const bool parting = std::exchange(m_partingJoined, true);
            editByKey(e);
            m_partingJoined = parting;
            c.endEditBlock();
            showCaretAfresh();
            return;
        }
    }
    editByKey(e);
}

void RichTextBox::qtKeyPress(QKeyEvent *e)
{
    QPlainTextEdit::keyPressEvent(e);
    // Inside an open step the document tells of the edit only once the
    // step is closed; it is in the caret's paragraph.
    m_model->edited(textCursor().selectionStart(), textCursor().selectionEnd());
}

void RichTextBox::editByKey(QKeyEvent *e)
{
    const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                       && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isReadOnly() && !enter && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        && std::any_of(e->text().cbegin(), e->text().cend(),
                       [](QChar ch) { return ch == u'\n' || DocumentText::needsStandIn(ch.unicode()); })) {
        // What the document would make of these characters is not Text: they
        // go in as a paste does.
        setSelText(e->text());
        e->accept();
        return;
    }
    if (enter && !isReadOnly()) {
        insertLineEnd();
        e->accept();
        return;
    }
    // The caret may have come beside a stand-in by an edit, which does not
    // count as a move.
    if (m_model->mayHoldStandIns() && isTyping(e))
        keepTypingPlain();
    if (!isReadOnly() && isTyping(e))
        shapeIfNeeded(e->text());
    if (!isReadOnly() && isDeleting(e) && !textCursor().hasSelection() && m_model->mayHoldOtherBreaks()) {
        // At a soft break a deletion takes the character of Text beside
        // it, not the break: step over the break first.
        const bool back = isBackDeletion(e);
        QTextCursor moved = textCursor();
        if (back) {
            for (QTextBlock b = moved.block(); moved.position() == b.position() && b.previous().isValid()
                                               && m_model->breakBefore(b) == Break::Soft;
                 b = moved.block())
                moved.setPosition(b.position() - 1);
        } else if (e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord)) {
            for (QTextBlock b = moved.block(); moved.position() == b.position() + textLengthOf(b)
                                               && b.next().isValid() && m_model->breakBefore(b.next()) == Break::Soft;
                 b = moved.block())
                moved.setPosition(b.next().position());
        }
        if (moved.position() != textCursor().position())
            setTextCursor(moved);
    }
    // Joined lines that a key typed would make too long part where they
    // meet, not in a line, first in the key's step; the key then acts on
    // the parted lines.
    std::optional<QTextCursor> partedStep;
    const auto closePartedStep = qScopeGuard([&partedStep] {
        if (partedStep)
            partedStep->endEditBlock();
    });
    if (!isReadOnly() && isTyping(e) && !textCursor().hasSelection() && keyNeedsNormalizing(e)
        && MappedDocument::holdsJoined(textCursor().block())) {
        partedStep = textCursor();
        // Typing that continues the last typed key's step joins that step.
        if (continuesTyping())
            partedStep->joinPreviousEditBlock();
        else
            partedStep->beginEditBlock();
        m_model->partJoined(textCursor().position(), textCursor().position());
        if (m_model->mayHoldStandIns())
            keepTypingPlain();
    }
    if (!isReadOnly() && keyNeedsNormalizing(e)) {
        if (takeOutLineEnd(e)) {
            // The break went through a cursor of its own: the caret, which
            // stayed, forgets the column it kept for Up and Down, as it does
            // when a key edits through it. (Inside the step that parts joined
            // lines first, that step sets it afresh.)
            if (!m_partingJoined)
                showCaretAfresh();
            ensureCursorVisible();
            return;
        }
        // The key's own edit and the joins and cuts it makes necessary are
        // one step to undo, which leaves the caret after what comes back.
        QTextCursor c = textCursor();
        if (c.hasSelection())
            c.setPosition(c.selectionEnd());
        const bool typing = isTyping(e) && !textCursor().hasSelection();
        // Typing that continues the last typed key's step joins that step,
        // cut and all, as typing merges where nothing is cut.
        if (typing && continuesTyping())
            c.joinPreviousEditBlock();
        else
            c.beginEditBlock();
        if (typing && m_model->cutBeforeTyping(textCursor(), int(e->text().size()))) {
            // The cut moved the caret, which forgets the typing format.
            if (m_model->mayHoldStandIns())
                keepTypingPlain();
            qtKeyPress(e);
            c.endEditBlock();
            return;
        }
        if (isDeleting(e) && takeOutWithinCutLine()) {
            c.endEditBlock();
            // The caret stood on either side of the soft break left: it goes
            // after it, which is the same place of Text.
            QTextCursor after = textCursor();
            after.setPosition(after.selectionEnd());
            setTextCursor(after);
            ensureCursorVisible();
            return;
        }
        if (isTyping(e) && textCursor().hasSelection()) {
            // The selection goes first and the pieces it leaves are joined or
            // cut, so that the typed text is the step's last edit: what is
            // typed next joins the step, and redo leaves the caret after it.
            QTextCursor selection = textCursor();
            m_model->remove(selection);
            m_model->normalize(selection.position(), selection.position());
            qtKeyPress(e);
            c.endEditBlock();
            return;
        }
        // What the key takes out starts in the paragraph holding the
        // selection's start or in the one before it (a deletion back over a
        // break); that paragraph keeps the kind of break it had. (Taking out
        // from a paragraph's start over its end leaves the later one's.)
        const QTextBlock startBlock = document()->findBlock(textCursor().selectionStart());
        const int startNumber = startBlock.blockNumber();
        const Break kindAtStart = m_model->breakBefore(startBlock);
        const Break kindBefore = startBlock.previous().isValid() ? m_model->breakBefore(startBlock.previous()) : Break::CrLf;
        qtKeyPress(e);
        const int entries = document()->availableUndoSteps();
        const int from = textCursor().selectionStart();
        const int fromNumber = document()->findBlock(from).blockNumber();
        if (fromNumber == startNumber)
            m_model->restoreBreakKind(from, kindAtStart);
        else if (fromNumber == startNumber - 1)
            m_model->restoreBreakKind(from, kindBefore);
        m_model->normalize(from, textCursor().selectionEnd());
        if (!isTyping(e))
            endStepAt(textCursor().position(), entries);
        c.endEditBlock();
        return;
    }
    if (m_model->joinedKind() && !isReadOnly() && takesJoinedBreak(e)) {
        // A line end taken out is a step of its own to undo, as a
        // paragraph's break is, not one with the characters deleted beside it.
        QTextCursor c = textCursor();
        c.beginEditBlock();
        qtKeyPress(e);
        c.endEditBlock();
        return;
    }
    if (!isReadOnly() && isTyping(e)) {
        // A key typed that starts a step makes it an edit block, which a cut
        // the keys typed after it need can join (a lone edit cannot be
        // joined). Those keys join it too, as Qt merges typing: Qt's own
        // merge would not see them written in a row where the control's own
        // edits (joins, cuts, lines parted, even undone) wrote between them.
        QTextCursor c = textCursor();
        if (continuesTyping() && !isCommand(e))
            c.joinPreviousEditBlock();
        else
            c.beginEditBlock();
        qtKeyPress(e);
        c.endEditBlock();
        return;
    }
    const int revision = document()->revision();
    const int before = textCursor().position();
    const int textBefore = toTextPosition(before);
    qtKeyPress(e);
    // A move that crossed only a soft break left the caret where it was in
    // Text: it goes on, so that it never stops twice at one place.
    for (int i = 0; i < 8 && m_model->mayHoldOtherBreaks() && document()->revision() == revision; ++i) {
        const int now = textCursor().position();
        if (now == before || toTextPosition(now) != textBefore)
            break;
        qtKeyPress(e);
        if (textCursor().position() == now)
            break;
    }
}

void RichTextBox::inputMethodEvent(QInputMethodEvent *e)
{
    noteHistory();
    const QString commit = e->commitString();
    bool breaks = false;
    for (QChar ch : commit) {
        if (ch == u'\r' || ch == u'\n' || DocumentText::needsStandIn(ch.unicode())) {
            breaks = true;
            break;
        }
    }
    if (breaks && !isReadOnly()) {
        // What the document would make of these characters is not Text: the
        // commit goes in as a paste does.
        QInputMethodEvent rest(e->preeditString(), e->attributes());
        rest.setCommitString(QString(), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&rest);
        setSelText(commit);
        e->accept();
        return;
    }
    // The selection goes, and the paragraphs it ends in become one: it is
    // taken out first as for a key, the lines of those paragraphs parted and
    // the paragraph left keeping the kind of break it had.
    QTextCursor step = textCursor();
    const bool takesOutFirst = !isReadOnly() && (m_model->mayHoldOtherBreaks() || m_model->joinedKind())
                               && (!commit.isEmpty() || !e->preeditString().isEmpty()) && selectionSpansParagraphs();
    if (takesOutFirst) {
        // Undoing it leaves the caret after what comes back.
        const int start = step.selectionStart();
        const int end = step.selectionEnd();
        step.setPosition(end);
        step.beginEditBlock();
        m_model->partJoinedAround(start, end);
        QTextCursor c = textCursor();
        const int entries = document()->availableUndoSteps();   // a kind of break restored counts
        m_model->remove(c);
        m_model->normalize(c.position(), c.position());
        endStepAt(c.position(), entries);
    }
    // A commit is a step of its own: when it makes the caret's paragraph
    // too long, the paragraph is cut first in that step, so that the commit
    // is its last edit (what is typed next joins it, and redo leaves the
    // caret after it).
    const bool cutsFirst = !takesOutFirst && !isReadOnly() && !commit.isEmpty() && !textCursor().hasSelection()
                           && textLengthOf(textCursor().block()) + commit.size() > DocumentText::CutBound;
    if (cutsFirst) {
        step.beginEditBlock();
        if (MappedDocument::holdsJoined(textCursor().block()))
            m_model->partJoined(textCursor().position(), textCursor().position());
        if (textLengthOf(textCursor().block()) + commit.size() > DocumentText::CutBound)
            m_model->cutBeforeTyping(textCursor(), int(commit.size()));
    }
    if (m_model->mayHoldStandIns() && !commit.isEmpty())
        keepTypingPlain();
    shapeIfNeeded(commit);
    shapeIfNeeded(e->preeditString());
    const int revision = document()->revision();
    QPlainTextEdit::inputMethodEvent(e);
    m_model->edited(textCursor().selectionStart(), textCursor().selectionEnd());   // told late inside a step
    if (!cutsFirst && document()->revision() != revision
        && textLengthOf(textCursor().block()) > DocumentText::CutBound) {
        // The control commits in an edit of its own: the cut joins it.
        QTextCursor c = textCursor();
        c.joinPreviousEditBlock();
        m_model->normalize(c.position(), c.position());
        c.endEditBlock();
    }
    if (takesOutFirst || cutsFirst)
        step.endEditBlock();
    if (!commit.isEmpty()) {
        const int at = textCursor().position();
        noteWritten(at - int(commit.size()), at);
        noteTyped();
    }
    settleWritten();
}

void RichTextBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    m_doubleClicked.start();
    m_doubleClickedAt = e->globalPosition().toPoint();
}

void RichTextBox::mousePressEvent(QMouseEvent *e)
{
    const bool triple = e->button() == Qt::LeftButton && m_doubleClicked.isValid()
                        && m_doubleClicked.elapsed() < QApplication::doubleClickInterval()
                        && (e->globalPosition().toPoint() - m_doubleClickedAt).manhattanLength()
                               < QApplication::startDragDistance();
    QPlainTextEdit::mousePressEvent(e);
    if (e->button() == Qt::LeftButton && m_model->mayHoldOtherBreaks()) {
        // Qt gives a row pieces share to the last of them.
        const QPoint pos = e->position().toPoint();
        if (const int at = positionOnSharedRow(pos); at >= 0 && textCursor().position() == cursorForPosition(pos).position()) {
            QTextCursor c = textCursor();
            c.setPosition(at, e->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            setTextCursor(c);
        }
    }
    if (!triple || !m_model->joinedKind())
        return;
    // A triple click selects a paragraph, its break and all: in joined lines,
    // the line under the pointer and its line end.
    QTextCursor c = textCursor();
    const QTextBlock block = document()->findBlock(c.selectionStart());
    const QString text = block.text();
    const int at = cursorForPosition(e->position().toPoint()).position() - block.position();
    if (!text.contains(QChar(DocumentText::JoinedBreak)) || at < 0 || at > text.size())
        return;
    const qsizetype start = at > 0 ? text.lastIndexOf(QChar(DocumentText::JoinedBreak), at - 1) + 1 : 0;
    const qsizetype joined = text.indexOf(QChar(DocumentText::JoinedBreak), at);
    const qsizetype end = joined >= 0 ? joined + 1 : text.size() + (block.next().isValid() ? 1 : 0);
    c.setPosition(block.position() + int(start));
    c.setPosition(block.position() + int(end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void RichTextBox::dropEvent(QDropEvent *e)
{
    // A move within the control takes the text out where it was: the pieces
    // left there may need joining.
    QTextCursor source = textCursor();
    source.setPosition(textCursor().selectionStart());
    const Break kept = m_model->breakBefore(source.block());
    const int revision = document()->revision();
    QPlainTextEdit::dropEvent(e);
    if ((m_model->mayHoldOtherBreaks() || m_model->joinedKind()) && document()->revision() != revision) {
        QTextCursor c(document());
        c.joinPreviousEditBlock();
        m_model->partJoined(source.position(), source.position());
        m_model->restoreBreakKind(source.position(), kept);
        m_model->normalize(source.position(), source.position());
        c.endEditBlock();
    }
}

void RichTextBox::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Cut and Delete take the selection out as every other edit does: the
    // line keeps the kind of its break, and pieces left short are joined.
    for (QAction *action : menu->actions()) {
        const bool cut = action->objectName() == u"edit-cut";
        if (!cut && action->objectName() != u"edit-delete")
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, cut] {
            if (cut)
                copy();
            setSelText(QString());
        });
    }
    menu->popup(e->globalPos());
    e->accept();
}

QVariant RichTextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return WidgetFixes::caretRectInWidget(query, QPlainTextEdit::inputMethodQuery(query), viewport()->pos());
}
