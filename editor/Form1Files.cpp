#include "editor/Form1.h"

#include "editor/FileMessages.h"
#include "editor/UnsavedJournal.h"
#include "editor/WorkProgress.h"
#include "platform/desktop/Desktop.h"
#include "platform/files/EndSignals.h"

#include "platform/text/DocumentBuilder.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"

#include <new>

namespace {

// The same settings for both file commands, in the order the dialog takes
// them; the encodings follow (Encodings::choices()), after "自動判別" when
// opening.
void setUpFileDialog(CommonDialog &dlg, bool open)
{
    dlg.Filter = QStringLiteral("すべてのファイル (*.*)|*.*|html (*.html)|*.html|テキスト ファイル (*.txt)|*.txt");
    dlg.FilterIndex = 2;
    dlg.Encodings.clear();
    if (open)
        dlg.Encodings.append(QStringLiteral("自動判別"));
    for (const Encoding &e : Encodings::choices())
        dlg.Encodings.append(Encodings::name(e));
    dlg.EncodingIndex = 0;
}

} // namespace

// Opens a file into the editor. Cancel says nothing; a file that cannot
// be opened or read whole, or that the editor cannot hold, is reported and
// leaves the text as it was.
void Form1::Html_Load()
{
    setUpFileDialog(CommonDialog1, true);
    const QString previous = CommonDialog1.FileName;
    if (!CommonDialog1.ShowOpen(this))
        return;
    const QString path = CommonDialog1.FileName;
    CommonDialog1.FileName = previous;   // until the file is known to be the document's
    const QList<Encoding> choices = Encodings::choices();
    const int chosen = CommonDialog1.EncodingIndex - 1;
    loadFile(path, chosen >= 0 && chosen < choices.size() ? std::optional(choices[chosen].charset) : std::nullopt);
}

// The file becomes the name the save dialog offers once it is the document,
// or when there is no such file (a name to save under). A file that exists
// but could not be opened does not: Return in the save dialog would write
// the document over it.
void Form1::loadFile(const QString &path, std::optional<Charset> chosen)
{
    TextFile::Error error = TextFile::Error::None;
    try {
        // Cancel leaves the document as it was: the new one is built aside
        // and only takes its place once whole.
        WorkProgress progress(this, QStringLiteral("ファイルを読み込んでいます…"), WorkProgress::Cancellable);
        Encoding encoding;
        std::optional<QString> text;
        WorkProgress::Aside reading;
        progress.runAside(QStringLiteral("ファイルを読み込んでいます…"), reading, [&] {
            text = TextFile::read(
                path, &error,
                // The first half of the bar; building the document is the second.
                [&reading](qint64 done, qint64 total) { reading.report(done, 2 * total); },
                &encoding, chosen);
            // The control keeps its own copy of the text and lays it out
            // (measured over the whole text, so here too).
            if (text && !TextFile::roomFor(DocumentBuilder::memoryToBuild(*text))) {
                text.reset();
                error = TextFile::Error::OutOfMemory;
            }
        });
        if (progress.cancelled())
            return;
        if (text) {
            // Most of a large open is spent here, on a thread of its own.
            const DocumentBuilder builder(RichTextBox1->document());
            std::optional<BuiltDocument> built;
            WorkProgress::Aside building;
            progress.runAside(QStringLiteral("文書を表示しています…"), building, [&] {
                built = builder.build(*text, thread(), &building.stop, [&building](qint64 done, qint64 total) {
                    building.report(total + done, 2 * total);
                });
            });
            if (!built || progress.cancelled())
                return;   // a document built all the same is destroyed aside
            RichTextBox1->adoptDocument(std::move(*built));
            RichTextBox1->document()->setModified(false);
            setEncoding(encoding);
            CommonDialog1.FileName = path;
            if (m_journal)
                m_journal->documentSet(path, *text, encoding);
            return;
        }
    } catch (const std::bad_alloc &) {
        error = TextFile::Error::OutOfMemory;
    }
    if (error == TextFile::Error::NotFound)
        CommonDialog1.FileName = path;
    Desktop::MsgBox(this, FileMessages::failure(FileMessages::Command::Open, path, error));
}

// Saves the whole text followed by CR LF, in the encoding the dialog
// offers the document's own in. A failed save changes nothing on disk and
// is reported; the document stays as it is, in its encoding.
void Form1::Html_Save()
{
    setUpFileDialog(CommonDialog1, false);
    // The document's own encoding; a UTF-16 one without a byte-order mark
    // is offered as its UTF-16.
    const QList<Encoding> choices = Encodings::choices();
    qsizetype offered = choices.indexOf(m_encoding);
    for (qsizetype i = 0; offered < 0 && i < choices.size(); ++i) {
        if (choices[i].charset == m_encoding.charset)
            offered = i;
    }
    CommonDialog1.EncodingIndex = int(qMax<qsizetype>(0, offered));
    if (!CommonDialog1.ShowSave(this))
        return;
    const QString path = CommonDialog1.FileName;
    Encoding encoding = choices.value(CommonDialog1.EncodingIndex, m_encoding);
    // ... and saved so again when it is kept.
    if (encoding.charset != Charset::Utf8 && encoding.charset == m_encoding.charset)
        encoding = m_encoding;
    TextFile::Error error = TextFile::Error::None;
    bool saved = false;
    {
        // A signal to end waits until the save is recorded too: ended
        // between the two, the next start would take the file for changed.
        // The program ends as this scope does when one came.
        const EndSignals::Hold hold;
        bool readsBack = false;
        QString text;
        try {
            WorkProgress progress(this, QStringLiteral("ファイルを保存しています…"));
            // Reading the text out is about a third of the work.
            text = progress.textOf(*RichTextBox1, 33);
            const auto writing = [&progress](qint64 done, qint64 total) { progress.report(total + 2 * done, 3 * total); };
            saved = TextFile::write(path, text, &error, writing, encoding, &readsBack);
        } catch (const std::bad_alloc &) {
            error = TextFile::Error::OutOfMemory;
        }
        if (saved) {
            RichTextBox1->document()->setModified(false);
            setEncoding(encoding);
            if (m_journal)
                m_journal->documentSaved(path, text, encoding, readsBack);
        }
    }
    if (!saved)
        Desktop::MsgBox(this, FileMessages::failure(FileMessages::Command::Save, path, error));
}
