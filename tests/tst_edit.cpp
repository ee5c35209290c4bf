// The editing commands of the main window: cut, copy and paste on the
// active control, find from the caret, and replace-all of the selected text,
// through the real widgets and menu entries.
#include "editor/Form1.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {
// The find and replace tests compare these strings whole with what the desk recorded, so a change
// of wording in the program has to be made here too.
const QString FindPrompt = QStringLiteral("検索文字を入力して下さい。");
const QString FindTitle = QStringLiteral("文字列の検索");
const QString NotFound = QStringLiteral("見つかりませんでした。");
const QString ReplacePrompt = QStringLiteral("を置き換える文字列");
} // namespace

// QtTest calls init() and cleanup() around each test function and each data row. A test puts its
// answers in m_desk first, runs a command, then reads back both the widgets and what the desk
// recorded.
class TestEdit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clipboardInEditor_data();
    void clipboardInEditor();
    void clipboardInCombo_data();
    void clipboardInCombo();
    void pasteAfterMarkupOnlyDeletes();
    void shortcutsActOnce_data();
    void shortcutsActOnce();
    void pasteIsOneUndoStep();

    void find_data();
    void find();
    void successiveFindsWalkOccurrences();

    void replace_data();
    void replace();
    void replaceWritesTextBackEvenUnchanged();
    void replaceIsOneUndoStep();

private:
    RichTextBox *box() const { return m_form->RichTextBox1; }
    // The callers check the result on the very next line, so a command has to be finished by the
    // time trigger() returns.
    void trigger(const char *menu) { m_form->menuAction(QString::fromLatin1(menu))->trigger(); }

    MainWindow m_main;
    // Both pointers are taken from m_main in init() and are meant for use only until cleanup()
    // stops it.
    Form1 *m_form = nullptr;
    FakeDesktop *m_desk = nullptr;
};

// The tests expect exact counts of requests and messages, such as one input box for one command,
// so a row relies on finding the desk's lists empty.
void TestEdit::init()
{
    QVERIFY(m_main.start());
    m_form = m_main.form();
    m_desk = m_main.desk();
}

void TestEdit::cleanup()
{
    m_main.stop();
}

// Menu entries on the document; "held" is on the clipboard before.
void TestEdit::clipboardInEditor_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("caret");

    // Positions count CR and LF as one character each: in "a\r\nbcd" the three characters from 1
    // are CR, LF and "b". Copying leaves the caret at the end of the selection, 1 + 3 = 4.
    QTest::newRow("copy") << "Copy" << 1 << 3 << "a\r\nbcd" << "\r\nb" << 4;
    // An empty selection still writes to the clipboard: "held" must be gone afterwards, not left
    // in place.
    QTest::newRow("copy nothing empties clipboard") << "Copy" << 1 << 0 << "a\r\nbcd" << "" << 1;
    QTest::newRow("cut") << "Cut" << 1 << 3 << "acd" << "\r\nb" << 1;
    QTest::newRow("cut nothing empties clipboard") << "Cut" << 1 << 0 << "a\r\nbcd" << "" << 1;
    // "held" takes the place of CR LF "b", and the caret ends behind it at 1 + 4 = 5.
    QTest::newRow("paste over selection") << "Paste" << 1 << 3 << "aheldcd" << "held" << 5;
    QTest::newRow("paste at caret") << "Paste" << 1 << 0 << "aheld\r\nbcd" << "held" << 5;
}

void TestEdit::clipboardInEditor()
{
    QFETCH(QString, menu);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(int, caret);

    box()->setText(QStringLiteral("a\r\nbcd"));
    box()->select(start, length);
    // A known text goes in first, so that a command which leaves the clipboard alone can be told
    // from one that empties it.
    Clipboard::SetText(QStringLiteral("held"));
    trigger(menu.toLatin1().constData());
    QCOMPARE(box()->Text(), text);
    QCOMPARE(Clipboard::GetText(), clipboard);
    QCOMPARE(box()->caretPosition(), caret);
}

