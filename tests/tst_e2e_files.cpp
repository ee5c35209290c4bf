// The real program under X opens a code page 932 file and saves it again
// through its real file dialogs, driven by keys.
#include "support/FileBytes.h"
#include "support/NoTmpFile.h"
#include "support/XDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace XDriver;

// Empty when the dialog took the name, otherwise which step failed.
QString runFileCommand(const QString &window, const QString &keys, const QString &caption, const QString &path)
{
    focus(window);
    key(keys);
    return answerFileDialog(caption, path);
}

// The message box (captioned Velloran) comes up; OK closes it.
bool acceptMessage()
{
    const QString box = waitForWindow(QStringLiteral("Velloran"), 20000);
    if (box.isEmpty())
        return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    key(QStringLiteral("Return"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (visibleWindow(QStringLiteral("Velloran")).isEmpty())
            return true;
        QTest::qWait(100);
    }
    return false;
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestE2EFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndSavesThroughRealDialogs();
    void fileTooLargeIsReportedAndTextStays();
    void failedSaveIsReportedAndFileStays();
    void endedSaveLosesNothing_data();
    void endedSaveLosesNothing();
    void editsALargeBareLfFile();
};

void TestE2EFiles::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EFiles::opensAndSavesThroughRealDialogs()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.html"));
    const QString out = dir.filePath(QStringLiteral("saved"));
    // "日本" CR LF "<P>" and a byte that is no code page 932, no final line end.
    const QByteArray original("\x93\xfa\x96\x7b\r\n<P>\xa0");
    QVERIFY(writeBytes(in, original));

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);

    key(QStringLiteral("ctrl+o"));
    QString failed = answerFileDialog(QStringLiteral("開く"), in);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    key(QStringLiteral("ctrl+s"));
    failed = answerFileDialog(QStringLiteral("名前を付けて保存"), out);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The name stays without an extension; the bytes come back with the
    // line end reading gave the last line and the one saving adds.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), original + "\r\n\r\n", 5000);
    QVERIFY(!QFile::exists(out + QStringLiteral(".html")));
}

// A sparse terabyte, chosen in the real open dialog: the message comes up,
// and the text the editor had is still there to save.
void TestE2EFiles::fileTooLargeIsReportedAndTextStays()
{
    QTemporaryDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.html"));
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 40));
    }
    App app;
    const QString window = app.start();
    QVERIFY(!window.isEmpty());
    const QString before = dir.filePath(QStringLiteral("before.html"));
    const QString after = dir.filePath(QStringLiteral("after.html"));
    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+s"), QStringLiteral("名前を付けて保存"), before), QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(before).size() > 0, 5000);

    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+o"), QStringLiteral("開く"), huge), QString());
    QVERIFY2(acceptMessage(), "no message box for the file that cannot be held");
    QCOMPARE(app.process().state(), QProcess::Running);

    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+s"), QStringLiteral("名前を付けて保存"), after), QString());
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(after), readBytes(before), 5000);
}

// A save onto a full disk (a small tmpfs; without mounting, a read-only
// file in a read-only folder): the message comes up and the old file is
// kept byte for byte, with nothing left beside it.
void TestE2EFiles::failedSaveIsReportedAndFileStays()
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray folderName = QFile::encodeName(folder);
    const bool mounted = ::geteuid() == 0
                         && ::mount("tmpfs", folderName.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(folderName.constData(), MNT_DETACH);
        else
            ::chmod(folderName.constData(), 0755);
    });
    if (!mounted && ::geteuid() == 0)
        QSKIP("running as root where no tmpfs can be mounted: root ignores read-only files");
    const QString file = folder + QStringLiteral("/doc.html");
    const QByteArray old = QByteArray("<HTML>old \x93\xfa\x96\x7b</HTML>\r\n").repeated(100);
    QVERIFY(writeBytes(file, old));
    if (mounted) {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    } else {
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
        QVERIFY(::chmod(folderName.constData(), 0555) == 0);
    }
    const QStringList before = entries(folder);

    App app;
    const QString window = app.start();
    QVERIFY(!window.isEmpty());
    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+s"), QStringLiteral("名前を付けて保存"), file), QString());
    QVERIFY2(acceptMessage(), "no message box for the failed save");
    QCOMPARE(app.process().state(), QProcess::Running);
    QVERIFY(readBytes(file) == old);
    QCOMPARE(entries(folder), before);
}

// The program is ended while it saves a large document over a small file.
// Killed (SIGKILL) while it writes a file with another hard link in place,
// the next start puts the old contents back, for both names. Asked to end
// (SIGTERM, as at a logout), it undoes the save itself before it ends by
// the signal: the old contents back in place, or the new file beside the
// old one gone (where it has a name: a file system without O_TMPFILE).
void TestE2EFiles::endedSaveLosesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("SIGKILL, in place") << int(SIGKILL) << true;
    QTest::newRow("SIGTERM, in place") << int(SIGTERM) << true;
    QTest::newRow("SIGTERM, beside the old file") << int(SIGTERM) << false;
}

