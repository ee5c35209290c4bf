// The main window at start, its layout, and the markup commands that need
// no dialog, through the real widgets.
#include "editor/PendingInsertion.h"
#include "editor/Form1.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "platform/desktop/StatusPanels.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

namespace {
const QString Template = QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

// Text with "abc" selected at `start` in a document of `text`.
void selectIn(Form1 &f, const QString &text, int start, int length)
{
    // The text goes in before the selection because start and length count characters of the new
    // text: in "xabcy", 1 and 3 select "abc".
    f.RichTextBox1->setText(text);
    f.RichTextBox1->select(start, length);
}
} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test
// function and each row of its table. A slot ending in _data fills the table for the slot of the
// same name. A test can therefore change text, focus and size freely, because the next one gets
// its form from a new start of m_main.
class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsWithTemplateAndCaption();
    void combosAtStart();
    void statusBarPanels();
    void resizeRule_data();
    void resizeRule();
    void newReplacesWithoutQuestion();
    void printColorDoesNothing();

    void wrapCommands_data();
    void wrapCommands();
    void markupLeavesClipboardEmpty();
    void selectionInComboIsWrappedThere();
    void caretFarIntoLargeDocument();
    void markupIsOneUndoStep();
    void keyOutsideTableDoesNothing();
    void toolbarFollowsTheNewText();
    void boxesKeepWhatIsTyped();

private:
    // This one object serves the whole run and is started and stopped around each test. The two
    // pointers below are borrowed from it and are fetched again in init(), so they must not be
    // used after cleanup().
    MainWindow m_main;
    Form1 *m_form = nullptr;
    FakeDesktop *m_desk = nullptr;
};

void TestForm1::init()
{
    // QVERIFY returns from init() on failure, and Qt Test then skips the test body, so no test
    // runs with pointers left from an earlier start.
    QVERIFY(m_main.start());
    m_form = m_main.form();
    m_desk = m_main.desk();
}

void TestForm1::cleanup()
{
    m_main.stop();
}

void TestForm1::startsWithTemplateAndCaption()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Velloran Ver 1.00"));
    QCOMPARE(m_form->RichTextBox1->Text(), Template);
    // The lines hold 54 characters and the six CR LF pairs add 12, which makes 66. The count shows
    // that Text() reports a line break as two characters, which the positions in the other tests
    // rely on.
    QCOMPARE(m_form->RichTextBox1->Text().size(), 66);
}

void TestForm1::combosAtStart()
{
    // No screen font is called "ＭＳ 明朝" here, so no entry is chosen and the
    // box keeps its initial text.
    QCOMPARE(TestSupport::Combo1(m_form)->currentIndex(), -1);
    QCOMPARE(TestSupport::Combo1(m_form)->currentText(), QStringLiteral("Combo1"));
    QCOMPARE(TestSupport::Combo1(m_form)->count(), QFontDatabase::families().size());
    // The sizes run from 6 to 40 in steps of one, so there are 40 - 6 + 1 = 35 entries and the
    // last has index 34.
    QCOMPARE(TestSupport::Combo2(m_form)->count(), 35);
    QCOMPARE(TestSupport::Combo2(m_form)->itemText(0), QStringLiteral("6"));
    QCOMPARE(TestSupport::Combo2(m_form)->itemText(34), QStringLiteral("40"));
    QCOMPARE(TestSupport::Combo2(m_form)->currentText(), QStringLiteral("12"));
    QVERIFY(TestSupport::Combo1(m_form)->isEditable() && TestSupport::Combo2(m_form)->isEditable());
    QCOMPARE(TestSupport::Combo1(m_form)->width(), 145);
    QCOMPARE(TestSupport::Combo2(m_form)->width(), 49);
}

