#include "editor/UnsavedJournal.h"

#include "editor/FileMessages.h"
#include "editor/WorkProgress.h"
#include "platform/desktop/Desktop.h"
#include "platform/files/TextFile.h"
#include "platform/text/RichTextBox.h"

#include <QDateTime>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

using EditJournal::FolderProblem;
using Outcome = EditJournal::Recovered::Outcome;

// Characters an edit puts in beyond which its record is made on the worker.
constexpr qsizetype LargeEdit = 16 * 1024;
// Document characters read from the control in one turn of the window (a
// few milliseconds); a change larger than this is read over several turns.
constexpr int SliceChars = 256 * 1024;

const char *const goingOnWithout = "控えを取らずに続けます。異常終了したときは、保存していない編集が失われます。";

QString folderMessage(FolderProblem problem, const QString &folder)
{
    const QString name = FileMessages::shortenedPath(folder);
    QString why;
    switch (problem) {
    case FolderProblem::Link:
        why = QStringLiteral("フォルダ「%1」はシンボリックリンクです。").arg(name);
        break;
    case FolderProblem::NotOwn:
        why = QStringLiteral("フォルダ「%1」は自分のものではないか、他のユーザーも書き込めるフォルダです。").arg(name);
        break;
    case FolderProblem::Unwritable:
    case FolderProblem::None:
        why = QStringLiteral("フォルダ「%1」を作れないか、書き込めません。").arg(name);
        break;
    }
    return QStringLiteral("未保存の編集の控えを取れません。\n") + why + QLatin1Char('\n') + QString::fromUtf8(goingOnWithout);
}

QString documentName(const QString &fileName)
{
    return fileName.isEmpty() ? QStringLiteral("新しい文書（一度も保存していない文書）")
                              : QStringLiteral("「%1」").arg(FileMessages::shortenedPath(fileName));
}

QString question(const EditJournal::Recovered &r)
{
    const QString when = QDateTime::fromMSecsSinceEpoch(r.lastEdit).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    QString text = QStringLiteral("前回、保存していない編集を残したままエディタが終了しました。\n\n"
                                  "文書: %1\n最後の編集: %2\n")
                       .arg(documentName(r.fileName), when);
    if (r.damaged)
        text += QStringLiteral("控えの一部が壊れていたため、取り戻せるのは壊れた所より前の編集までです。\n");
    text += QStringLiteral("\nこの文書を取り戻しますか？\n"
                           "「はい」で保存していない文書としてエディタに戻します（ファイルはそのままです）。"
                           "「いいえ」で控えを破棄します。");
    return text;
}

// A CR with no LF after it: a save writes it as it is, and the file reads
// back with a line end of its own there (CR LF).
bool hasLoneCr(QStringView text)
{
    for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] != u'\n')
            return true;
    }
    return false;
}

} // namespace

// What the edits that follow apply to. Filled on the window's thread; its
// hash is made, and a whole text let go once written, on the worker's. Once
// it is posted, the window's thread reads only its file name.
struct UnsavedJournal::PendingBase {
    EditJournal::Base base;
    // Set once the document has moved on: a hash still running stops.
    std::atomic<bool> abandoned{false};
};

UnsavedJournal::UnsavedJournal(RichTextBox *box, QWidget *window)
    : QObject(window)
    , m_box(box)
    , m_window(window)
{
    // After the control's own handling: its positions are up to date then.
    auto watch = [this] { connect(m_box->document(), &QTextDocument::contentsChange, this, &UnsavedJournal::onContentsChange); };
    watch();
    connect(box, &RichTextBox::documentReplaced, this, watch);
    m_reader = new QTimer(this);
    m_reader->setInterval(0);   // between the window's events
    connect(m_reader, &QTimer::timeout, this, &UnsavedJournal::readSlice);
}

UnsavedJournal::~UnsavedJournal()
{
    // The journal stays: only the user's End, New or a save discards it.
    m_writer.reset();
    EditJournal::Folder::release(m_takingBack);
}

