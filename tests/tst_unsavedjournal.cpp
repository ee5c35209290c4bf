// Unsaved edits through the real window: what was typed comes back at the
// next start after the window ended without End, exactly as the editor
// held it; End, New and a save leave nothing to offer; the offer's answer
// decides, and files handed over meanwhile wait for it.
#include "editor/Form1.h"
#include "editor/UnsavedJournal.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/files/EditJournal.h"
#include "platform/text/RichTextBox.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <memory>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString Template = QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

void type(RichTextBox *box, const QString &keys)
{
    QTest::keyClicks(box, keys);
}

// Japanese comes through the input method.
void commit(RichTextBox *box, const QString &text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(box, &e);
}

void key(RichTextBox *box, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(box, k, m);
}

using Script = std::function<void(Form1 &, FakeDesktop &)>;

} // namespace

Q_DECLARE_METATYPE(Script)

class TestUnsavedJournal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void whatWasTypedComesBack_data();
    void whatWasTypedComesBack();
    void noDiscardsAndAsksNoMore();
    void takenBackWorkIsKeptAgain_data();
    void takenBackWorkIsKeptAgain();
    void takenBackKeepsItsEncoding_data();
    void takenBackKeepsItsEncoding();
    void endingByChoiceLeavesNothing_data();
    void endingByChoiceLeavesNothing();
    void aChangedFileKeepsTheJournal();
    void handOverWaitsForTheAnswer_data();
    void handOverWaitsForTheAnswer();
    void damagedJournalGivesBackWhatItProves();
    void unreadableJournalIsSaidToBeUnreadable();
    void unsafeFolderMeansNoJournalSaidOnce();
    void fullDiskStopsTheJournalSaidOnce();

private:
    // A window as the program starts one, in the state folder of the test.
    bool start();
    // Ends as a crash would: no End, no close; the journal stays.
    void crash();
    QString journalFolder() const { return m_state->filePath(QStringLiteral("velloran/journal")); }
    QStringList journals() const
    {
        return QDir(journalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<FakeDesktop> m_desk;
    std::unique_ptr<Form1> m_form;
};

void TestUnsavedJournal::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    QVERIFY(start());
}

void TestUnsavedJournal::cleanup()
{
    m_form.reset();
    m_desk.reset();
}

bool TestUnsavedJournal::start()
{
    m_form.reset();
    m_desk.reset();   // one fake at a time is installed
    m_desk = std::make_unique<FakeDesktop>();
    m_form = std::make_unique<Form1>();
    if (!m_form->Load())
        return false;
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        return false;
    QApplication::setActiveWindow(m_form.get());
    m_form->RichTextBox1->setFocus();
    return true;
}

void TestUnsavedJournal::crash()
{
    m_form.reset();
}

