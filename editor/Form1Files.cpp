#include "editor/Form1.h"

#include "editor/FileMessages.h"
#include "editor/UnsavedJournal.h"
#include "editor/WorkProgress.h"
#include "platform/desktop/Desktop.h"

#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"

#include <new>

namespace {

// The same settings for both file commands, in the order the dialog takes them.
void setUpFileDialog(CommonDialog &dlg)
{
    dlg.Filter = QStringLiteral("すべてのファイル (*.*)|*.*|html (*.html)|*.html|テキスト ファイル (*.txt)|*.txt");
    dlg.FilterIndex = 2;
}

} // namespace

// Opens a file into the editor. Cancel says nothing; a file that cannot
// be opened or read whole, or that the editor cannot hold, is reported and
// leaves the text as it was.
void Form1::Html_Load()
{
    setUpFileDialog(CommonDialog1);
    const QString previous = CommonDialog1.FileName;
    if (!CommonDialog1.ShowOpen(this))
        return;
    const QString path = CommonDialog1.FileName;
    CommonDialog1.FileName = previous;   // until the file is known to be the document's
    loadFile(path);
}

// The file becomes the name the save dialog offers once it is the document,
// or when there is no such file (a name to save under). A file that exists
// but could not be opened does not: Return in the save dialog would write
// the document over it.
void Form1::loadFile(const QString &path)
{
    TextFile::Error error = TextFile::Error::None;
    try {
        WorkProgress progress(this, QStringLiteral("ファイルを読み込んでいます…"));
        std::optional<QString> text = TextFile::read(path, &error, progress.reporter());
        // The control keeps its own copy of the text and lays it out.
        if (text && !TextFile::roomFor(controlBytesFor(*text))) {
            text.reset();
            error = TextFile::Error::OutOfMemory;
        }
        if (text) {
            // Most of a large open is spent here, in one call.
            progress.beforeSilentStep(QStringLiteral("文書を表示しています…"), msToSetText(text->size()));
            // Built whole and set once: the lines read, each followed by CR LF.
            RichTextBox1->setText(*text);
            RichTextBox1->document()->setModified(false);
            CommonDialog1.FileName = path;
            if (m_journal)
                m_journal->documentSet(path, *text);
            return;
        }
    } catch (const std::bad_alloc &) {
        error = TextFile::Error::OutOfMemory;
    }
    if (error == TextFile::Error::NotFound)
        CommonDialog1.FileName = path;
    Desktop::MsgBox(this, FileMessages::failure(FileMessages::Command::Open, path, error));
}

// Saves the whole text followed by CR LF. A failed save changes nothing on
// disk and is reported; the document stays as it is.
void Form1::Html_Save()
{
    setUpFileDialog(CommonDialog1);
    if (!CommonDialog1.ShowSave(this))
        return;
    const QString path = CommonDialog1.FileName;
    TextFile::Error error = TextFile::Error::None;
    bool saved = false;
    QString text;
    try {
        WorkProgress progress(this, QStringLiteral("ファイルを保存しています…"));
        progress.beforeSilentStep(QStringLiteral("ファイルを保存しています…"), msToGetText(RichTextBox1->textLength()));
        text = RichTextBox1->Text();
        saved = TextFile::write(path, text, &error, progress.reporter());
    } catch (const std::bad_alloc &) {
        error = TextFile::Error::OutOfMemory;
    }
    if (saved) {
        RichTextBox1->document()->setModified(false);
        if (m_journal)
            m_journal->documentSaved(path, text);
    } else
        Desktop::MsgBox(this, FileMessages::failure(FileMessages::Command::Save, path, error));
}