void UnsavedJournal::open(const QString &folder)
{
    m_folderPath = folder;
    FolderProblem problem = FolderProblem::None;
    m_folder = EditJournal::Folder::open(folder, &problem);
    if (!m_folder) {
        m_problem = problem;
        return;
    }
    m_writer = std::make_unique<EditJournal::Writer>(m_folder);
    // Told on the window's thread, once.
    m_writer->onFailure = [this] { QMetaObject::invokeMethod(this, &UnsavedJournal::tellFailure, Qt::QueuedConnection); };
}

void UnsavedJournal::tellFailure()
{
    if (std::exchange(m_told, true))
        return;
    Desktop::MsgBox(m_window, QStringLiteral("未保存の編集の控えを書き込めなくなりました（ディスクの容量不足など）。\n")
                                  + QString::fromUtf8(goingOnWithout));
}

void UnsavedJournal::setBase(std::shared_ptr<PendingBase> base)
{
    if (m_base)
        m_base->abandoned = true;
    if (m_writer)
        m_writer->discard();
    dropUnread();
    m_baseWritten = false;
    m_length = m_textLength = base->base.length;
    m_base = std::move(base);
}

void UnsavedJournal::documentSet(const QString &fileName, const QString &text, Encoding encoding)
{
    setFileBase(fileName, text, encoding, false);
}

void UnsavedJournal::setFileBase(const QString &fileName, const QString &text, Encoding encoding, bool saved)
{
    if (!isOn())
        return;
    auto pending = std::make_shared<PendingBase>();
    pending->base.time = EditJournal::now();
    pending->base.fileName = fileName;
    pending->base.length = text.size();
    pending->base.encoding = encoding;
    if (fileName.isEmpty())
        pending->base.text = text;   // New: a few lines
    // Set first: the hash is made for the journal that starts with the next edit.
    setBase(pending);
    if (!fileName.isEmpty()) {
        // The file's text is hashed now, while it is at hand (shared, not
        // copied); the journal holds the name and the hash only.
        m_writer->post([pending, text, saved]() {
            // Saved with a lone CR, the file reads back otherwise: the
            // edits apply to the text itself (set before its record is made).
            if (saved && hasLoneCr(text))
                pending->base.text = text;
            pending->base.hash = EditJournal::hashOf(text, &pending->abandoned);
            return QByteArray();
        });
    }
}

void UnsavedJournal::documentSaved(const QString &fileName, const QString &text, Encoding encoding, bool readsBack)
{
    if (readsBack || !isOn()) {
        setFileBase(fileName, text, encoding, true);
        return;
    }
    // The file does not read back as the text (a character written as a
    // reference, or as another of the same look): the edits apply to the
    // text itself, written now rather than held beside the document.
    setBase(wholeTextBase(EditJournal::now(), fileName, encoding, text, false));
    startFile();
}

void UnsavedJournal::discard()
{
    if (m_writer)
        m_writer->discard();
    dropUnread();
    m_baseWritten = false;
    if (m_base)
        m_base->abandoned = true;
    m_base.reset();
}

void UnsavedJournal::keepForNextStart()
{
    // The document is read on the window's thread only.
    while (QThread::currentThread() == thread() && readSlice()) {
    }
    // The writer finishes its queue as it goes.
    m_writer.reset();
}

bool UnsavedJournal::startFile()
{
    if (!isOn() || !m_base)
        return false;
    if (!m_writer->begin())
        return false;
    postBase();
    return true;
}

void UnsavedJournal::postBase()
{
    m_writer->post([pending = m_base]() {
        if (pending->base.text && pending->base.hash.isEmpty())
            pending->base.hash = EditJournal::hashOf(*pending->base.text);
        QByteArray record = EditJournal::encode(pending->base);
        // Written once: a whole text (replace-all) is not held beside the document.
        pending->base.text.reset();
        return record;
    });
    m_baseWritten = true;
}