void TestUnsavedJournal::whatWasTypedComesBack_data()
{
    QTest::addColumn<QByteArray>("file");   // opened first, when not empty
    QTest::addColumn<Script>("script");
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "<P>\x93\xfa\x96\x7b " + QByteArray::number(i) + "</P>\r\n";
    QByteArray bareLf;
    for (int i = 0; i < 50; ++i)
        bareLf += "line " + QByteArray::number(i) + "\n";
    bareLf += QByteArray(3000, 'x') + "\r\n" + "end\r\n";

    QTest::newRow("typing, Enter and Backspace in the new document")
        << QByteArray() << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(30);
               type(b, QStringLiteral("Hello"));
               key(b, Qt::Key_Return);
               commit(b, QStringLiteral("日本語"));
               key(b, Qt::Key_Backspace);
               key(b, Qt::Key_Home);
               key(b, Qt::Key_Backspace);   // joins two lines
           });
    QTest::newRow("short lines read in: edits across them")
        << lines << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->select(100, 700);
               key(b, Qt::Key_Delete);
               type(b, QStringLiteral("<BR>"));
               b->setSelStart(b->textLength());
               key(b, Qt::Key_Return);
               b->setSelStart(0);
               b->setSelText(QStringLiteral("a\nb\r\nc\rd"));   // every kind of line end pasted
           });
    QTest::newRow("bare LFs and a long line cut by soft breaks")
        << bareLf << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               const int longLine = b->Text().indexOf(QStringLiteral("xxx"));
               b->setSelStart(longLine + 1500);
               type(b, QStringLiteral("in the middle"));
               key(b, Qt::Key_Return);
               b->select(longLine + 100, 2000);
               key(b, Qt::Key_Delete);
               b->setSelStart(3);
               key(b, Qt::Key_End);
               key(b, Qt::Key_Delete);   // takes out a bare LF
               // A line after a bare LF taken out with its CR LF: the line
               // after it takes the bare LF as the break before it.
               const int from = b->Text().indexOf(QStringLiteral("line 49\n")) + 8;
               b->select(from, b->Text().indexOf(QStringLiteral("end\r\n")) - from);
               key(b, Qt::Key_Delete);
           });
    QTest::newRow("formatting, then undo and redo")
        << lines << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->select(10, 300);
               f.toggleBold();
               f.alignCenter();
               b->setSelStart(50);
               type(b, QStringLiteral("abc"));
               b->undo();
               b->redo();
               b->undo();
           });
    QTest::newRow("typing after a save")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               type(b, QStringLiteral("before"));
               d.fileAnswers << f.CommonDialog1.FileName;
               f.Html_Save();
               type(b, QStringLiteral("after"));
           });
    // Saved in Shift_JIS, the wave dash an input method types reads back as
    // the full-width tilde, and the emoji as a reference.
    QTest::newRow("typing after a save that does not read back as it was")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               commit(b, QStringLiteral("〜😀"));
               d.fileAnswers << f.CommonDialog1.FileName;
               f.Html_Save();
               type(b, QStringLiteral("after"));
           });
    // A lone CR is saved as it is and read back as a line end of its own.
    QTest::newRow("typing after saving a pasted lone CR")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               b->setSelText(QStringLiteral("c\rd"));
               d.fileAnswers << f.CommonDialog1.FileName;
               f.Html_Save();
               type(b, QStringLiteral("after"));
           });
    // Larger than the window reads in one turn: read on idle turns, while
    // the edits go on.
    QByteArray many;
    for (int i = 0; i < 40'000; ++i)
        many += "<P>line " + QByteArray::number(i) + "</P>\r\n";
    QTest::newRow("a large paste, edited before it is read")
        << lines << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               b->setSelText(QStringLiteral("<P>pasted</P>\r\n").repeated(70'000));
               QVERIFY(f.journal()->isReadingChange());
               b->setSelStart(10);
               type(b, QStringLiteral("before it"));
               QApplication::processEvents();   // a slice read
               b->setSelStart(40);
               type(b, QStringLiteral("in what was read"));
               QApplication::processEvents();
               b->setSelStart(b->textLength() - 300);
               type(b, QStringLiteral("after it"));
               b->select(900'000, 10);
               key(b, Qt::Key_Delete);   // in what is not read yet
           });
    QTest::newRow("typing near the start of a large paste as it is read")
        << lines << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               b->setSelText(QStringLiteral("<P>pasted</P>\r\n").repeated(100'000));
               for (int i = 0; i < 20; ++i) {
                   for (int k = 0; k < 4; ++k)
                       QApplication::processEvents();   // slices read
                   b->setSelStart(25 + i);
                   type(b, QStringLiteral("a"));
               }
               QTRY_VERIFY(!f.journal()->isReadingChange());
               // What was read stays read: the journal holds the paste about
               // once, not once more for every key typed into it.
               const QDir dir(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/velloran/journal"));
               qint64 bytes = 0;
               for (const QFileInfo &i : dir.entryInfoList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden))
                   bytes += i.size();
               QVERIFY2(bytes < 3 * 2 * qint64(b->textLength()), qPrintable(QString::number(bytes)));
           });
    QTest::newRow("replace-all while a large paste is read, then typing")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               b->setSelText(QStringLiteral("<P>pasted</P>\r\n").repeated(70'000));
               QVERIFY(f.journal()->isReadingChange());
               QApplication::processEvents();
               b->select(0, 3);   // "<P>"
               d.inputAnswers << QStringLiteral("<p>");
               f.Okikae_Click();
               QVERIFY(!f.journal()->isReadingChange());
               b->setSelStart(30);
               type(b, QStringLiteral("z"));
           });
    QTest::newRow("a signal to end while a large paste is read")
        << lines << Script([](Form1 &f, FakeDesktop &) {
               RichTextBox *b = f.RichTextBox1;
               b->setSelStart(20);
               b->setSelText(QStringLiteral("<P>pasted</P>\r\n").repeated(70'000));
               QVERIFY(f.journal()->isReadingChange());
               f.journal()->keepForNextStart();
           });
    QTest::newRow("undo of a large replace-all, edited as the last slice is read")
        << many << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->select(0, 3);   // "<P>"
               d.inputAnswers << QStringLiteral("<p>");
               f.Okikae_Click();
               b->undo();
               QVERIFY(f.journal()->isReadingChange());
               QApplication::processEvents();
               QApplication::processEvents();
               // Back into what was read, near enough to its end that the
               // rest is read in one slice.
               b->setSelStart(540'000);
               type(b, QStringLiteral("z"));
               b->setSelStart(b->textLength());
               type(b, QStringLiteral("at the end"));
           });
    QTest::newRow("replace-all, then nothing more")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               f.RichTextBox1->select(0, 3);
               d.inputAnswers << QStringLiteral("<P class=x>");
               f.Okikae_Click();
           });
    QTest::newRow("replace-all, then typing")
        << lines << Script([](Form1 &f, FakeDesktop &d) {
               RichTextBox *b = f.RichTextBox1;
               b->select(0, 3);   // "<P>"
               d.inputAnswers << QStringLiteral("<P class=x>");
               f.Okikae_Click();
               b->setSelStart(20);
               type(b, QStringLiteral("z"));
           });
}

