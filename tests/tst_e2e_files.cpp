// The real program under X opens a code page 932 file and saves it again
// through its real file dialogs, driven by keys.
#include "support/XDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace XDriver;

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

QTEST_MAIN(TestE2EFiles)
#include "tst_e2e_files.moc"
