// The pending insertion as the user meets it: each piece of markup is one
// undo step of its own, apart from what is typed after it, and what enters
// the document is the markup itself, whatever the clipboard holds meanwhile.
#include "editor/Form1.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestInsertion : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void undoTakesTypingAndMarkupApart_data();
    void undoTakesTypingAndMarkupApart();
    void insertsTheMarkupNotTheClipboard();

private:
    // Runs a command by "key:" (tag toolbar), "menu:" or "ok:" (a dialog
    // command whose dialog is answered with OK).
    void run(const QString &how);
    RichTextBox *box() const { return m_main.form()->RichTextBox1; }
    MainWindow m_main;
};

void TestInsertion::init()
{
    QVERIFY(m_main.start());
}

void TestInsertion::cleanup()
{
    m_main.stop();
}

void TestInsertion::run(const QString &how)
{
    Form1 *f = m_main.form();
    const QString what = how.section(QLatin1Char(':'), 1);
    if (how.startsWith(u"key:")) {
        TestSupport::Toolbar2(f)->click(what);
    } else if (how.startsWith(u"menu:")) {
        f->menuAction(what)->trigger();
    } else {
        bool answered = false;
        TestSupport::whenModalShown([&](QWidget *modal) {
            for (QPushButton *b : modal->findChildren<QPushButton *>()) {
                if (b->text() == u"OK") {
                    answered = true;
                    b->click();
                }
            }
        });
        f->menuAction(what)->trigger();
        QVERIFY(answered);
    }
}

void TestInsertion::undoTakesTypingAndMarkupApart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("moveAway");   // caret moved away and back before typing
    QTest::addColumn<QString>("inserted");   // the document "xabcy" with "abc" selected, after the command
    struct Row {
        const char *name, *how, *inserted;
    };
    const Row rows[] = {
        {"bold button", "key:html_bold", "x<B>abc</B>y"},
        {"line break", "key:html_br", "x<BR>y"},
        {"comment", "key:html_coment", "x<!-- abc -->y"},
        {"declaration", "menu:html(4)", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">y"},
        {"heading dialog", "ok:Midashi_Tagu", "x<H1></H1>y"},
        {"rule dialog", "ok:Tagu4", "x<HR >y"},
    };
    for (const Row &r : rows) {
        QTest::addRow("%s", r.name) << QString::fromLatin1(r.how) << false << QString::fromLatin1(r.inserted);
        QTest::addRow("%s, caret away and back", r.name)
            << QString::fromLatin1(r.how) << true << QString::fromLatin1(r.inserted);
    }
}

void TestInsertion::undoTakesTypingAndMarkupApart()
{
    QFETCH(QString, how);
    QFETCH(bool, moveAway);
    QFETCH(QString, inserted);
    box()->setText(u"xabcy"_s);
    box()->select(1, 3);
    const int caretBefore = box()->textCursor().position();
    run(how);
    QCOMPARE(box()->Text(), inserted);
    const int after = box()->SelStart();
    if (moveAway) {
        QTest::keyClick(box(), Qt::Key_Home);
        box()->setSelStart(after);
    }
    QTest::keyClicks(box(), u"zz"_s);
    QCOMPARE(box()->Text(), QString(inserted).insert(after, u"zz"_s));

    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box()->Text(), inserted);
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box()->Text(), u"xabcy"_s);
    // The caret is back where it was, not at the start of the document.
    QCOMPARE(box()->textCursor().position(), caretBefore);
    // And forward again, one step at a time.
    QTest::keyClick(box(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(box()->Text(), inserted);
}

void TestInsertion::insertsTheMarkupNotTheClipboard()
{
    // A clipboard manager that takes the clipboard back at once, as soon as
    // anything but an empty text is put there.
    QClipboard *clipboard = QApplication::clipboard();
    QStringList seen;
    const QString intruder = u"another program's text"_s;
    auto manager = connect(clipboard, &QClipboard::dataChanged, this, [&]() {
        const QString text = clipboard->text();
        seen << text;
        if (!text.isEmpty() && text != intruder)
            clipboard->setText(intruder);
    });
    box()->setText(u"xabcy"_s);
    box()->select(1, 3);
    run(u"key:html_bold"_s);
    disconnect(manager);
    QCOMPARE(box()->Text(), u"x<B>abc</B>y"_s);
    // The clipboard still carries the markup first and an empty text last.
    QCOMPARE(seen, (QStringList{u"<B>abc</B>"_s, intruder, QString()}));
    QCOMPARE(clipboard->text(), QString());
}

QTEST_MAIN(TestInsertion)
#include "tst_insertion.moc"
