// Replace-all, paste and open when memory runs out, through the commands of the
// main window: the command does not happen, the document and its selection
// stay as they were, nothing aborts, and the next command that fits works.
// The memory is really limited (address space of a child process), so the
// failure comes where it would come for a user.
#include "editor/Form1.h"
#include "platform/desktop/Clipboard.h"
#include "platform/text/DocumentBuilder.h"
#include "platform/text/RichTextBox.h"
#include "support/FileBytes.h"
#include "support/ProcessMemory.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProcessMemory;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Runs job in a child whose address space may grow by `headroom` bytes
// only. The child's exit code: 0 when the job held, 1 when it did not, 2
// when an exception escaped it, a signal (abort) as 128 plus its number.
int runWithMemoryLimit(qint64 headroom, const std::function<bool()> &job)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An abort ends the child plainly, without the test library's crash report.
        ::signal(SIGABRT, SIG_DFL);
        ::signal(SIGSEGV, SIG_DFL);
        const rlim_t limit = rlim_t(addressSpaceInUse() + headroom);
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_AS, &lim) != 0)
            ::_exit(3);
        // An exception out of a command would go on through the event loop,
        // which ends the program.
        try {
            ::_exit(job() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

enum class Command { ReplaceAll, Paste, Open };

} // namespace

Q_DECLARE_METATYPE(Command)

class TestMemoryFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandWithoutMemoryChangesNothing_data();
    void commandWithoutMemoryChangesNothing();
    void openThatFitsIsNotRefused();
    void roomAskedForCoversTheText_data();
    void roomAskedForCoversTheText();
};

void TestMemoryFaults::initTestCase()
{
    if (sanitized)
        QSKIP("the sanitizer's shadow memory does not live under an address-space limit");
}

void TestMemoryFaults::commandWithoutMemoryChangesNothing_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("pasted");   // what another program put on the clipboard, or the replacement

    // Each of the 100 000 "a" becomes 10 000 characters: 2 GB of new text.
    QTest::newRow("replace-all, new text too large")
        << Command::ReplaceAll << QStringLiteral("a<P>xxxxxxxxxxxxxxxx</P>\r\n").repeated(100000) << 0 << 1
        << QString(10000, QLatin1Char('b'));
    // The new text (6 MB) fits; the control's lines for it (a million) do not.
    QTest::newRow("replace-all, new text fits but not its lines")
        << Command::ReplaceAll << QStringLiteral("a<P>x</P>\r\n").repeated(1000) << 0 << 1
        << QStringLiteral("b\r\n").repeated(1000);
    // A paste of 6 MB that fits, but not its million lines in the control.
    QTest::newRow("paste of many lines over a selection")
        << Command::Paste << QStringLiteral("<P>keep</P>\r\n") << 3 << 4 << QStringLiteral("x\n").repeated(1 << 20);
    // 200 MB of another program's lines with bare LF, over a selection.
    QTest::newRow("paste too large over a selection")
        << Command::Paste << QStringLiteral("<P>keep</P>\r\n") << 3 << 4
        << QStringLiteral("line\n").repeated(20 << 20);
    // A 12 MB file whose four million lines the control cannot hold.
    QTest::newRow("open of many lines")
        << Command::Open << QStringLiteral("<P>keep</P>\r\n") << 3 << 4 << QStringLiteral("x\r\n").repeated(4 << 20);
}