void UnsavedJournal::onContentsChange(int position, int /*removed*/, int added)
{
    if (!m_box || m_box->settingText() || m_holding || !m_base || !isOn())
        return;
    const QTextDocument *doc = m_box->document();
    const int docEnd = std::clamp(position + added, 0, doc->characterCount() - 1);
    // From the character before the change: a change of a paragraph's format
    // may change the kind of the break before it.
    const int start = std::max(0, std::min(position, docEnd) - 1);
    const qint64 time = EditJournal::now();
    const qint64 textStart = m_box->toTextPosition(start);
    const qint64 length = m_box->textLength();
    if (m_unread || docEnd - start > SliceChars) {
        // Only where it is, now; its text is read on idle turns.
        const qint64 textEnd = m_box->toTextPosition(docEnd);
        const qint64 removed = m_textLength - length + (textEnd - textStart);
        if (removed < 0 || textStart + removed > m_textLength) {
            recordWhole(time);
            return;
        }
        if (!m_baseWritten && !startFile())
            return;
        if (!holdAfterUnread(time, start, docEnd, textStart, removed, length))
            widenUnread(time, textStart, textEnd, length);
        return;
    }
    EditJournal::Edit e;
    e.time = time;
    e.position = textStart;
    e.added = m_box->textOfDocumentRange(start, docEnd);
    e.removed = m_length - length + e.added.size();
    if (e.removed < 0 || e.position + e.removed > m_length) {
        recordWhole(time);
        return;
    }
    m_length = m_textLength = length;
    if (!m_baseWritten && !startFile())
        return;
    // A large insertion is encoded on the worker: its text is shared, not copied.
    if (e.added.size() > LargeEdit)
        m_writer->post([e = std::move(e)] { return EditJournal::encode(e); });
    else
        m_writer->append(EditJournal::encode(e));
}

std::shared_ptr<UnsavedJournal::PendingBase> UnsavedJournal::wholeTextBase(qint64 time, const QString &fileName,
                                                                           Encoding encoding, const QString &text,
                                                                           bool unsaved)
{
    auto pending = std::make_shared<PendingBase>();
    pending->base.time = time;
    pending->base.fileName = fileName;
    pending->base.encoding = encoding;
    pending->base.unsaved = unsaved;
    pending->base.text = text;
    pending->base.length = text.size();
    return pending;
}

void UnsavedJournal::writeBase()
{
    if (m_writer->hasFile())
        postBase();
    else
        startFile();
}

// Not what the document's change says: the text is recorded whole instead.
void UnsavedJournal::recordWhole(qint64 time)
{
    dropUnread();
    m_base = wholeTextBase(time, m_base->base.fileName, m_base->base.encoding, m_box->Text(), true);
    m_length = m_textLength = m_base->base.length;
    writeBase();
}

// A small edit of Text [start, start + removed), the document's [docStart,
// docEnd) now, within what was read of the range still to read: recorded
// after that range's change, so what was read stays read (typing at the
// start of a large paste would otherwise read it again at every key). False
// when the edit is not such.
bool UnsavedJournal::holdAfterUnread(qint64 time, int docStart, int docEnd, qint64 start, qint64 removed, qint64 length)
{
    if (!m_unread || docEnd - docStart > SliceChars)
        return false;
    Unread &u = *m_unread;
    if (start < u.position || start + removed > u.position + u.read + u.shift)
        return false;
    EditJournal::Edit e{time, start, removed, m_box->textOfDocumentRange(docStart, docEnd)};
    u.shift += e.added.size() - removed;
    u.after.push_back(std::move(e));
    m_textLength = length;
    return true;
}

// A change put Text [start, end) of the document, now `length` long, in
// place of what was there: the range still to read grows to hold it. What
// was read of the range before the change stays read, up to the first edit
// held after it (before that, what was read is what the document holds).
void UnsavedJournal::widenUnread(qint64 time, qint64 start, qint64 end, qint64 length)
{
    if (!m_unread) {
        m_unread = Unread{start, length - end, 0, 0, time, {}, 0};
    } else {
        Unread &u = *m_unread;
        qint64 kept = start;
        for (const EditJournal::Edit &held : std::exchange(u.after, {}))
            kept = std::min(kept, held.position);
        u.shift = 0;
        if (start < u.position) {
            u.position = start;
            u.read = 0;
        } else {
            u.read = std::clamp<qint64>(kept - u.position, 0, u.read);
        }
        u.suffix = std::min(u.suffix, length - end);
        u.time = time;
    }
    m_textLength = length;
    m_reader->start();
}

