// The real program under X replaces a whole document of 17 MB selected with
// Ctrl+A: the input box comes up with a short one-line title (X drops the
// connection of a program that sets a title of megabytes), and the answer
// replaces the whole selection.
#include "platform/desktop/Desktop.h"
#include "support/XDriver.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace XDriver;

// The first visible window whose caption contains `words` (letters and
// spaces only: xdotool reads them as a regular expression).
QString windowContaining(const QString &words, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), words})
                               .section(QLatin1Char('\n'), 0, 0);
        if (!id.isEmpty() || clock.elapsed() >= timeoutMs)
            return id;
        QTest::qWait(100);
    }
}

} // namespace

class TestE2EReplace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void replaceOverWholeLargeDocument();
    void noSelectionGivesEmptyTitle();
};

void TestE2EReplace::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EReplace::replaceOverWholeLargeDocument()
{
    // 17 MB of ASCII markup in lines of about a kilobyte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.html"));
    QByteArray line("<P>");
    while (line.size() < 1000)
        line += "velloran e2e replace ";
    line += "</P>\r\n";
    QByteArray bytes("<HTML>\r\n");
    while (bytes.size() < 17 * 1000 * 1000)
        bytes += line;
    bytes += "</HTML>";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // What the editor holds once the file is open: the last line is given
    // its line end.
    const QString document = QString::fromLatin1(bytes) + QStringLiteral("\r\n");

    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);
    key(QStringLiteral("ctrl+o"));
    QCOMPARE(answerFileDialog(QStringLiteral("開く"), path), QString());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});

    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+h"));
    const QString title = Desktop::shortTitle(document);
    const QString box = windowContaining(QStringLiteral("velloran e2e replace"), 30000);
    QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("no input box titled %1; program %2")
                                            .arg(title, app.process().state() == QProcess::Running
                                                            ? QStringLiteral("running")
                                                            : QStringLiteral("ended"))));
    QVERIFY(title.size() <= 201 && title.endsWith(QChar(0x2026)) && !title.contains(QLatin1Char('\n')));
    QCOMPARE(xdotool({QStringLiteral("getwindowname"), box}), title);

    // The answer replaces the whole selection, not only what the title shows.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("done")});
    key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(windowContaining(QStringLiteral("velloran e2e replace"), 0).isEmpty(), 10000);
    QCOMPARE(app.process().state(), QProcess::Running);

    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QGuiApplication::clipboard()->setText(QStringLiteral("(not copied)"));
    QTest::qWait(100);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("done"), 10000);
}

// The title is the search text: with nothing selected it is empty, where Qt
// would show the program's name.
void TestE2EReplace::noSelectionGivesEmptyTitle()
{
    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);
    key(QStringLiteral("ctrl+Home"));
    key(QStringLiteral("ctrl+h"));
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = focusedWindow()).isEmpty() && box != window && netWmName(box), 10000);
    QCOMPARE(*netWmName(box), QString());
    QCOMPARE(wmName(box), QString());
    key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(focusedWindow() != box, 10000);
}

QTEST_MAIN(TestE2EReplace)
#include "tst_e2e_replace.moc"
