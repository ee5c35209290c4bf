// The real program under X opens a code page 932 file and saves it again
// through its real file dialogs, driven by keys.
#include "support/XDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace XDriver;

// Types a path into the file dialog captioned `caption` and presses Enter
// until the dialog is gone (the first Enter may go to the name completer).
bool answerDialog(const QString &caption, const QString &path)
{
    const QString dialog = waitForWindow(caption);
    if (dialog.isEmpty())
        return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path});
    for (int i = 0; i < 3; ++i) {
        key(QStringLiteral("Return"));
        QTest::qWait(400);
        if (visibleWindow(caption).isEmpty())
            return true;
    }
    return false;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestE2EFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndSavesThroughRealDialogs();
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
    {
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(original), qint64(original.size()));
    }

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);

    key(QStringLiteral("ctrl+o"));
    QVERIFY2(answerDialog(QStringLiteral("開く"), in), "the open dialog did not take the name");
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    key(QStringLiteral("ctrl+s"));
    QVERIFY2(answerDialog(QStringLiteral("名前を付けて保存"), out), "the save dialog did not take the name");

    // The name stays without an extension; the bytes come back with the
    // line end reading gave the last line and the one saving adds.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), original + "\r\n\r\n", 5000);
    QVERIFY(!QFile::exists(out + QStringLiteral(".html")));
}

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
    {
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(original), qint64(original.size()));
    }

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);
    key(QStringLiteral("ctrl+o"));
    QVERIFY2(answerDialog(QStringLiteral("開く"), in), "the open dialog did not take the name");
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // At the start, then at the very end, after the line end reading added.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("ab")});
    key(QStringLiteral("Return"));
    key(QStringLiteral("ctrl+End"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Z")});
    key(QStringLiteral("ctrl+s"));
    QVERIFY2(answerDialog(QStringLiteral("名前を付けて保存"), out), "the save dialog did not take the name");

    // The bare LFs are saved as they were read.
    const QByteArray expected = "ab\r\n" + original + "\r\nZ\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(out).size() == expected.size(), 10000);
    QVERIFY(readBytes(out) == expected);
}

QTEST_MAIN(TestE2EFiles)
#include "tst_e2e_files.moc"