void TestE2EFiles::endedSaveLosesNothing()
{
    QFETCH(int, signal);
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    QTemporaryDir state;
    const QString big = dir.filePath(QStringLiteral("big.html"));
    const QString file = dir.filePath(QStringLiteral("doc.html"));
    const QString link = dir.filePath(QStringLiteral("doc-link.html"));
    const QString recovery = state.path() + QStringLiteral("/velloran/recovery");
    const QByteArray line("<P>\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67 text</P>\r\n");
    const QByteArray document = line.repeated((qint64(60) << 20) / line.size());
    QVERIFY(writeBytes(big, document));
    const QByteArray old = QByteArray("<HTML>old</HTML>\r\n").repeated(50);
    QVERIFY(writeBytes(file, old));
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    // What the save writes into: the file itself, or the new one beside it.
    const auto written = [&]() -> qint64 {
        if (inPlace)
            return QFileInfo(file).size();
        const QStringList made = QDir(dir.path()).entryList({QStringLiteral(".velloran-*")}, QDir::Files | QDir::Hidden);
        return made.isEmpty() ? 0 : QFileInfo(dir.filePath(made.first())).size();
    };

    {
        App app;
        app.environment().insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        if (!inPlace) {
            app.process().setChildProcessModifier([] {
                if (!refuseTmpFile())
                    ::_exit(3);
            });
        }
        const QString window = app.start();
        QVERIFY(!window.isEmpty());
        QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+o"), QStringLiteral("開く"), big), QString());
        // While the big file is still going in, the window takes no keys (its
        // progress dialog holds them): Ctrl+S again until the save dialog is up.
        QString dialog;
        for (int i = 0; i < 12 && dialog.isEmpty(); ++i) {
            focus(window);
            key(QStringLiteral("ctrl+s"));
            dialog = waitForWindow(QStringLiteral("名前を付けて保存"), 5000);
        }
        QVERIFY2(!dialog.isEmpty(), qPrintable(noWindow(QStringLiteral("名前を付けて保存"), 60000)));
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), file});
        // Enter until the save starts writing (the first may go to the name
        // completer, the second may ask whether to replace the file), then
        // the signal, a megabyte into the file.
        bool sent = false;
        for (int i = 0; i < 3 && !sent; ++i) {
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 3000 && !sent) {
                if (written() > (1 << 20)) {
                    ::kill(pid_t(app.process().processId()), signal);
                    sent = true;
                }
            }
        }
        QVERIFY2(sent, "the save did not start");
        QVERIFY(app.process().waitForFinished(20000));
        QCOMPARE(app.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(app.process().exitCode(), signal);
    }
    if (signal == SIGKILL) {
        QVERIFY2(QFileInfo(file).size() < document.size(), "the save had finished before the kill");
        App again;
        again.environment().insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        QVERIFY(!again.start().isEmpty());
    }
    QVERIFY(readBytes(file) == old);
    if (inPlace)
        QVERIFY(readBytes(link) == old);
    QVERIFY(entries(recovery).isEmpty());
    QCOMPARE(entries(dir.path()), inPlace ? QStringList({"big.html", "doc-link.html", "doc.html"})
                                          : QStringList({"big.html", "doc.html"}));
}

// A 1 MB file with bare LF line ends and a long line opens, takes typing
// and a line end, and saves its bytes back.
void TestE2EFiles::editsALargeBareLfFile()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("lf.html"));
    const QString out = dir.filePath(QStringLiteral("lf-saved"));
    // 1 MB of lines "<P>日本語 n</P>" with bare LF line ends, and one long line.
    QByteArray original;
    for (int i = 0; original.size() < 1'000'000; ++i)
        original += "<P>\x93\xfa\x96\x7b\x8c\xea " + QByteArray::number(i) + "</P>\n";
    original += QByteArray(30000, 'x') + "\n";
    QVERIFY(writeBytes(in, original));

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+o"), QStringLiteral("開く"), in), QString());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // At the start, then at the very end, after the line end reading added.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("ab")});
    key(QStringLiteral("Return"));
    key(QStringLiteral("ctrl+End"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Z")});
    QCOMPARE(runFileCommand(window, QStringLiteral("ctrl+s"), QStringLiteral("名前を付けて保存"), out), QString());

    // The bare LFs are saved as they were read.
    const QByteArray expected = "ab\r\n" + original + "\r\nZ\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(out).size() == expected.size(), 10000);
    QVERIFY(readBytes(out) == expected);
}

QTEST_MAIN(TestE2EFiles)
#include "tst_e2e_files.moc"
