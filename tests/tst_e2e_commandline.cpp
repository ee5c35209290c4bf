// The real program started from a terminal or a launcher: `velloran FILE`
// opens FILE; a later `velloran FILE2` hands FILE2 to the running copy, which
// opens it only when its document is unchanged; --help, --version and wrong
// arguments answer without a window.
#include "support/FileBytes.h"
#include "support/XDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace XDriver;

namespace {

// Starts the built program with different arguments and judges it by exit code, printed text and
// the bytes it saves. What a window holds is found by saving it through the real dialog and
// reading the file back, so the expected bytes include the line ends that reading and saving add.
// The handover test runs a second process in the first one's environment; the last test starts no
// window and checks the answers on stdout and stderr. The constant here is the text of a new
// document, which has no final line end.
const QByteArray newDocument("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

// Saves the document through the real save dialog; empty when that worked.
QString saveAs(const QString &window, const QString &path)
{
    focus(window);
    key(QStringLiteral("ctrl+s"));
    return answerFileDialog(QStringLiteral("名前を付けて保存"), path);
}

} // namespace

class TestE2ECommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensFileGiven();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void nameNotInUtf8KeepsItsFile_data();
    void nameNotInUtf8KeepsItsFile();
};

void TestE2ECommandLine::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2ECommandLine::opensFileGiven()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("日本.html"));
    // "日本" CR LF "<P>" in code page 932, no final line end.
    const QByteArray original("\x93\xfa\x96\x7b\r\n<P>");
    QVERIFY(writeBytes(in, original));

    App app;
    const QString window = app.start({in});
    QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    const QString out = dir.filePath(QStringLiteral("saved"));
    const QString failed = saveAs(window, out);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Read as the open command reads: the last line gets its CR LF, the save one more.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), original + "\r\n\r\n", 5000);
}

void TestE2ECommandLine::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("opened");
    QTest::newRow("unchanged document, a file") << false << true << true;
    // The typed x makes the document changed, so the request must leave it as it is.
    QTest::newRow("changed document, a file") << true << true << false;
    QTest::newRow("no file") << false << false << false;
}

void TestE2ECommandLine::secondStartHandsOver()
{
    QFETCH(bool, edited);
    QFETCH(bool, withFile);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QByteArray second("\x83\x65\x83\x58\x83\x67\r\n");   // "テスト" CR LF
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("second.html")), second));

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    if (edited) {
        focus(window);
        xdotool({QStringLiteral("type"), QStringLiteral("x")});
        QTest::qWait(200);
    }

    // From another folder, by a name relative to it.
    QProcess later;
    later.setProcessEnvironment(app.environment());
    later.setWorkingDirectory(dir.path());
    later.start(QStringLiteral(VELLORAN_BINARY),
                withFile ? QStringList{QStringLiteral("second.html")} : QStringList());
    QVERIFY2(later.waitForFinished(15000), "the later copy did not end");
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QTest::qWait(300);
    QCOMPARE(app.process().state(), QProcess::Running);
    if (withFile && !opened) {
        // The window says it did not open the file; answered before saving.
        const QString said = waitForWindow(QStringLiteral("Velloran"));
        QVERIFY2(!said.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran"))));
        focus(said);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("Velloran")).isEmpty(), 5000);
    }

    const QString out = dir.filePath(QStringLiteral("saved"));
    const QString failed = saveAs(window, out);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QByteArray expected = opened ? second + "\r\n" : newDocument + "\r\n";
    if (edited)
        expected.prepend('x');
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), expected, 5000);
}

void TestE2ECommandLine::answersWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The display the program is given: the test's own (empty), none ("-"),
    // or none but these variables.
    QTest::addColumn<QStringList>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");   // stdout starts with it
    QTest::addColumn<QString>("err");   // stderr contains it
    const QString none;
    const QStringList noDisplay{QStringLiteral("-")};
    const QStringList ours;
    QTest::newRow("--help, no display") << QStringList{QStringLiteral("--help")} << noDisplay << 0
                                        << QStringLiteral("使い方: velloran [ファイル]") << none;
    QTest::newRow("-h after a file") << QStringList{QStringLiteral("a.html"), QStringLiteral("-h")} << noDisplay << 0
                                     << QStringLiteral("使い方:") << none;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << noDisplay << 0
                               << QStringLiteral("velloran 1.") << none;
    const QString noSession = QStringLiteral("グラフィカルなセッション");
    QTest::newRow("no display") << QStringList() << noDisplay << 1 << none << noSession;
    // Set, with nothing there to connect to: the same words, not Qt's abort.
    QTest::newRow("an X display that is not there")
        << QStringList() << QStringList{QStringLiteral("DISPLAY=:249")} << 1 << none << noSession;
    QTest::newRow("Wayland asked for, no compositor")
        << QStringList()
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=no-such-wayland")}
        << 1 << none << noSession;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << ours << 2 << none
                                    << QStringLiteral("--bogus");
    QTest::newRow("two files") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << ours << 2 << none
                               << QStringLiteral("一つだけ");
}

