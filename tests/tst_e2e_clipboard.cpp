// The real program under X with the real clipboard: Ctrl+V pastes what
// another program put there, Ctrl+C and Ctrl+X hand the document's text to
// other programs, each key acting exactly once.
#include "support/XDriver.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Template = QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

void key(const char *keys)
{
    XDriver::key(QString::fromLatin1(keys));
}

} // namespace

class TestE2EClipboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void realKeysThroughRealClipboard();

private:
    // The whole document, copied out through the real clipboard.
    QString documentViaClipboard();
};

void TestE2EClipboard::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

QString TestE2EClipboard::documentViaClipboard()
{
    // Something the document never holds, so a copy that did not happen shows.
    QGuiApplication::clipboard()->setText(QStringLiteral("(not copied)"));
    QTest::qWait(100);
    key("ctrl+a");
    key("ctrl+c");
    QString text;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        text = QGuiApplication::clipboard()->text();
        if (text != QLatin1String("(not copied)"))
            break;
        QTest::qWait(50);
    }
    return text;
}

void TestE2EClipboard::realKeysThroughRealClipboard()
{
    XDriver::App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    XDriver::focus(window);

    // Another program's text, pasted once at the start of the document.
    const QString pasted = QString::fromUtf16(u"\u8CBC\u308A\u4ED8\u3051 <e2e>\r\n");
    QGuiApplication::clipboard()->setText(pasted);
    QTest::qWait(100);
    key("ctrl+Home");
    key("ctrl+v");
    QCOMPARE(documentViaClipboard(), pasted + Template);

    // Cut takes all of it out; two pastes bring it back twice, not four times.
    key("ctrl+a");
    key("ctrl+x");
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), pasted + Template, 5000);
    key("ctrl+v");
    key("ctrl+v");
    QCOMPARE(documentViaClipboard(), (pasted + Template).repeated(2));
}

QTEST_MAIN(TestE2EClipboard)
#include "tst_e2e_clipboard.moc"