// The document comes back as the editor held it, unsaved and under the name
// it was opened from; the file is not touched.
void TestUnsavedJournal::whatWasTypedComesBack()
{
    QFETCH(QByteArray, file);
    QFETCH(Script, script);
    const QString path = m_files->filePath(QStringLiteral("doc.html"));
    if (!file.isEmpty()) {
        QVERIFY(writeBytes(path, file));
        m_form->loadFile(path);
    }
    script(*m_form, *m_desk);
    QVERIFY2(m_desk->messages.isEmpty(), qPrintable(m_desk->messages.join(QLatin1Char('|'))));
    const QString expected = m_form->RichTextBox1->Text();
    QVERIFY(expected != (file.isEmpty() ? Template : QString()));
    QTRY_VERIFY(!m_form->journal()->isReadingChange());
    const QByteArray onDisk = readBytes(path);
    crash();

    QVERIFY(start());
    m_desk->questionAnswers << true;
    QVERIFY(m_form->offerUnsavedWork());
    QCOMPARE(m_desk->questions.size(), 1);
    const QString &asked = m_desk->questions[0];
    QVERIFY2(asked.contains(QStringLiteral("取り戻しますか")), qPrintable(asked));
    QVERIFY2(file.isEmpty() ? asked.contains(QStringLiteral("新しい文書")) : asked.contains(path), qPrintable(asked));
    QVERIFY2(!asked.contains(QStringLiteral("壊れて")), qPrintable(asked));
    QVERIFY(m_desk->messages.isEmpty());
    QCOMPARE(m_form->RichTextBox1->Text(), expected);
    QVERIFY(!m_form->isUnchanged());
    QCOMPARE(m_form->CommonDialog1.FileName, file.isEmpty() ? QString() : path);
    QCOMPARE(readBytes(path), onDisk);
}

void TestUnsavedJournal::noDiscardsAndAsksNoMore()
{
    type(m_form->RichTextBox1, QStringLiteral("lost"));
    crash();
    QVERIFY(start());
    m_desk->questionAnswers << false;
    QVERIFY(!m_form->offerUnsavedWork());
    QCOMPARE(m_desk->questions.size(), 1);
    QCOMPARE(m_form->RichTextBox1->Text(), Template);
    QVERIFY(m_form->isUnchanged());
    QVERIFY(journals().isEmpty());
    crash();
    QVERIFY(start());
    QVERIFY(!m_form->offerUnsavedWork());
    QVERIFY(m_desk->questions.isEmpty());
}

