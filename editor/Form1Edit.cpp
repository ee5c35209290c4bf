#include "editor/Form1.h"

#include "editor/ReplaceAll.h"
#include "editor/UnsavedJournal.h"
#include "editor/WorkProgress.h"
#include "platform/text/ActiveControl.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Desktop.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"

#include <new>

// Cut, copy and paste act on whichever control has the focus: the document,
// or the text of the font-name or font-size box.

void Form1::Html_Copy()
{
    // Nothing selected puts an empty text there: what the clipboard held is lost.
    Clipboard::SetText(ActiveControl(RichTextBox1, Combo1, Combo2).selText());
}

void Form1::Html_Cut()
{
    ActiveControl active(RichTextBox1, Combo1, Combo2);
    Clipboard::SetText(active.selText());
    RichTextBox::EditBlock guard(RichTextBox1);
    active.setSelText(QString());
}

void Form1::Html_Paste()
{
    ActiveControl active(RichTextBox1, Combo1, Combo2);
    // A paste that cannot have the memory it needs does not happen, and the
    // selection stays: the text is got and prepared in full, and the memory
    // the control needs for it is known to be there, before the selection
    // is replaced.
    std::optional<QString> text;
    try {
        // A clipboard without text gives an empty text, which only deletes the
        // selection; an owner that does not answer gives none, and nothing changes.
        text = Clipboard::TextForPaste();
    } catch (const std::bad_alloc &) {
        return;
    }
    if (!text || !TextFile::roomFor(controlBytesFor(*text)))
        return;
    RichTextBox::EditBlock guard(RichTextBox1);
    active.setSelText(*text);
}

void Form1::Html_Fi()
{
    const QString what = Desktop::InputBox(this, QStringLiteral("検索文字を入力して下さい。"), QStringLiteral("文字列の検索"));
    if (what.isEmpty())
        return;
    // A bound of the text's length in the code page is never less than its
    // length in characters, so the search always runs to the end: the length
    // in characters says the same without converting the document.
    const qint64 end = RichTextBox1->textLength();
    // The search starts at the caret; a match is selected with the caret at
    // its end, so the next find goes on to the next occurrence.
    int found = -1;
    {
        WorkProgress progress(this, QStringLiteral("検索しています…"));
        found = RichTextBox1->Find(what, end, progress.reporter());
    }
    if (found == -1)
        Desktop::MsgBox(this, QStringLiteral("見つかりませんでした。"));
}

void Form1::Okikae_Click()
{
    // Without the memory for the new text nothing is replaced: it is built in
    // full, and the memory the control needs to take it in is known to be
    // there, before the document is touched.
    // The search text is the document's selection, whichever control has the focus.
    const QString search = RichTextBox1->SelText();
    const QString with = Desktop::InputBox(this, QStringLiteral("を置き換える文字列"), search);
    // An empty answer ends the command, so replace never deletes the occurrences.
    if (with.isEmpty())
        return;
    WorkProgress progress(this, QStringLiteral("置き換えています…"));
    const qint64 length = RichTextBox1->textLength();
    QString newText;
    try {
        // Gone before the control takes the new text in.
        const QString text = progress.textOf(*RichTextBox1, 10);
        progress.beforeSilentStep(QStringLiteral("置き換えています…"), msToSetText(length));
        newText = ReplaceAll::replaceAll(text, search, with);
    } catch (const std::bad_alloc &) {
        return;
    }
    if (!TextFile::roomFor(controlBytesFor(newText)))
        return;
    // Written back even when nothing was replaced, as one step the user can undo.
    // The journal keeps the new text whole rather than read it back.
    UnsavedJournal::WholeReplacement whole(m_journal, newText);
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->replaceText(newText);
}