// With the focus in a box of the formatting toolbar the commands act on the
// box's text and leave the document alone.
void TestEdit::clipboardInCombo_data()
{
    QTest::addColumn<int>("combo");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("clipboard");

    // The selection is characters 6 to 9 of "Serif Bold", so a cut leaves the space after "Serif"
    // and a paste writes behind it.
    QTest::newRow("copy in Combo1") << 1 << "Copy" << "Serif Bold" << "Bold";
    QTest::newRow("cut in Combo1") << 1 << "Cut" << "Serif " << "Bold";
    QTest::newRow("paste in Combo1") << 1 << "Paste" << "Serif held" << "held";
    QTest::newRow("cut in Combo2") << 2 << "Cut" << "Serif " << "Bold";
    QTest::newRow("paste in Combo2") << 2 << "Paste" << "Serif held" << "held";
}

void TestEdit::clipboardInCombo()
{
    QFETCH(int, combo);
    QFETCH(QString, menu);
    QFETCH(QString, boxText);
    QFETCH(QString, clipboard);

    const QString doc = QStringLiteral("keep Bold here");
    box()->setText(doc);
    // The document has a selection of its own, "Bold" at 5. A cut or paste that went to the
    // document instead of the box would change it, and the last two checks would show that.
    box()->select(5, 4);
    QComboBox *c = combo == 1 ? TestSupport::Combo1(m_form) : TestSupport::Combo2(m_form);
    c->setEditText(QStringLiteral("Serif Bold"));
    c->lineEdit()->setFocus();
    // Focus can arrive later than the call that asks for it, and the commands choose their target
    // by it, so the test waits before it triggers one.
    QTRY_VERIFY(c->lineEdit()->hasFocus());
    c->lineEdit()->setSelection(6, 4);
    Clipboard::SetText(QStringLiteral("held"));

    trigger(menu.toLatin1().constData());
    QCOMPARE(c->currentText(), boxText);
    QCOMPARE(Clipboard::GetText(), clipboard);
    QCOMPARE(box()->Text(), doc);
    QCOMPARE(box()->SelText(), QStringLiteral("Bold"));
}

// A markup command leaves an empty text on the clipboard, so a paste right
// after it deletes the selection and inserts nothing.
void TestEdit::pasteAfterMarkupOnlyDeletes()
{
    box()->setText(QStringLiteral("xabcy z"));
    box()->select(1, 3);
    TestSupport::Toolbar2(m_form)->click(QStringLiteral("html_bold"));
    QCOMPARE(box()->Text(), QStringLiteral("x<B>abc</B>y z"));
    // The tags have moved the rest along: "x<B>abc</B>" is 11 characters long, so 11 and 12 are
    // "y" and the space. The paste removes just these two.
    box()->select(11, 2);
    trigger("Paste");
    QCOMPARE(box()->Text(), QStringLiteral("x<B>abc</B>z"));
}

// The real keys, in the editor and in a box: one action each, not the
// widget's own on top of the menu's.
void TestEdit::shortcutsActOnce_data()
{
    QTest::addColumn<bool>("inCombo");
    QTest::newRow("editor") << false;
    QTest::newRow("Combo1") << true;
}

void TestEdit::shortcutsActOnce()
{
    QFETCH(bool, inCombo);
    const QString doc = box()->Text();
    QWidget *target = box();
    // Reads the widget anew at each call, so the same checks serve the editor and the box.
    auto text = [&]() { return inCombo ? TestSupport::Combo1(m_form)->currentText() : box()->Text(); };
    if (inCombo) {
        TestSupport::Combo1(m_form)->setEditText(QStringLiteral("ab"));
        target = TestSupport::Combo1(m_form)->lineEdit();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        TestSupport::Combo1(m_form)->lineEdit()->setSelection(1, 1);
    } else {
        box()->setText(QStringLiteral("ab"));
        box()->select(1, 1);
    }

    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(Clipboard::GetText(), QStringLiteral("b"));
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    // The pasted "b" replaces the selected "b", which leaves "ab" with the caret at the end. A
    // paste that acted twice would already give "abb" here.
    QCOMPARE(text(), QStringLiteral("ab"));
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text(), QStringLiteral("abb"));
    // Selects the last "b" of "abb" for the cut. In the editor a second cut would find nothing
    // selected and empty the clipboard, which the check for "b" below would catch.
    QTest::keyClick(target, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(text(), QStringLiteral("ab"));
    QCOMPARE(Clipboard::GetText(), QStringLiteral("b"));
    if (inCombo)
        QCOMPARE(box()->Text(), doc);
}