void TestForm1::statusBarPanels()
{
    QCOMPARE(TestSupport::StatusBar1(m_form)->height(), 17);
    // The top of the bar plus its height of 17 must meet the lower edge of the client area,
    // leaving no gap and no overhang.
    QCOMPARE(TestSupport::StatusBar1(m_form)->y() + 17, m_form->client()->height());
    const QString time = TestSupport::StatusBar1(m_form)->panel(QStringLiteral("sbrtime"))->text();
    // The text is checked as a valid time of day and not compared with the clock, whose minute
    // could change during the test. "9:05" passes and "24:00" does not.
    QVERIFY2(QTime::fromString(time, QStringLiteral("H:mm")).isValid(), qPrintable(time));
    QVERIFY(TestSupport::StatusBar1(m_form)->panel(QStringLiteral("sbrcaps")));
    QVERIFY(TestSupport::StatusBar1(m_form)->panel(QStringLiteral("sbrkana")));
}

// The editor takes the full width and the client height less 73: 56 above it and 17 for the status
// bar. So 700 gives 627, while 60 would give -13 and is held at 0.
void TestForm1::resizeRule_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("editor");
    QTest::newRow("initial") << QSize(731, 495) << QSize(731, 422);
    QTest::newRow("larger") << QSize(1000, 700) << QSize(1000, 627);
    QTest::newRow("lower than the bars") << QSize(300, 60) << QSize(300, 0);
}

void TestForm1::resizeRule()
{
    QFETCH(QSize, client);
    QFETCH(QSize, editor);
    // The first row is the size at start, so it is checked without a resize. For the others the
    // menu bar's height is added, because resize() sets the whole form and the client area is what
    // is left below the menu.
    if (client != QSize(731, 495))
        m_form->resize(client.width(), client.height() + m_form->menuBar()->height());
    // The new size may arrive only after events are handled, so this waits for it. The editor's
    // geometry is compared afterwards, when the layout has settled.
    QTRY_COMPARE(m_form->client()->size(), client);
    QCOMPARE(m_form->RichTextBox1->size(), editor);
    QCOMPARE(m_form->RichTextBox1->pos(), QPoint(0, 56));
}

void TestForm1::newReplacesWithoutQuestion()
{
    m_form->RichTextBox1->setText(QStringLiteral("changed"));
    Clipboard::SetText(QStringLiteral("kept"));
    m_form->menuAction(QStringLiteral("Note_New"))->trigger();
    QCOMPARE(m_form->RichTextBox1->Text(), Template);
    // New must leave the clipboard as it was, unlike the markup commands, which empty it.
    QCOMPARE(Clipboard::GetText(), QStringLiteral("kept"));
    // The fake desktop records message boxes and input requests. Two empty lists show that the
    // text was replaced without asking.
    QVERIFY(m_desk->messages.isEmpty() && m_desk->inputRequests.isEmpty());
}

void TestForm1::printColorDoesNothing()
{
    m_form->RichTextBox1->setText(QStringLiteral("x"));
    m_form->menuAction(QStringLiteral("PrintColor"))->trigger();
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("x"));
}

