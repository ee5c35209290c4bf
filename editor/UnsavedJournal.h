#pragma once
#include "platform/files/EditJournal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QWidget;
class RichTextBox;

// Keeps the unsaved edits of the window's document in the user's journal
// folder (EditJournal), from the first edit after an open, a save or New
// until the next of them or the end; and at start offers back the document
// a run that ended abnormally left.
//
// Each change the document tells of is recorded as the Text range it
// replaced, read from the control: a key costs a few characters read and
// one small write, whatever the size of the document. A change larger than
// a slice (a large paste, an undo of replace-all) is read a slice at a time
// on idle turns, so that no change holds the window up; changes made
// meanwhile widen the range still to read, and are recorded with it once it
// is read. What the edits apply to is the file's text, named with its hash
// (made on the journal's worker thread) and read back in the document's
// encoding, or the whole text when no file holds it as it is (New,
// replace-all, a save that does not read back as the text, a document
// taken back).
class UnsavedJournal : public QObject
{
    Q_OBJECT
public:
    UnsavedJournal(RichTextBox *box, QWidget *window);
    ~UnsavedJournal() override;

    // Opens the journal folder; without a usable one the editor works as
    // before, and the start says why (offerLeftWork).
    void open(const QString &folder = EditJournal::folderPath());
    bool isOn() const { return m_writer && !m_writer->failed(); }

    // The document now holds `text` and no unsaved edits: read from
    // fileName in `encoding` (open), or never saved when fileName is empty
    // (New).
    void documentSet(const QString &fileName, const QString &text, Encoding encoding);
    // The whole text was saved to fileName: the journal is discarded.
    // readsBack: the file reads back in the encoding as the very text.
    void documentSaved(const QString &fileName, const QString &text, Encoding encoding, bool readsBack);
    // The user ends: the journal is discarded.
    void discard();
    // The program ends at once (a signal to end, a logout): a change still
    // being read is read to its end, what is queued (a large paste, a base
    // being hashed) is written and the journal kept for the next start; only
    // the user's End, closing the window, New and a save discard it. Nothing
    // is recorded afterwards.
    void keepForNextStart();
    // A large change is still being read from the control: the journal is
    // behind the document until it is.
    bool isReadingChange() const { return m_unread.has_value(); }

    // Holds the recording while the whole text is replaced in one step
    // (replace-all), then records the new text whole.
    class WholeReplacement
    {
    public:
        WholeReplacement(UnsavedJournal *journal, const QString &text);
        ~WholeReplacement();
        WholeReplacement(const WholeReplacement &) = delete;
        WholeReplacement &operator=(const WholeReplacement &) = delete;

    private:
        UnsavedJournal *m_journal;
        QString m_text;
    };

    // At start, once the window is up: says once why there is no journal,
    // and asks whether to take back the newest document an abnormal end
    // left. The text to put in the editor on Yes.
    struct TakenBack {
        QString text;
        QString fileName;
        Encoding encoding;   // the document's, to be saved in again
    };
    std::optional<TakenBack> offerLeftWork();
    // The taken-back text is in the editor, unsaved: its journal goes on
    // from it, and the one it came from is removed once that is written.
    void tookBack(const TakenBack &back);

private:
    struct PendingBase;
    // The document's Text positions [position, length - suffix) hold what a
    // change (or several) put in place of the recorded text's [position,
    // recorded length - suffix); its first `read` characters are written as
    // pieces, the first `written` of them as the journal now holds them.
    struct Unread {
        qint64 position = 0;
        qint64 suffix = 0;
        qint64 read = 0;
        qint64 written = 0;
        qint64 time = 0;
        // Edits since, each within what was read: recorded after the change,
        // as they came; `shift` is what they added to its length.
        std::vector<EditJournal::Edit> after;
        qint64 shift = 0;
    };
    void setFileBase(const QString &fileName, const QString &text, Encoding encoding, bool saved);
    void onContentsChange(int position, int removed, int added);
    void recordWhole(qint64 time);
    void widenUnread(qint64 time, qint64 start, qint64 end, qint64 length);
    bool holdAfterUnread(qint64 time, int docStart, int docEnd, qint64 start, qint64 removed, qint64 length);
    bool readSlice();
    void dropUnread();
    void setBase(std::shared_ptr<PendingBase> base);
    // A base that is the whole text, under that file name and encoding.
    static std::shared_ptr<PendingBase> wholeTextBase(qint64 time, const QString &fileName, Encoding encoding,
                                                      const QString &text, bool unsaved);
    // Writes m_base: after the journal's last record, or as a new journal's first.
    void writeBase();
    bool startFile();
    void postBase();
    void tellFailure();

    QPointer<RichTextBox> m_box;
    QPointer<QWidget> m_window;
    std::shared_ptr<EditJournal::Folder> m_folder;
    std::unique_ptr<EditJournal::Writer> m_writer;
    std::optional<EditJournal::FolderProblem> m_problem;   // why there is no folder
    QString m_folderPath;
    std::shared_ptr<PendingBase> m_base;
    bool m_baseWritten = false;   // the current journal file holds m_base
    bool m_holding = false;       // a whole replacement is going on
    bool m_told = false;          // the one message about the journal was shown
    qint64 m_length = 0;          // of Text, as the records have left it
    qint64 m_textLength = 0;      // of Text, as the last change left it
    std::optional<Unread> m_unread;
    QTimer *m_reader = nullptr;   // reads a slice of m_unread at each idle turn
    EditJournal::Folder::LeftBehind m_takingBack;   // held while it is offered and taken over
};