// Taken back, the document has a journal of its own again: a second crash
// gives it back once more, with what was typed after, and only one journal
// is left.
void TestUnsavedJournal::takenBackWorkIsKeptAgain_data()
{
    QTest::addColumn<QString>("typedAfter");
    QTest::newRow("typed after it") << QStringLiteral("second ");
    QTest::newRow("ended again before a key") << QString();
}

void TestUnsavedJournal::takenBackWorkIsKeptAgain()
{
    QFETCH(QString, typedAfter);
    type(m_form->RichTextBox1, QStringLiteral("first "));
    crash();
    QVERIFY(start());
    m_desk->questionAnswers << true;
    QVERIFY(m_form->offerUnsavedWork());
    type(m_form->RichTextBox1, typedAfter);
    const QString expected = m_form->RichTextBox1->Text();
    QVERIFY(expected.startsWith(typedAfter + QStringLiteral("first ")));
    QTest::qWait(100);   // the journal taken back is removed once the new one holds the text
    crash();
    QCOMPARE(journals().size(), 1);
    QVERIFY(start());
    m_desk->questionAnswers << true;
    QVERIFY(m_form->offerUnsavedWork());
    QCOMPARE(m_form->RichTextBox1->Text(), expected);
}

// Taken back, the document is saved in the encoding its file was opened
// in, whether found in its bytes or chosen in the dialog (a save writes a
// CR LF after the text).
void TestUnsavedJournal::takenBackKeepsItsEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("chosen");   // -1: found in the bytes
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("UTF-8") << QByteArray("<P>\xe6\x97\xa5\xe6\x9c\xac</P>\r\n") << -1
                           << QByteArray("x<P>\xe6\x97\xa5\xe6\x9c\xac</P>\r\n\r\n");
    QTest::newRow("UTF-16 LE with its byte-order mark")
        << QByteArray("\xff\xfe<\0P\0>\0\xe5\x65\r\0\n\0", 14) << -1
        << QByteArray("\xff\xfex\0<\0P\0>\0\xe5\x65\r\0\n\0\r\0\n\0", 20);
    QTest::newRow("EUC-JP chosen for Shift_JIS bytes")
        << QByteArray("<P>\x93\xfa\x96\x7b</P>\r\n") << int(Charset::EucJp)
        << QByteArray("x<P>\x93\xfa\x96\x7b</P>\r\n\r\n");
}

void TestUnsavedJournal::takenBackKeepsItsEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(int, chosen);
    QFETCH(QByteArray, saved);
    const QString path = m_files->filePath(QStringLiteral("enc.html"));
    QVERIFY(writeBytes(path, file));
    m_form->loadFile(path, chosen < 0 ? std::nullopt : std::optional(Charset(chosen)));
    m_form->RichTextBox1->setSelStart(0);
    type(m_form->RichTextBox1, QStringLiteral("x"));
    crash();
    QVERIFY(start());
    m_desk->questionAnswers << true;
    QVERIFY2(m_form->offerUnsavedWork(), qPrintable(m_desk->messages.join(QLatin1Char('|'))));
    m_desk->fileAnswers << path;
    m_form->Html_Save();
    QVERIFY(m_desk->messages.isEmpty());
    QCOMPARE(readBytes(path), saved);
}

void TestUnsavedJournal::endingByChoiceLeavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("takenBack");   // a large document, taken back just before
    QTest::newRow("End") << QStringLiteral("End") << false;
    QTest::newRow("End right after taking back") << QStringLiteral("End") << true;
    QTest::newRow("closing the window") << QStringLiteral("close") << false;
    QTest::newRow("New") << QStringLiteral("New") << false;
    QTest::newRow("a save") << QStringLiteral("save") << false;
    QTest::newRow("a save right after taking back") << QStringLiteral("save") << true;
}