// A row fills either the menu or the key column, and the test takes its route from that. Menu and
// button rows for the same tag expect the same text.
void TestForm1::wrapCommands_data()
{
    QTest::addColumn<QString>("menu");      // menu control name, or empty
    QTest::addColumn<QString>("key");       // Toolbar2 key, or empty
    QTest::addColumn<QString>("selected");  // "abc" selected in "xabcy", or nothing at 1
    QTest::addColumn<QString>("expected");

    const QString sel = QStringLiteral("abc");
    QTest::newRow("Bold menu") << "Bold" << "" << sel << "x<B>abc</B>y";
    QTest::newRow("bold button") << "" << "html_bold" << sel << "x<B>abc</B>y";
    // With nothing selected the pair of tags goes in at position 1 and "abc" stays behind it,
    // untouched.
    QTest::newRow("bold, nothing selected") << "Bold" << "" << "" << "x<B></B>abcy";
    QTest::newRow("Em") << "Em" << "" << sel << "x<EM>abc</EM>y";
    QTest::newRow("Strong") << "Strong" << "" << sel << "x<STRONG>abc</STRONG>y";
    QTest::newRow("Tenmetu") << "Tenmetu" << "" << sel << "x<BLINK>abc</BLINK>y";
    QTest::newRow("centre button") << "" << "html_center" << sel << "x<CENTER>abc</CENTER>y";
    QTest::newRow("title button") << "" << "html_title" << sel << "x<TITLE>abc</TITLE>y";
    QTest::newRow("Teigi") << "Teigi" << "" << sel << "x<DFN>abc</DFN>y";
    QTest::newRow("comment") << "" << "html_coment" << sel << "x<!-- abc -->y";
    // The comment marks bring a space on either side of the selection, so an empty selection
    // leaves two spaces in a row.
    QTest::newRow("empty comment") << "" << "html_coment" << "" << "x<!--  -->abcy";
    // A single tag takes the place of the selection and "abc" is lost. The declaration rows behave
    // the same way.
    QTest::newRow("br replaces") << "" << "html_br" << sel << "x<BR>y";
    QTest::newRow("p at caret") << "" << "html_p" << "" << "x<P>abcy";
    QTest::newRow("declaration replaces") << "html(3)" << "" << sel
                                          << "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Strict//EN\">y";
    QTest::newRow("declaration 2.X") << "html(7)" << "" << ""
                                     << "x<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML i18n//EN\">abcy";
}

void TestForm1::wrapCommands()
{
    QFETCH(QString, menu);
    QFETCH(QString, key);
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    // The length comes from the row, so an empty "selected" places a bare caret at 1, before
    // "abc".
    selectIn(*m_form, QStringLiteral("xabcy"), 1, int(selected.size()));
    if (!menu.isEmpty())
        m_form->menuAction(menu)->trigger();
    else
        TestSupport::Toolbar2(m_form)->click(key);
    QCOMPARE(m_form->RichTextBox1->Text(), expected);
    // The caret ends after what was written.
    const int written = int(expected.size() - (QStringLiteral("xabcy").size() - selected.size()));
    // For "x<B>abc</B>y" that is 12 - (5 - 3) = 10 characters written, so the caret stands at 11.
    // With nothing selected, 12 - 5 = 7 puts it at 8, behind the closing tag and not between the
    // tags.
    QCOMPARE(m_form->RichTextBox1->SelStart(), 1 + written);
    QCOMPARE(m_form->RichTextBox1->SelLength(), 0);
    // The two tag strings are shared state in Module1. They must be empty once the command is
    // over, so that no tag is left for the next one.
    QVERIFY(Module1::Html_Tag[0].isEmpty() && Module1::Html_Tag[1].isEmpty());
}

void TestForm1::markupLeavesClipboardEmpty()
{
    Clipboard::SetText(QStringLiteral("held before"));
    selectIn(*m_form, QStringLiteral("xabcy"), 1, 3);
    TestSupport::Toolbar2(m_form)->click(QStringLiteral("html_ital"));
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("x<I>abc</I>y"));
    // The earlier clipboard text is not put back. This reads Qt's clipboard directly, without
    // going through the Clipboard class.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

void TestForm1::selectionInComboIsWrappedThere()
{
    m_form->RichTextBox1->setText(QStringLiteral("0123456789"));
    // The caret at 4 is a marker: if the command reached the editor, the text or this position
    // would change.
    m_form->RichTextBox1->setSelStart(4);
    QLineEdit *edit = TestSupport::Combo1(m_form)->lineEdit();
    TestSupport::Combo1(m_form)->setFocus();
    // Focus decides which control the command writes to, so the test waits until the combo box
    // really has it.
    QTRY_VERIFY(TestSupport::Combo1(m_form)->hasFocus());
    edit->setText(QStringLiteral("Serif"));
    edit->setSelection(1, 3);   // "eri"
    m_form->menuAction(QStringLiteral("Bold"))->trigger();
    QCOMPARE(edit->text(), QStringLiteral("S<B>eri</B>f"));
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("0123456789"));
    QCOMPARE(m_form->RichTextBox1->SelStart(), 4);
}

