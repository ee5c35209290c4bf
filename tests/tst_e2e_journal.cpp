// The real program is killed (kill -9, or ended by SIGTERM) after typing;
// the next start offers the unsaved document back, and on Yes the editor
// holds what was typed, unsaved, with the file on disk as it was.
#include "platform/files/EditJournal.h"
#include "support/FileBytes.h"
#include "support/XDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using namespace XDriver;

QStringList journals(const QString &state)
{
    return QDir(state + QStringLiteral("/velloran/journal")).entryList({QStringLiteral("*.journal")}, QDir::Files);
}

// The edits the journal in `state` holds, as far as they can be read.
qsizetype recordedEdits(const QString &state)
{
    const QStringList names = journals(state);
    if (names.size() != 1)
        return 0;
    return EditJournal::parse(readBytes(state + QStringLiteral("/velloran/journal/") + names[0])).edits.size();
}

// Return on the message box captioned Velloran (the question's default is
// Yes), until that box is gone; another may follow it at once.
bool answerBox()
{
    const QString box = waitForWindow(QStringLiteral("Velloran"), 20000);
    if (box.isEmpty())
        return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    key(QStringLiteral("Return"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (visibleWindow(QStringLiteral("Velloran")) != box)
            return true;
        QTest::qWait(100);
    }
    return false;
}

const QByteArray Template("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

} // namespace

class TestE2EJournal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAfterTypingOffersTheTextBack_data();
    void killedAfterTypingOffersTheTextBack();
};

void TestE2EJournal::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EJournal::killedAfterTypingOffersTheTextBack_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<int>("signal");
    QTest::newRow("the new document, kill -9") << false << SIGKILL;
    QTest::newRow("a file given on the command line, given again, kill -9") << true << SIGKILL;
    // A logout or a service manager: the journal is kept, not discarded as by End.
    QTest::newRow("a file, SIGTERM") << true << SIGTERM;
}

void TestE2EJournal::killedAfterTypingOffersTheTextBack()
{
    QFETCH(bool, withFile);
    QFETCH(int, signal);
    QTemporaryDir dir;
    QTemporaryDir state;
    const QString file = dir.filePath(QStringLiteral("doc.html"));
    const QString out = dir.filePath(QStringLiteral("out.html"));
    // "<P>日本語</P>" in code page 932.
    const QByteArray original("<P>\x93\xfa\x96\x7b\x8c\xea</P>\r\n");
    QVERIFY(writeBytes(file, original));
    const QStringList arguments = withFile ? QStringList{file} : QStringList{};
    {
        App app;
        app.environment().insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        const QString window = app.start(arguments);
        QVERIFY(!window.isEmpty());
        QTest::qWait(500);   // FILE is opened once the window is up
        focus(window);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("typed")});
        // Every key is in the journal once the program has taken it; then the kill.
        QTRY_VERIFY_WITH_TIMEOUT(recordedEdits(state.path()) >= 5, 10000);
        ::kill(pid_t(app.process().processId()), signal);
        QVERIFY(app.process().waitForFinished(5000));
    }
    QCOMPARE(journals(state.path()).size(), 1);

    App again;
    again.environment().insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    const QString window = again.start(arguments);
    QVERIFY(!window.isEmpty());
    QVERIFY2(answerBox(), "no question about the unsaved document");
    // FILE waited for the answer; Yes kept the document taken back instead.
    if (withFile)
        QVERIFY2(answerBox(), "no message that FILE was not opened");
    QCOMPARE(readBytes(file), original);

    focus(window);
    key(QStringLiteral("ctrl+s"));
    const QString failed = answerFileDialog(QStringLiteral("名前を付けて保存"), out);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), "typed" + (withFile ? original : Template) + "\r\n", 5000);
    // Saved: nothing is left to offer.
    QTRY_VERIFY_WITH_TIMEOUT(journals(state.path()).isEmpty(), 5000);
    QCOMPARE(readBytes(file), original);
}

QTEST_MAIN(TestE2EJournal)
#include "tst_e2e_journal.moc"