void TestEdit::pasteIsOneUndoStep()
{
    box()->setText(QStringLiteral("ab"));
    box()->select(1, 0);
    // Three lines, so that an undo which took back one line or one paragraph at a time would stop
    // short of "ab".
    Clipboard::SetText(QStringLiteral("x\r\ny\r\nz"));
    trigger("Paste");
    QCOMPARE(box()->Text(), QStringLiteral("ax\r\ny\r\nzb"));
    box()->undo();
    QCOMPARE(box()->Text(), QStringLiteral("ab"));
}

// One find from the caret; -1 means the not-found box.
void TestEdit::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("found");

    QTest::newRow("ignores letter case") << "xx ABC abc" << 0 << "abc" << 3;
    QTest::newRow("from the caret") << "abc abc" << 1 << "abc" << 4;
    // The search does not wrap round to the start: the only "abc" lies before the caret at 4.
    QTest::newRow("only before the caret") << "abc xyz" << 4 << "abc" << -1;
    QTest::newRow("not a whole word") << "xabcx" << 0 << "b" << 2;
    // Positions are UTF-16 units, not bytes: three kana, CR and LF and the full-width A fill 0 to
    // 5, so "abc" begins at 6. The full-width A is not taken for the "A" of the answer.
    QTest::newRow("at the very end of double-byte text")
        << QString::fromUtf16(u"\u3042\u3044\u3046\r\n\uFF21abc") << 0 << "ABC" << 6;
    QTest::newRow("full-width is another character") << QString::fromUtf16(u"\uFF41") << 0 << "a" << -1;
}

void TestEdit::find()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, answer);
    QFETCH(int, found);

    box()->setText(text);
    box()->setSelStart(caret);
    // The answer is queued before the command, because the input box is asked for and answered
    // while trigger() runs.
    m_desk->inputAnswers << answer;
    trigger("Find");

    QCOMPARE(m_desk->inputRequests.size(), 1);
    QCOMPARE(m_desk->inputRequests[0].prompt, FindPrompt);
    QCOMPARE(m_desk->inputRequests[0].title, FindTitle);
    if (found < 0) {
        QCOMPARE(m_desk->messages, QStringList{NotFound});
        // A failed search leaves the caret where it was and selects nothing.
        QCOMPARE(box()->SelStart(), caret);
        QCOMPARE(box()->SelLength(), 0);
    } else {
        QVERIFY(m_desk->messages.isEmpty());
        QCOMPARE(box()->SelStart(), found);
        // The selection has the letter case of the document, not of the answer, so both sides are
        // folded.
        QCOMPARE(box()->SelText().toCaseFolded(), answer.toCaseFolded());
    }
}

// Each find goes on after the match the last one selected; a cancelled or
// empty answer does nothing at all.
void TestEdit::successiveFindsWalkOccurrences()
{
    box()->setText(QStringLiteral("ab\r\nAb ab"));
    // In "ab\r\nAb ab" the matches begin at 0, 4 and 7. The empty third answer leaves the
    // selection at 4, the fourth goes on to 7, and the fifth finds nothing more.
    m_desk->inputAnswers << "ab" << "ab" << "" << "ab" << "ab";
    QList<int> starts;
    for (int i = 0; i < 5; ++i) {
        TestSupport::Toolbar1(m_form)->click(QStringLiteral("html_fi"));
        // The messages are not cleared between rounds, so -1 would stay for every round after the
        // first not-found box. Only the last round may bring one.
        starts << (m_desk->messages.isEmpty() ? box()->SelStart() : -1);
    }
    QCOMPARE(starts, (QList<int>{0, 4, 4, 7, -1}));
    QCOMPARE(m_desk->inputRequests.size(), 5);
    QCOMPARE(m_desk->messages, QStringList{NotFound});
    QCOMPARE(box()->SelStart(), 7);
}

