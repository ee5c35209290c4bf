#include "editor/Form1.h"

#include "platform/RichTextBox.h"
#include "platform/TextFile.h"

namespace {

// The same settings for both file commands, in the order the dialog takes them.
void setUpFileDialog(CommonDialog &dlg)
{
    dlg.CancelError = true;
    dlg.Flags = 4; // the read-only check box is hidden
    dlg.Filter = QStringLiteral("すべてのファイル (*.*)|*.*|html (*.html)|*.html|テキスト ファイル (*.txt)|*.txt");
    dlg.FilterIndex = 2;
}

} // namespace

// Opens a file into the editor. Cancel, or a file that cannot be opened,
// leaves the text as it was; nothing is ever reported.
void Form1::Html_Load()
{
    setUpFileDialog(CommonDialog1);
    if (!CommonDialog1.ShowOpen(this))
        return;
    loadFile(CommonDialog1.FileName);
}

void Form1::loadFile(const QString &path)
{
    CommonDialog1.FileName = path;   // as the dialog leaves it: the save dialog offers it
    const std::optional<QString> text = TextFile::read(path);
    if (!text)
        return;
    // Built whole and set once: the lines read, each followed by CR LF.
    RichTextBox1->setText(*text);
    RichTextBox1->document()->setModified(false);
}

// Saves the whole text followed by CR LF. A failed save changes nothing on
// disk and says nothing.
void Form1::Html_Save()
{
    setUpFileDialog(CommonDialog1);
    if (!CommonDialog1.ShowSave(this))
        return;
    if (TextFile::write(CommonDialog1.FileName, RichTextBox1->Text()))
        RichTextBox1->document()->setModified(false);
}
