// The real program under X, pasting while another program holds the
// clipboard and never answers: the paste gives up and the selection stays.
#include "support/XDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <X11/Xlib.h>

class TestE2EPaste : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ownerThatDoesNotAnswerKeepsSelection();
};

void TestE2EPaste::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EPaste::ownerThatDoesNotAnswerKeepsSelection()
{
    XDriver::App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    XDriver::focus(window);
    XDriver::key(QStringLiteral("ctrl+a"));

    // A client that takes the clipboard and reads none of its requests.
    Display *dpy = XOpenDisplay(nullptr);
    QVERIFY(dpy);
    const Window silent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    XSetSelectionOwner(dpy, clipboard, silent, CurrentTime);
    XSync(dpy, False);
    QCOMPARE(XGetSelectionOwner(dpy, clipboard), silent);

    XDriver::key(QStringLiteral("ctrl+v"));
    QTest::qWait(3000);
    XDestroyWindow(dpy, silent);
    XCloseDisplay(dpy);

    // The whole document is still there and still selected: copy it out.
    QGuiApplication::clipboard()->setText(QStringLiteral("(not copied)"));
    QTest::qWait(100);
    XDriver::key(QStringLiteral("ctrl+c"));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text() != QLatin1String("(not copied)"), 30000);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>"));
}

QTEST_MAIN(TestE2EPaste)
#include "tst_e2e_paste.moc"