void TestUnsavedJournal::endingByChoiceLeavesNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, takenBack);
    type(m_form->RichTextBox1, QStringLiteral("typed"));
    QCOMPARE(journals().size(), 1);
    if (takenBack) {
        // Large: the journal it came from is still to be removed.
        m_form->RichTextBox1->setSelText(QString(4'000'000, QLatin1Char('x')));
        crash();
        QVERIFY(start());
        m_desk->questionAnswers << true;
        QVERIFY(m_form->offerUnsavedWork());
    }
    if (how == QStringLiteral("End")) {
        m_form->End();
    } else if (how == QStringLiteral("close")) {
        m_form->close();
    } else if (how == QStringLiteral("New")) {
        m_form->Html_New();
    } else {
        m_desk->fileAnswers << m_files->filePath(QStringLiteral("saved.html"));
        m_form->Html_Save();
        QVERIFY(m_desk->messages.isEmpty());
    }
    if (!takenBack)
        QVERIFY(journals().isEmpty());
    crash();
    QVERIFY2(journals().isEmpty(), qPrintable(journals().join(QLatin1Char(' '))));
    QVERIFY(start());
    QVERIFY(!m_form->offerUnsavedWork());
    QVERIFY(m_desk->questions.isEmpty());
}

// The file changed since: the edits cannot be put on it, and the journal
// stays (the file may be put back) rather than being thrown away.
void TestUnsavedJournal::aChangedFileKeepsTheJournal()
{
    const QString path = m_files->filePath(QStringLiteral("changed.html"));
    QVERIFY(writeBytes(path, "<P>one</P>\r\n"));
    m_form->loadFile(path);
    type(m_form->RichTextBox1, QStringLiteral("typed"));
    crash();
    QVERIFY(writeBytes(path, "<P>two</P>\r\n"));
    QVERIFY(start());
    QVERIFY(!m_form->offerUnsavedWork());
    QCOMPARE(m_desk->messages.size(), 1);
    QVERIFY2(m_desk->messages[0].contains(QStringLiteral("控えは残してあり")), qPrintable(m_desk->messages[0]));
    QCOMPARE(journals().size(), 1);
}

void TestUnsavedJournal::handOverWaitsForTheAnswer_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no: the file handed over opens") << false;
    QTest::newRow("yes: the document taken back stays") << true;
}

void TestUnsavedJournal::handOverWaitsForTheAnswer()
{
    QFETCH(bool, answer);
    const QString handed = m_files->filePath(QStringLiteral("handed.html"));
    QVERIFY(writeBytes(handed, "<P>handed</P>\r\n"));
    type(m_form->RichTextBox1, QStringLiteral("mine"));
    const QString mine = m_form->RichTextBox1->Text();
    crash();
    QVERIFY(start());
    // A later copy hands its file over while the question is up.
    class Asking : public FakeDesktop
    {
    public:
        std::function<void()> meanwhile;
        bool question(QWidget *parent, const QString &text) override
        {
            meanwhile();
            return FakeDesktop::question(parent, text);
        }
    };
    m_desk.reset();   // one fake at a time is installed
    auto desk = std::make_unique<Asking>();
    bool openedMeanwhile = true;
    desk->meanwhile = [&] {
        emit m_form->instance()->requested(QFile::encodeName(handed), QString());
        openedMeanwhile = m_form->RichTextBox1->Text().contains(QStringLiteral("handed"));
    };
    desk->questionAnswers << answer;
    m_desk = std::move(desk);
    QCOMPARE(m_form->offerUnsavedWork(), answer);
    QVERIFY(!openedMeanwhile);
    QCOMPARE(m_form->RichTextBox1->Text(), answer ? mine : QStringLiteral("<P>handed</P>\r\n"));
}