// Replace every occurrence of the editor's selection by the answer.
void TestEdit::replace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("focusInCombo");
    QTest::addColumn<QString>("expected");

    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // single "a" left over stays.
    QTest::newRow("aa by b in aaa") << "aaa" << 0 << 2 << "b" << false << "ba";
    // The inserted text is not searched again; each of the two letters is replaced once.
    QTest::newRow("a by aa in aa") << "aa" << 0 << 1 << "aa" << false << "aaaa";
    // Unlike find, replace tells upper from lower case, so "AB" stays.
    QTest::newRow("ab by x in abAB") << "abAB" << 0 << 2 << "x" << false << "xAB";
    // The input box still comes up with nothing selected, under an empty title, but its answer
    // changes nothing.
    QTest::newRow("nothing selected") << "abc" << 1 << 0 << "x" << false << "abc";
    // An empty answer counts as a cancel, so replace cannot be used to delete every occurrence.
    QTest::newRow("cancel changes nothing") << "abab" << 0 << 2 << "" << false << "abab";
    QTest::newRow("across line ends") << "a\r\nb a\r\nb" << 0 << 4 << "-" << false << "- -";
    // The last "cat" is selected and the first one changes too: replacing covers the whole text,
    // not just what follows the caret.
    QTest::newRow("selection of the editor while in Combo1") << "cat hat cat" << 8 << 3 << "dog" << true
                                                              << "dog hat dog";
}

void TestEdit::replace()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, answer);
    QFETCH(bool, focusInCombo);
    QFETCH(QString, expected);

    box()->setText(text);
    box()->select(start, length);
    // Kept before the command runs, since replacing changes the text and the selection it is read
    // from.
    const QString search = box()->SelText();
    if (focusInCombo) {
        TestSupport::Combo1(m_form)->lineEdit()->setFocus();
        QTRY_VERIFY(TestSupport::Combo1(m_form)->lineEdit()->hasFocus());
        // Gives the box a selection that competes with the editor's. The title check below shows
        // which of the two was searched for.
        TestSupport::Combo1(m_form)->lineEdit()->selectAll();
    }
    m_desk->inputAnswers << answer;
    trigger("Okikae");

    QCOMPARE(m_desk->inputRequests.size(), 1);
    QCOMPARE(m_desk->inputRequests[0].prompt, ReplacePrompt);
    QCOMPARE(m_desk->inputRequests[0].title, search);
    QCOMPARE(box()->Text(), expected);
    QVERIFY(m_desk->messages.isEmpty());
}

// Even with nothing to replace the text is written back, which drops the
// on-screen formatting; a cancel keeps everything.
void TestEdit::replaceWritesTextBackEvenUnchanged()
{
    box()->setText(QStringLiteral("bold plain"));
    box()->select(0, 4);
    box()->setSelBold(true);
    box()->select(5, 0);

    m_desk->inputAnswers << "";
    trigger("Okikae");
    box()->select(0, 4);
    QCOMPARE(box()->SelBold(), std::optional<bool>(true));

    // Looking at the formatting selected "bold", which the next command would take as its search
    // text. An empty selection is needed again, so that nothing is there to replace.
    box()->select(5, 0);
    m_desk->inputAnswers << "x";
    trigger("Okikae");
    QCOMPARE(box()->Text(), QStringLiteral("bold plain"));
    box()->select(0, 4);
    // The characters are the same as before, but writing them back has lost the bold that the
    // cancel above kept.
    QCOMPARE(box()->SelBold(), std::optional<bool>(false));
}

void TestEdit::replaceIsOneUndoStep()
{
    const QString text = QStringLiteral("ab ab\r\nab");
    box()->setText(text);
    box()->select(0, 2);
    m_desk->inputAnswers << "xyz";
    trigger("Okikae");
    QCOMPARE(box()->Text(), QStringLiteral("xyz xyz\r\nxyz"));
    // One undo has to take back all three replacements, and one redo has to bring all three again.
    box()->undo();
    QCOMPARE(box()->Text(), text);
    box()->redo();
    QCOMPARE(box()->Text(), QStringLiteral("xyz xyz\r\nxyz"));
}

// The tests drive real widgets, which need the QApplication that this macro creates.
QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