void TestForm1::caretFarIntoLargeDocument()
{
    // A position past 32767 (and past 2^16) is recorded at full width.
    QString text;
    // 18000 lines of 5 characters make 90000, enough to hold both positions below.
    for (int i = 0; i < 18000; ++i)
        text += QStringLiteral("日本語\r\n");   // 5 characters a line
    m_form->RichTextBox1->setText(text);
    // 40002 is past the signed 16-bit limit and 70000 past the unsigned one.
    for (int pos : {40002, 70000}) {
        m_form->RichTextBox1->select(pos, 3);
        // The selected text is read back because it crosses a line break: 40002 lies 2 characters
        // into a line, so the selection is the last letter and the CR LF.
        const QString before = m_form->RichTextBox1->SelText();
        m_form->menuAction(QStringLiteral("Bold"))->trigger();
        QCOMPARE(Module1::Set_Pos, pos);
        // Three characters of opening tag, three selected and four of closing tag make the 10
        // compared here and added to the caret below.
        QCOMPARE(m_form->RichTextBox1->Text().mid(pos, 10), QStringLiteral("<B>") + before + QStringLiteral("</B>"));
        QCOMPARE(m_form->RichTextBox1->SelStart(), pos + 10);
    }
}

void TestForm1::markupIsOneUndoStep()
{
    selectIn(*m_form, QStringLiteral("xabcy"), 1, 3);
    TestSupport::Toolbar2(m_form)->click(QStringLiteral("html_bold"));
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("x<B>abc</B>y"));
    // One undo must take back both tags and restore the selected text. Were they separate steps,
    // some of the markup would remain.
    m_form->RichTextBox1->undo();
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("xabcy"));
}

void TestForm1::keyOutsideTableDoesNothing()
{
    selectIn(*m_form, QStringLiteral("xabcy"), 1, 3);
    // The handler is called directly with keys that differ from "html_bold" in case or by a
    // trailing space. Keys must match exactly, and a miss must leave the selection as well as the
    // text.
    m_form->Toolbar2_ButtonClick(QStringLiteral("HTML_BOLD"));
    m_form->Toolbar2_ButtonClick(QStringLiteral("html_bold "));
    QCOMPARE(m_form->RichTextBox1->Text(), QStringLiteral("xabcy"));
    QCOMPARE(m_form->RichTextBox1->SelText(), QStringLiteral("abc"));
}

void TestForm1::toolbarFollowsTheNewText()
{
    // Bold chosen for what is typed next, then a new document with the caret
    // where it was: the button shows the new text, which is not bold.
    m_form->RichTextBox1->setSelStart(0);
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("str_bold"));
    // Makes sure the button is down before New, or the last check would pass without showing
    // anything.
    QVERIFY(TestSupport::Toolbar1(m_form)->value(QStringLiteral("str_bold")));
    m_form->menuAction(QStringLiteral("Note_New"))->trigger();
    QCOMPARE(m_form->RichTextBox1->SelBold(), std::optional<bool>(false));
    QVERIFY(!TestSupport::Toolbar1(m_form)->value(QStringLiteral("str_bold")));
}

void TestForm1::boxesKeepWhatIsTyped()
{
    // No completion: "1" stays "1", not "10" with a "0" the user never chose.
    QLineEdit *edit = TestSupport::Combo2(m_form)->lineEdit();
    TestSupport::Combo2(m_form)->setFocus();
    QTRY_VERIFY(TestSupport::Combo2(m_form)->hasFocus());
    // The size box starts with "12", so it is emptied first and the typed "1" stands alone.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("1"));
    QCOMPARE(edit->text(), QStringLiteral("1"));
    // Inline completion would add the missing characters as a selection, so an empty selection
    // rules that out as well.
    QCOMPARE(edit->selectedText(), QString());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because a Q_OBJECT class declared in a .cpp file needs its meta-object code compiled here.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
