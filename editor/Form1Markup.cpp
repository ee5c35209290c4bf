// The pending insertion and the commands that write markup without a dialog.
#include "editor/Form1.h"

#include "editor/CommandTable.h"
#include "editor/PendingInsertion.h"
#include "platform/text/ActiveControl.h"
#include "platform/desktop/Clipboard.h"
#include "platform/text/NoEdit.h"
#include "platform/text/RichTextBox.h"

#include <QTextDocument>

namespace Module1 {
QString Html_Tag[2];
int Set_Pos = 0;
} // namespace Module1

using namespace Module1;

void Form1::Return_SetUp()
{
    if (Html_Tag[0].isEmpty())
        return;
    RichTextBox::EditBlock oneUndoStep(RichTextBox1);
    ActiveControl active(RichTextBox1, Combo1, Combo2);
    active.setSelText(QString());
    // The markup still passes over the clipboard, but what is inserted is
    // the text composed here: another program may take the clipboard back
    // at any moment.
    const QString markup = Html_Tag[0] + Html_Tag[1];
    Clipboard::SetText(markup);
    RichTextBox1->setSelStart(Set_Pos);
    active.setSelText(markup);
    // The document merges typing into a text insertion just before it, even
    // one inside an edit block: an entry that does nothing ends the step, so
    // what is typed after the markup is undone on its own.
    if (active.widget() == RichTextBox1)
        RichTextBox1->document()->appendUndoItem(new NoEdit);
    Html_Tag[0].clear();
    Html_Tag[1].clear();
    Clipboard::SetText(QString());
}

// Takes the active control's selection out and makes it pending between
// `open` and `close`.
void Form1::wrapSelection(const QString &open, const QString &close)
{
    RichTextBox::EditBlock oneUndoStep(RichTextBox1);
    Set_Pos = RichTextBox1->SelStart();
    ActiveControl active(RichTextBox1, Combo1, Combo2);
    const QString content = active.selText();
    active.setSelText(QString());
    Html_Tag[0] = open + content + close;
    Html_Tag[1].clear();
    Return_SetUp();
}

void Form1::Html_SetUp(QLatin1StringView Tagu_Name)
{
    wrapSelection(u'<' + Tagu_Name + u'>', QLatin1StringView("</") + Tagu_Name + u'>');
}

// Makes `markup` pending at the caret and inserts it: the protocol every
// command that writes fixed markup follows.
void Form1::insertAtCaret(const QString &markup)
{
    Set_Pos = RichTextBox1->SelStart();
    Html_Tag[0] = markup;
    Html_Tag[1].clear();
    Return_SetUp();
}

void Form1::Html_Br()
{
    insertAtCaret(QStringLiteral("<BR>"));
}

void Form1::Html_P()
{
    insertAtCaret(QStringLiteral("<P>"));
}

void Form1::Html_Coment()
{
    // A blank after the opening mark and before the closing one.
    wrapSelection(QStringLiteral("<!-- "), QStringLiteral(" -->"));
}

void Form1::Html_DocType(int index)
{
    if (index < 0 || index >= int(CommandTable::docTypeIds.size()))
        return;
    insertAtCaret(QLatin1String("<!DOCTYPE HTML PUBLIC \"") + QLatin1String(CommandTable::docTypeIds[index])
                  + QLatin1String("\">"));
}