// Reads the next slice of the range still to read and writes it as a piece,
// or with the edit itself when it is the last. True while more is left.
bool UnsavedJournal::readSlice()
{
    if (!m_unread || !m_box || !isOn()) {
        dropUnread();
        return false;
    }
    // The whole text is being replaced (its progress lets events through):
    // what follows records it whole, or starts afresh.
    if (m_holding || m_box->settingText()) {
        m_reader->stop();
        return false;
    }
    Unread &u = *m_unread;
    // The change's text as it will be recorded: without the edits held after it.
    const qint64 total = m_textLength - u.position - u.suffix - u.shift;
    const qint64 removed = m_length - u.position - u.suffix;
    QString slice;
    bool sound = removed >= 0 && total >= u.read;
    if (sound && u.read < total) {
        const qint64 at = u.position + u.read + u.shift;   // in the document as it is
        const int from = m_box->toDocumentPosition(int(at));
        const int end = m_box->toDocumentPosition(int(u.position + u.shift + total));
        slice = m_box->textOfDocumentRange(from, std::min(end, from + SliceChars));
        sound = m_box->toTextPosition(from) == at && !slice.isEmpty() && slice.size() <= total - u.read;
    }
    if (!sound) {
        recordWhole(u.time);
        return false;
    }
    if (u.read + slice.size() < total) {
        EditJournal::Piece piece{u.read, std::move(slice)};
        u.read += piece.text.size();
        u.written = u.read;
        m_writer->post([piece = std::move(piece)] { return EditJournal::encode(piece); });
        return true;
    }
    // A change since cut back what was read: the pieces are cut back too.
    if (u.written != u.read)
        m_writer->append(EditJournal::encode(EditJournal::Piece{u.read, QString()}));
    EditJournal::Edit e{u.time, u.position, removed, std::move(slice)};
    m_writer->post([e = std::move(e)] { return EditJournal::encode(e); });
    for (const EditJournal::Edit &held : u.after)
        m_writer->append(EditJournal::encode(held));
    m_length = m_textLength;
    dropUnread();
    return false;
}

void UnsavedJournal::dropUnread()
{
    m_unread.reset();
    if (m_reader)
        m_reader->stop();
}

UnsavedJournal::WholeReplacement::WholeReplacement(UnsavedJournal *journal, const QString &text)
    : m_journal(journal)
    , m_text(text)
{
    if (m_journal)
        m_journal->m_holding = true;
}

UnsavedJournal::WholeReplacement::~WholeReplacement()
{
    if (!m_journal)
        return;
    UnsavedJournal &j = *m_journal;
    j.m_holding = false;
    if (!j.isOn() || !j.m_base || !j.m_box)
        return;
    // The new text is shared with the caller's, and written whole on the
    // worker thread; the control's text is not read.
    auto pending = wholeTextBase(EditJournal::now(), j.m_base->base.fileName, j.m_base->base.encoding, m_text, true);
    j.m_base = pending;
    j.dropUnread();
    j.m_length = j.m_textLength = j.m_box->textLength();
    if (j.m_length != pending->base.length) {
        // The control did not take the text as given (out of memory).
        pending->base.text = j.m_box->Text();
        pending->base.length = j.m_length;
    }
    j.writeBase();
}