void TestE2ECommandLine::answersWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    App app;   // its runtime directory: no running copy takes the request
    QProcessEnvironment env = app.environment();
    if (!display.isEmpty()) {
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(QString::fromLatin1(v));
        for (const QString &set : display)
            if (set != QLatin1String("-"))
                env.insert(set.section(u'=', 0, 0), set.section(u'=', 1));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELLORAN_BINARY), arguments);
    QVERIFY(p.waitForFinished(15000));
    const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    // One line of our own, not Qt's advice to reinstall.
    QVERIFY2(!stderrText.contains(QLatin1String("Reinstalling")), qPrintable(stderrText));
    if (!err.isEmpty())
        QVERIFY2(stdoutText.isEmpty(), qPrintable(stdoutText));
}

void TestE2ECommandLine::nameNotInUtf8KeepsItsFile_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<bool>("inFolder");   // given by its own name, in a folder named in Shift_JIS
    QTest::newRow("velloran FILE") << false << false;
    QTest::newRow("velloran FILE in a folder named in Shift_JIS") << false << true;
    QTest::newRow("handed to the running copy") << true << false;
}

// A file named in Shift_JIS bytes opens by that name, and the save dialog's
// offer, accepted, writes it back there: no file named with U+FFFD beside it.
void TestE2ECommandLine::nameNotInUtf8KeepsItsFile()
{
    QFETCH(bool, handedOver);
    QFETCH(bool, inFolder);
    QTemporaryDir dir;
    QByteArray folder = QFile::encodeName(dir.path());
    if (inFolder) {
        folder += "/\x83\x74\x83\x48";   // "フォ"
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    }
    const QByteArray ownName = "\x83\x65\x83\x58\x83\x67.html";   // "テスト.html"
    const QByteArray name = folder + '/' + ownName;
    const QByteArray original("\x93\xfa\x96\x7b\r\n<P>");
    const auto bytesOf = [&name]() {
        QFile f;
        FILE *c = ::fopen(name.constData(), "rb");
        return c && f.open(c, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? f.readAll() : QByteArray();
    };
    {
        QFile f;
        QVERIFY(f.open(::fopen(name.constData(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(f.write(original), qint64(original.size()));
    }

    App app;
    QString window;
    if (handedOver) {
        window = app.start();
        QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
        QProcess later;
        later.setProcessEnvironment(app.environment());
        startWithBytes(later, QStringLiteral(VELLORAN_BINARY), name);
        QVERIFY2(later.waitForFinished(15000), "the later copy did not end");
        QCOMPARE(later.exitCode(), 0);
        QTest::qWait(300);
    } else if (inFolder) {
        // Started in that folder: it inherits this process's.
        const QByteArray here = QFile::encodeName(QDir::currentPath());
        QCOMPARE(::chdir(folder.constData()), 0);
        window = app.startWithFile(ownName);
        QCOMPARE(::chdir(here.constData()), 0);
        QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    } else {
        window = app.startWithFile(name);
        QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    }
    // No message box about it: the save dialog is the next window.
    focus(window);
    key(QStringLiteral("ctrl+s"));
    const QString save = waitForWindow(QStringLiteral("名前を付けて保存"));
    QVERIFY2(!save.isEmpty(), qPrintable(noWindow(QStringLiteral("名前を付けて保存"))));
    focus(save);
    if (inFolder) {
        // The file's text was opened: saved elsewhere, it is there. (The
        // dialog itself is not what this row is about.)
        key(QStringLiteral("ctrl+a"));
        const QString out = dir.filePath(QStringLiteral("out.html"));
        const QString failed = answerFileDialog(QStringLiteral("名前を付けて保存"), out);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile saved(out);
        QTRY_VERIFY_WITH_TIMEOUT(saved.exists(), 5000);
        QTest::qWait(200);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), original + "\r\n\r\n");
        // Removed by their bytes: the temporary folder's own removal would lose them.
        QCOMPARE(::unlink(name.constData()), 0);
        QCOMPARE(::rmdir(folder.constData()), 0);
        return;
    }
    for (int i = 0; i < 3 && !visibleWindow(QStringLiteral("名前を付けて保存")).isEmpty(); ++i) {
        key(QStringLiteral("Return"));
        QTest::qWait(300);
    }
    QVERIFY(visibleWindow(QStringLiteral("名前を付けて保存")).isEmpty());
    // Read as the open command reads: the last line gets its CR LF, the save one more.
    QTRY_COMPARE_WITH_TIMEOUT(bytesOf(), original + "\r\n\r\n", 5000);
    const auto entries = std::filesystem::directory_iterator(folder.constData());
    QCOMPARE(std::distance(begin(entries), end(entries)), 1);
}

QTEST_MAIN(TestE2ECommandLine)
#include "tst_e2e_commandline.moc"