// A journal cut short (a write the end interrupted) gives back the edits
// before the cut, and the question says the rest was lost.
void TestUnsavedJournal::damagedJournalGivesBackWhatItProves()
{
    RichTextBox *b = m_form->RichTextBox1;
    b->setSelStart(0);
    type(b, QStringLiteral("kept"));
    const QString before = b->Text();
    type(b, QStringLiteral("X"));
    crash();
    QCOMPARE(journals().size(), 1);
    const QString journal = journalFolder() + QLatin1Char('/') + journals()[0];
    QVERIFY(::truncate(QFile::encodeName(journal).constData(), QFileInfo(journal).size() - 3) == 0);
    QVERIFY(start());
    m_desk->questionAnswers << true;
    QVERIFY(m_form->offerUnsavedWork());
    QVERIFY2(m_desk->questions.value(0).contains(QStringLiteral("壊れて")), qPrintable(m_desk->questions.value(0)));
    QCOMPARE(m_form->RichTextBox1->Text(), before);
}

// The window's thread without (or again with) the capabilities that let
// root read any file.
bool readsAnyFile(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const quint32 bit = 1u << (cap % 32);
        data[cap / 32].effective = on ? data[cap / 32].effective | (data[cap / 32].permitted & bit)
                                      : data[cap / 32].effective & ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A journal of the user's own that cannot be read is said to be that, not
// another user's, and is kept for a later start.
void TestUnsavedJournal::unreadableJournalIsSaidToBeUnreadable()
{
    type(m_form->RichTextBox1, QStringLiteral("kept"));
    crash();
    QCOMPARE(journals().size(), 1);
    const QByteArray journal = QFile::encodeName(journalFolder() + QLatin1Char('/') + journals()[0]);
    QCOMPARE(::chmod(journal.constData(), 0), 0);
    QVERIFY(start());
    QVERIFY(readsAnyFile(false));
    const auto restore = qScopeGuard([] { readsAnyFile(true); });
    QVERIFY(!m_form->offerUnsavedWork());
    QCOMPARE(m_desk->messages.size(), 1);
    QVERIFY2(m_desk->messages[0].contains(QStringLiteral("読み込めない")), qPrintable(m_desk->messages[0]));
    QVERIFY(m_desk->questions.isEmpty());
    QCOMPARE(journals().size(), 1);
}

// A journal folder that is a link into another place: the editor works
// without a journal, says so once, and writes nothing there.
void TestUnsavedJournal::unsafeFolderMeansNoJournalSaidOnce()
{
    crash();
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(m_state->filePath(QStringLiteral("velloran"))));
    QVERIFY(QDir(journalFolder()).removeRecursively());
    QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(journalFolder()).constData()), 0);
    QVERIFY(start());
    QVERIFY(!m_form->offerUnsavedWork());
    QCOMPARE(m_desk->messages.size(), 1);
    QVERIFY2(m_desk->messages[0].contains(QStringLiteral("シンボリックリンク")), qPrintable(m_desk->messages[0]));
    type(m_form->RichTextBox1, QStringLiteral("still works"));
    QVERIFY(m_form->RichTextBox1->Text().startsWith(QStringLiteral("still works")));
    QVERIFY(!m_form->offerUnsavedWork());
    QCOMPARE(m_desk->messages.size(), 1);
    crash();
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A state folder on a disk that fills up: the journal goes, the editor
// goes on without it and says so once.
void TestUnsavedJournal::fullDiskStopsTheJournalSaidOnce()
{
    crash();
    const QByteArray mountPoint = QFile::encodeName(m_state->path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QVERIFY(start());
    RichTextBox *b = m_form->RichTextBox1;
    type(b, QStringLiteral("a"));
    QCOMPARE(journals().size(), 1);
    b->setSelText(QString(200'000, QLatin1Char('x')));   // 400 KB of record
    QTRY_COMPARE(m_desk->messages.size(), 1);
    QVERIFY2(m_desk->messages[0].contains(QStringLiteral("書き込めなくなりました")), qPrintable(m_desk->messages[0]));
    QVERIFY(journals().isEmpty());
    type(b, QStringLiteral("more"));
    b->setSelText(QString(200'000, QLatin1Char('y')));
    QTest::qWait(200);
    QCOMPARE(m_desk->messages.size(), 1);
    QVERIFY(journals().isEmpty());
    QVERIFY(b->Text().startsWith(QStringLiteral("a")));
    crash();
}

QTEST_MAIN(TestUnsavedJournal)
#include "tst_unsavedjournal.moc"