std::optional<UnsavedJournal::TakenBack> UnsavedJournal::offerLeftWork()
{
    if (!m_folder) {
        if (m_problem && !std::exchange(m_told, true))
            Desktop::MsgBox(m_window, folderMessage(*m_problem, m_folderPath));
        return std::nullopt;
    }
    int refused = 0;
    int unreadable = 0;
    std::vector<EditJournal::Folder::LeftBehind> left = m_folder->leftBehind(&refused, &unreadable);
    if (refused > 0)
        Desktop::MsgBox(m_window, QStringLiteral("控えのフォルダ「%1」に、自分のものではないか通常のファイルではない控えが"
                                                 "あったため、読みませんでした。")
                                      .arg(FileMessages::shortenedPath(m_folder->path())));
    if (unreadable > 0)
        Desktop::MsgBox(m_window, QStringLiteral("控えのフォルダ「%1」に、読み込めない控えがあったため、前回保存していなかった編集を"
                                                 "取り戻せませんでした。\n控えは残してあり、次に起動したときにもう一度確かめます。")
                                      .arg(FileMessages::shortenedPath(m_folder->path())));
    std::optional<TakenBack> taken;
    bool asked = false;
    for (EditJournal::Folder::LeftBehind &journal : left) {
        if (asked) {
            EditJournal::Folder::release(journal);   // offered at a later start
            continue;
        }
        EditJournal::Recovered r;
        bool noMemory = false;
        try {
            WorkProgress progress(m_window, QStringLiteral("前回の編集を読み込んでいます…"));
            const EditJournal::Contents contents = EditJournal::parse(journal.bytes);
            journal.bytes = QByteArray();
            r = EditJournal::recover(contents, [&progress](const QString &path, std::optional<Charset> charset, Encoding *read) {
                return TextFile::read(path, nullptr, progress.reporter(), read, charset);
            });
        } catch (const std::bad_alloc &) {
            noMemory = true;
        }
        if (noMemory) {
            Desktop::MsgBox(m_window, QStringLiteral("メモリが不足しているため、前回保存していなかった編集を取り戻せませんでした。\n"
                                                     "控えは残してあり、次に起動したときにもう一度確かめます。"));
            asked = true;   // the rest wait too
            EditJournal::Folder::release(journal);
            continue;
        }
        bool keep = false;
        switch (r.outcome) {
        case Outcome::Nothing:
            break;
        case Outcome::Unreadable:
            Desktop::MsgBox(m_window, QStringLiteral("前回保存していなかった編集の控えが壊れていたため、取り戻せませんでした。"
                                                     "控えは破棄しました。"));
            break;
        case Outcome::FileMissing:
            Desktop::MsgBox(m_window, QStringLiteral("前回保存していなかったファイル「%1」の編集を取り戻せません。"
                                                     "ファイルを読めません。\n控えは残してあり、次に起動したときにもう一度確かめます。")
                                          .arg(FileMessages::shortenedPath(r.fileName)));
            keep = true;
            break;
        case Outcome::FileChanged:
            // Kept: the file may be put back as it was (a backup), and
            // then the edits apply again.
            Desktop::MsgBox(m_window, QStringLiteral("前回保存していなかったファイル「%1」の編集は、その後ファイルが"
                                                     "変更されているため取り戻せませんでした。\n"
                                                     "控えは残してあり、次に起動したときにもう一度確かめます。")
                                          .arg(FileMessages::shortenedPath(r.fileName)));
            keep = true;
            break;
        case Outcome::Recovered:
            asked = true;
            if (Desktop::Question(m_window, question(r))) {
                taken = TakenBack{std::move(r.text), r.fileName, r.encoding};
                m_takingBack = std::move(journal);   // removed once the new journal holds the text
                journal.fd = -1;
                continue;
            }
            break;
        }
        if (!keep)
            m_folder->remove(journal.name);
        EditJournal::Folder::release(journal);
    }
    return taken;
}

void UnsavedJournal::tookBack(const TakenBack &back)
{
    if (!m_writer)
        return;
    setBase(wholeTextBase(EditJournal::now(), back.fileName, back.encoding, back.text, true));
    if (!startFile())
        return;   // the old journal stays for the next start
    // Once the text is written whole, the journal it came from goes, even
    // when End, New or a save has discarded the new one meanwhile.
    EditJournal::Writer *writer = m_writer.get();
    m_writer->postDetached([writer, folder = m_folder, name = m_takingBack.name]() {
        writer->flushNow();
        folder->remove(name);
    });
}