void TestMemoryFaults::commandWithoutMemoryChangesNothing()
{
    QFETCH(Command, command);
    QFETCH(QString, document);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, pasted);

    MainWindow w;
    QVERIFY(w.start());
    Form1 *form = w.form();
    RichTextBox *box = form->RichTextBox1;
    box->setText(document);
    box->select(selStart, selLength);
    const QString selected = box->SelText();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.html"));
    const QString small = dir.filePath(QStringLiteral("small.html"));
    if (command == Command::Paste) {
        QGuiApplication::clipboard()->setText(pasted);
    } else if (command == Command::Open) {
        QVERIFY(writeBytes(file, pasted.toLatin1()) && writeBytes(small, "ok"));
        w.desk()->fileAnswers << file << small;
    } else {
        w.desk()->inputAnswers << pasted << QStringLiteral("c");
    }

    const int code = runWithMemoryLimit(qint64(128) << 20, [&] {
        if (command == Command::Paste)
            form->Html_Paste();
        else if (command == Command::Open)
            form->Html_Load();
        else
            form->Okikae_Click();
        if (box->Text() != document || box->SelText() != selected)
            return false;
        // The program goes on: a command that fits works.
        if (command == Command::Open) {
            form->Html_Load();
            return box->Text() == QStringLiteral("ok\r\n");
        }
        if (command == Command::Paste) {
            Clipboard::SetText(QStringLiteral("ok"));
            form->Html_Paste();
            return box->Text() == document.left(selStart) + QStringLiteral("ok") + document.mid(selStart + selLength);
        }
        form->Okikae_Click();
        return box->Text() == QString(document).replace(QLatin1Char('a'), QLatin1Char('c'));
    });
    QCOMPARE(code, 0);
}

// The room an open asks for is what it takes at its peak, not a multiple:
// 20 MB of short lines takes some 250 MB of address space (ten times as much
// as the file, as 200 MB take 2.5 GB under a limit of 3.5 GB).
void TestMemoryFaults::openThatFitsIsNotRefused()
{
    MainWindow w;
    QVERIFY(w.start());
    Form1 *form = w.form();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.html"));
    const QByteArray line("<BR>abcd\r\n");
    const QByteArray bytes = line.repeated((20 << 20) / line.size());
    QVERIFY(writeBytes(file, bytes));
    w.desk()->fileAnswers << file;
    const int code = runWithMemoryLimit(qint64(600) << 20, [&] {
        form->Html_Load();
        return w.desk()->messages.isEmpty() && form->RichTextBox1->textLength() == bytes.size();
    });
    QCOMPARE(code, 0);
}

// The room an open asks for holds what the control then takes, whatever
// the shape of the lines: set under exactly that much more address space,
// the text goes in whole.
void TestMemoryFaults::roomAskedForCoversTheText_data()
{
    QTest::addColumn<QString>("text");
    const int size = 16 << 20;
    QTest::newRow("short lines") << QStringLiteral("<BR>abcd\r\n").repeated(size / 10);
    QTest::newRow("lines of 64") << (QStringLiteral("<P>") + QString(57, u'x') + QStringLiteral("</P>\r\n")).repeated(size / 64);
    QTest::newRow("alternating CR LF and LF") << QStringLiteral("<BR>abcd\r\n<BR>abcd\n").repeated(size / 19);
    QTest::newRow("lines of 400") << (QString(398, u'y') + QStringLiteral("\r\n")).repeated(size / 400);
    QTest::newRow("long lines") << (QString(9998, u'z') + QStringLiteral("\r\n")).repeated(size / 10000);
    QTest::newRow("Japanese lines") << QStringLiteral("<P>あいうえおかきくけこ漢字日本語テスト、。</P>\r\n").repeated(size / 29);
}

void TestMemoryFaults::roomAskedForCoversTheText()
{
    QFETCH(QString, text);
    RichTextBox box;
    // Some slack for what the allocator keeps in hand.
    const qint64 slack = qint64(16) << 20;
    int code = runWithMemoryLimit(RichTextBox::memoryToSet(text) + slack, [&] {
        box.setText(text);
        return box.textLength() == text.size();
    });
    QCOMPARE(code, 0);
    // The open's way: built (here on this thread) and taken whole.
    code = runWithMemoryLimit(DocumentBuilder::memoryToBuild(text) + slack, [&] {
        std::optional<BuiltDocument> built = DocumentBuilder(box.document()).build(text, box.thread());
        box.adoptDocument(std::move(*built));
        return box.textLength() == text.size();
    });
    QCOMPARE(code, 0);
}

QTEST_MAIN(TestMemoryFaults)
#include "tst_memoryfaults.moc"
