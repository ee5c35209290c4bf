// The formatting toolbar: button dispatch, the bold, italic and underline
// toggles, the font and size boxes, and how all of them follow the selection,
// through the real widgets. None of it reaches the saved file.
#include "editor/Form1.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Ties a toolbar key to the text box's getter and setter for the same attribute through member
// pointers, so that one test body can serve bold, italic and underline.
struct Attribute {
    const char *key;
    // An empty optional means that the selection is mixed, which is different from false.
    std::optional<bool> (RichTextBox::*get)() const;
    void (RichTextBox::*set)(bool);
};
// The order here is the order of the digits in pressed(). The keys must keep their four-character
// "str_" prefix, which toolbarDispatch() cuts off.
const Attribute attributes[] = {
    {"str_bold", &RichTextBox::SelBold, &RichTextBox::setSelBold},
    {"str_ital", &RichTextBox::SelItalic, &RichTextBox::setSelItalic},
    {"str_ulne", &RichTextBox::SelUnderline, &RichTextBox::setSelUnderline},
};
// Returns a reference into the static table, so it stays valid for the whole run. An unknown key
// ends the program through qFatal(), which is why no return follows the loop.
const Attribute &attribute(const QString &key)
{
    for (const Attribute &a : attributes)
        if (key == QLatin1String(a.key))
            return a;
    qFatal("no such attribute");
}

} // namespace

// The tests set up text and formatting through box(), work the toolbar or the combo boxes, and
// read the result back from the text and the controls. Moving the selection is what makes the
// controls read the text again, so several tests move it away and back before they look at a
// button or box. Each test and each table row runs between its own init() and cleanup().
class TestFormat : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void toolbarDispatch_data();
    void toolbarDispatch();
    void toggle_data();
    void toggle();
    void partlyBoldClickUnboldsAll();
    void assistiveToggleFormats_data();
    void assistiveToggleFormats();
    void buttonsFollowSelection_data();
    void buttonsFollowSelection();
    void boxesFollowSelection_data();
    void boxesFollowSelection();
    void choosingEntryFormatsTypingDoesNot();
    void formattingIsNotSaved();

private:
    // Goes through m_form at each call and keeps no pointer of its own, so it follows the form
    // that init() fetched. It can be used only while a test runs.
    RichTextBox *box() const { return m_form->RichTextBox1; }
    // Pressed states of the bold, italic and underline buttons, as "010".
    QString pressed() const
    {
        // One digit is added for each entry of the attributes table, so "010" means that the
        // italic button alone is down.
        QString s;
        for (const Attribute &a : attributes)
            s += TestSupport::Toolbar1(m_form)->value(QString::fromLatin1(a.key)) ? '1' : '0';
        return s;
    }

    // Started and stopped around each test. The form and the fake desktop below belong to that
    // start and are fetched again by init().
    MainWindow m_main;
    Form1 *m_form = nullptr;
    // Answers the file dialogs from a queue and records the requests, so the tests can see which
    // dialog was asked for.
    FakeDesktop *m_desk = nullptr;
};

void TestFormat::init()
{
    // On failure QVERIFY leaves init() before the pointers are set, and Qt Test does not run the
    // test body.
    QVERIFY(m_main.start());
    m_form = m_main.form();
    m_desk = m_main.desk();
}

void TestFormat::cleanup()
{
    m_main.stop();
}

// What a key does, seen from outside: "abc def" with "def" selected, "clip"
// on the clipboard, paragraphs aligned `align` before the click.
void TestFormat::toolbarDispatch_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("align");
    // The effects are joined with "|" in a fixed order: text, clipboard, file dialogs, input,
    // alignment, attributes. An empty string means that nothing changed.
    QTest::addColumn<QString>("effect");

    // Only the first 14 characters of a changed text are reported: 6 for "<HTML>", 2 for the line
    // break and 6 for "<HEAD>".
    QTest::newRow("html_new") << "html_new" << 0 << "text=<HTML>\r\n<HEAD>";
    // No file answer is queued in this test, so for save and open the request itself is the whole
    // effect and the text must stay as it is.
    QTest::newRow("html_save") << "html_save" << 0 << "file=save";
    QTest::newRow("html_open") << "html_open" << 0 << "file=open";
    QTest::newRow("html_fi") << "html_fi" << 0 << "input";
    // The space before "def" is not part of the selection, so it stays at the end of the text.
    QTest::newRow("cut") << "cut" << 0 << "text=abc |clip=def";
    QTest::newRow("copy") << "copy" << 0 << "clip=def";
    QTest::newRow("paste") << "paste" << 0 << "text=abc clip";
    // The alignment values are 0 for left, 1 for right and 2 for centre. The left and right rows
    // begin centred, so that the click makes a visible change.
    QTest::newRow("str_left") << "str_left" << 2 << "align=0";
    QTest::newRow("str_center") << "str_center" << 0 << "align=2";
    QTest::newRow("str_right") << "str_right" << 2 << "align=1";
    QTest::newRow("str_bold") << "str_bold" << 0 << "bold";
    QTest::newRow("str_ital") << "str_ital" << 0 << "ital";
    QTest::newRow("str_ulne") << "str_ulne" << 0 << "ulne";
    // This row and the three below it have keys that the handler must ignore: wrong case, a key of
    // the other toolbar, a trailing space and an empty key.
    QTest::newRow("other case") << "Str_Bold" << 0 << "";
    QTest::newRow("tag toolbar key") << "html_bold" << 0 << "";
    QTest::newRow("trailing space") << "cut " << 0 << "";
    QTest::newRow("empty key") << "" << 0 << "";
}

void TestFormat::toolbarDispatch()
{
    QFETCH(QString, key);
    QFETCH(int, align);
    QFETCH(QString, effect);

    const QString text = QStringLiteral("abc def");
    box()->setText(text);
    // Alignment is set over the whole text first. "def" is selected last, because that is the
    // selection the key acts on.
    box()->select(0, 7);
    box()->setSelAlignment(align);
    box()->select(4, 3);
    Clipboard::SetText(QStringLiteral("clip"));

    // A key without a button cannot be clicked, so it is passed straight to the handler.
    if (TestSupport::Toolbar1(m_form)->button(key))
        TestSupport::Toolbar1(m_form)->click(key);
    else
        m_form->Toolbar1_ButtonClick(key);

    QStringList seen;
    if (box()->Text() != text)
        seen << QStringLiteral("text=") + box()->Text().left(14);
    if (Clipboard::GetText() != QLatin1String("clip"))
        seen << QStringLiteral("clip=") + Clipboard::GetText();
    for (const FakeDesktop::FileRequest &r : m_desk->fileRequests)
        seen << (r.mode == Desktop::FileMode::Open ? QStringLiteral("file=open") : QStringLiteral("file=save"));
    if (!m_desk->inputRequests.isEmpty())
        seen << QStringLiteral("input");
    // Positions 4 to 6 hold "def" only if the text is unchanged, so formatting is compared only in
    // that case.
    if (box()->Text() == text) {
        box()->select(4, 3);
        // An empty result also differs from any number and is reported as -1, so a paragraph
        // alignment that cannot be read does not pass unnoticed.
        if (box()->SelAlignment() != align)
            seen << QStringLiteral("align=%1").arg(box()->SelAlignment().value_or(-1));
        // Anything but a plain false counts, so an attribute that reached only part of "def" is
        // reported too.
        for (const Attribute &a : attributes)
            if ((box()->*a.get)() != std::optional<bool>(false))
                seen << QString::fromLatin1(a.key + 4);   // the key without its "str_"
    }
    // For "cut" the list holds "text=abc " and "clip=def", which join to "text=abc |clip=def".
    QCOMPARE(seen.join(QLatin1Char('|')), effect);
}

// A toggle sets the attribute only where it read false; true or mixed clear
// it from the whole selection. With nothing selected it applies to what is
// typed next.
void TestFormat::toggle_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("formattedStart");
    QTest::addColumn<int>("formattedLength");
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<bool>("after");

    // The selection is "bcde", positions 1 to 4 of "abcdef". The rows format none of it, all of
    // it, or just the "c" at 2, and the last row of each group has a bare caret.
    for (const Attribute &a : attributes) {
        const QString k = QString::fromLatin1(a.key);
        QTest::addRow("%s none", a.key) << k << 0 << 0 << 4 << true;
        QTest::addRow("%s all", a.key) << k << 1 << 4 << 4 << false;
        QTest::addRow("%s part", a.key) << k << 2 << 1 << 4 << false;
        QTest::addRow("%s typed next", a.key) << k << 0 << 0 << 0 << true;
    }
    // All six letters are bold and the caret stands among them, so the click turns bold off for
    // what is typed next and must leave the letters around it bold.
    QTest::newRow("str_bold typed next inside bold") << "str_bold" << 0 << 6 << 0 << false;
}

void TestFormat::toggle()
{
    QFETCH(QString, key);
    QFETCH(int, formattedStart);
    QFETCH(int, formattedLength);
    QFETCH(int, selectionLength);
    QFETCH(bool, after);
    const Attribute &a = attribute(key);

    box()->setText(QStringLiteral("abcdef"));
    // Skipped for length 0, because the setter would then act on a bare caret and change the
    // format of what is typed next.
    if (formattedLength > 0) {
        box()->select(formattedStart, formattedLength);
        (box()->*a.set)(true);
    }
    // A selection starts at 1, while a bare caret goes to 3, the middle of the text.
    box()->select(selectionLength > 0 ? 1 : 3, selectionLength);
    TestSupport::Toolbar1(m_form)->click(key);
    if (selectionLength > 0) {
        QCOMPARE((box()->*a.get)(), std::optional<bool>(after));
    } else {
        // The format of a bare caret shows only in typed text, so "XY" is typed and then examined
        // at positions 3 and 4.
        QTest::keyClicks(box(), QStringLiteral("XY"));
        QCOMPARE(box()->Text(), QStringLiteral("abcXYdef"));
        box()->select(3, 2);
        QCOMPARE((box()->*a.get)(), std::optional<bool>(after));
        box()->select(0, 3);
        // The "abc" before the caret must keep the format it had: set only in the row that
        // formatted all six letters, and clear in the others.
        QCOMPARE((box()->*a.get)(), std::optional<bool>(formattedLength == 6));
    }
}

// The button shows what the toolbar did by itself at the click until the next
// selection change reads the text again.
void TestFormat::assistiveToggleFormats_data()
{
    QTest::addColumn<QString>("key");
    for (const Attribute &a : attributes)
        QTest::newRow(a.key) << QString::fromLatin1(a.key);
}

// A screen reader toggles a check button without clicking it; the text
// must follow the button all the same, once per toggle.
void TestFormat::assistiveToggleFormats()
{
    QFETCH(QString, key);
    const Attribute &a = attribute(key);
    box()->setText(QStringLiteral("abc def"));
    box()->select(4, 3);
    // button() gives the action, but the accessibility interface belongs to the widget that the
    // toolbar made for it.
    auto *button = qobject_cast<QToolButton *>(TestSupport::Toolbar1(m_form)->widgetForAction(TestSupport::Toolbar1(m_form)->button(key)));
    QVERIFY(button);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface && iface->actionInterface());
    // Qt offers the toggle action for a checkable button, so this also shows that a screen reader
    // is told about the two states.
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // Two toggles turn the format on and off again. If one toggle were handled twice, the second
    // handling would undo the first and the comparison with the text would fail.
    for (const bool on : {true, false}) {
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(TestSupport::Toolbar1(m_form)->value(key), on);
        QCOMPARE((box()->*a.get)(), std::optional<bool>(on));
    }
    // The state set from the text is not a toggle: moving into the text
    // that was just formatted changes nothing.
    (box()->*a.set)(true);
    // Leaving "def" and coming back makes the toolbar read the text and press the button by
    // itself. Were that taken for a toggle, the attribute just set would be cleared and the last
    // check would fail.
    box()->select(0, 3);
    box()->select(4, 3);
    QCOMPARE(TestSupport::Toolbar1(m_form)->value(key), true);
    QCOMPARE((box()->*a.get)(), std::optional<bool>(true));
}

void TestFormat::partlyBoldClickUnboldsAll()
{
    box()->setText(QStringLiteral("plain BOLD plain"));
    box()->select(6, 4);
    box()->setSelBold(true);
    // "BOLD" covers positions 6 to 9, so a caret at 8 stands inside it.
    box()->select(8, 0);
    QCOMPARE(pressed(), QStringLiteral("100"));
    // Positions 3 to 7 are "in BO", partly bold, which the button shows as not pressed.
    box()->select(3, 5);
    QCOMPARE(pressed(), QStringLiteral("000"));

    // The button is up, yet the click clears bold, because the decision comes from the text, where
    // a mixed selection does not read as false.
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("str_bold"));
    QCOMPARE(box()->SelBold(), std::optional<bool>(false));
    box()->select(6, 4);
    // "BO" has lost its bold and "LD" has kept it, so the word now reads as mixed.
    QCOMPARE(box()->SelBold(), std::optional<bool>(std::nullopt));
    QCOMPARE(pressed(), QStringLiteral("000"));
    // The same range is now evenly not bold, so this time the click sets bold on the whole of it.
    box()->select(3, 5);
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("str_bold"));
    QCOMPARE(box()->SelBold(), std::optional<bool>(true));
    QCOMPARE(pressed(), QStringLiteral("100"));
}

// "plain BOLD ital ULNE" with each word formatted as it says; the caret goes
// from one place to another, or a range is selected.
void TestFormat::buttonsFollowSelection_data()
{
    // "from" is where the caret stands before the move, chosen to differ from the target so that
    // buttons left in their old state would be noticed.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("buttons");

    QTest::newRow("caret into bold") << 3 << 8 << 0 << "100";
    QTest::newRow("caret out of bold") << 8 << 3 << 0 << "000";
    QTest::newRow("caret into italic") << 3 << 13 << 0 << "010";
    QTest::newRow("caret out of italic") << 13 << 3 << 0 << "000";
    QTest::newRow("caret into underline") << 3 << 18 << 0 << "001";
    QTest::newRow("caret out of underline") << 18 << 3 << 0 << "000";
    QTest::newRow("underline to bold") << 18 << 8 << 0 << "100";
    QTest::newRow("all bold selected") << 3 << 6 << 4 << "100";
    // Positions 14 to 18 are "l ULN": one italic letter, a plain space and three underlined
    // letters. Neither attribute covers the range, so no button is down.
    QTest::newRow("partly underlined selected") << 18 << 14 << 5 << "000";
    QTest::newRow("all underlined selected") << 3 << 16 << 4 << "001";
}

void TestFormat::buttonsFollowSelection()
{
    QFETCH(int, from);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, buttons);

    box()->setText(QStringLiteral("plain BOLD ital ULNE"));
    box()->select(6, 4);
    box()->setSelBold(true);
    box()->select(11, 4);
    box()->setSelItalic(true);
    box()->select(16, 4);
    box()->setSelUnderline(true);

    // The first move puts the buttons into the state of the old place. Only the second one is
    // under test.
    box()->select(from, 0);
    box()->select(start, length);
    QCOMPARE(pressed(), buttons);
}

// "aaaa bbbb cccc": aaaa in font entry `entryA` (-1: a font not in the
// list) and `sizeA` points, bbbb in entry 1 at 12 points, cccc in entry 2 at
// 20 points. The caret first stands in cccc, then the selection is made.
void TestFormat::boxesFollowSelection_data()
{
    QTest::addColumn<int>("entryA");
    QTest::addColumn<double>("sizeA");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    // The last two columns are what the boxes must show: an index into the font list and the text
    // of the size box.
    QTest::addColumn<int>("fontEntry");
    QTest::addColumn<QString>("size");

    QTest::newRow("caret in listed font") << 0 << 14.0 << 2 << 0 << 0 << "14";
    QTest::newRow("selection in listed font") << 0 << 9.0 << 0 << 4 << 0 << "9";
    // The list holds whole sizes only, so 10.5 is shown as text without a matching entry.
    QTest::newRow("fractional size keeps decimals") << 0 << 10.5 << 2 << 0 << 0 << "10.5";
    // A font outside the list leaves the font box at entry 2, where the caret in "cccc" had put
    // it, while the size still follows the text.
    QTest::newRow("font not in the list") << -1 << 14.0 << 2 << 0 << 2 << "14";
    // Positions 2 to 6 are "aa bb", with two fonts and two sizes. A box without a single value to
    // show keeps the old one, here entry 2 and "20".
    QTest::newRow("two fonts and two sizes") << 0 << 14.0 << 2 << 5 << 2 << "20";
    // The two boxes are judged separately: both words use entry 1, so the font box follows, while
    // 14 and 12 differ and the size box stays at "20". The next row is the reverse.
    QTest::newRow("one font, two sizes") << 1 << 14.0 << 2 << 6 << 1 << "20";
    QTest::newRow("two fonts, one size") << 0 << 12.0 << 2 << 6 << 2 << "12";
}

void TestFormat::boxesFollowSelection()
{
    QFETCH(int, entryA);
    QFETCH(double, sizeA);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, fontEntry);
    QFETCH(QString, size);

    QComboBox *c1 = TestSupport::Combo1(m_form);
    // Entries 0, 1 and 2 are used below, so the test needs at least three font families on the
    // machine.
    QVERIFY(c1->count() >= 3);
    box()->setText(QStringLiteral("aaaa bbbb cccc"));
    const struct {
        int start;
        QString font;
        double size;
    } words[] = {{0, entryA < 0 ? QStringLiteral("No Such Font Velloran") : c1->itemText(entryA), sizeA},
                 {4, c1->itemText(1), 12},
                 {10, c1->itemText(2), 20}};
    for (const auto &w : words) {
        // The middle range starts at 4 and takes 6 characters, so it includes the spaces on both
        // sides of "bbbb". No character keeps the default font, which would add another value to a
        // selection across two words.
        box()->select(w.start, w.start == 4 ? 6 : 4);
        box()->setSelFontName(w.font);
        box()->setSelFontSize(w.size);
    }
    // Gives both boxes a known value, checked here, so that a row expecting an old value can be
    // told from one expecting a new value.
    box()->select(12, 0);
    QCOMPARE(c1->currentText(), c1->itemText(2));
    QCOMPARE(TestSupport::Combo2(m_form)->currentText(), QStringLiteral("20"));

    box()->select(start, length);
    // Index and text are both compared because an editable box can show text that does not belong
    // to its current entry.
    QCOMPARE(c1->currentIndex(), fontEntry);
    QCOMPARE(c1->currentText(), c1->itemText(fontEntry));
    QCOMPARE(TestSupport::Combo2(m_form)->currentText(), size);
}

// Choosing entries from the lists formats the selection; typing into the
// boxes changes nothing in the text.
void TestFormat::choosingEntryFormatsTypingDoesNot()
{
    QComboBox *c1 = TestSupport::Combo1(m_form);
    QComboBox *c2 = TestSupport::Combo2(m_form);
    box()->setText(QStringLiteral("abc def"));
    box()->select(4, 3);
    box()->setSelFontSize(12);
    box()->setSelFontName(c1->itemText(0));
    // Moving away and back makes the boxes read the formatting that was just set directly on the
    // text.
    box()->select(0, 0);
    box()->select(4, 3);
    QCOMPARE(c1->currentIndex(), 0);
    QCOMPARE(c2->currentText(), QStringLiteral("12"));

    c2->lineEdit()->setFocus();
    QTRY_VERIFY(c2->lineEdit()->hasFocus());
    // Each Down key chooses the next entry, so the size goes from 12 over 13 to 14.
    QTest::keyClick(c2, Qt::Key_Down);
    QTest::keyClick(c2, Qt::Key_Down);
    QCOMPARE(c2->currentText(), QStringLiteral("14"));
    QCOMPARE(box()->SelFontSize(), std::optional<double>(14));
    // The selection must outlive the move of focus to the combo box, or there would be nothing to
    // format.
    QCOMPARE(box()->SelText(), QStringLiteral("def"));

    c1->lineEdit()->setFocus();
    QTRY_VERIFY(c1->lineEdit()->hasFocus());
    QTest::keyClick(c1, Qt::Key_Down);
    QCOMPARE(box()->SelFontName(), std::optional<QString>(c1->itemText(1)));

    // Typing an entry's text is not choosing it.
    c2->lineEdit()->setFocus();
    QTRY_VERIFY(c2->lineEdit()->hasFocus());
    c2->lineEdit()->selectAll();
    QTest::keyClicks(c2->lineEdit(), QStringLiteral("20"));
    // Return after typing must not count as a choice either, even though "20" is the text of an
    // entry.
    QTest::keyClick(c2->lineEdit(), Qt::Key_Return);
    c1->lineEdit()->setFocus();
    QTRY_VERIFY(c1->lineEdit()->hasFocus());
    c1->lineEdit()->selectAll();
    QTest::keyClicks(c1->lineEdit(), c1->itemText(2));
    QTest::keyClick(c1->lineEdit(), Qt::Key_Return);
    // Focus goes back to the text before the check, so that leaving a box is also shown to apply
    // nothing. The size stays 14 and the font stays entry 1, as chosen with the keys.
    box()->setFocus();
    QTRY_VERIFY(box()->hasFocus());
    QCOMPARE(box()->SelFontSize(), std::optional<double>(14));
    QCOMPARE(box()->SelFontName(), std::optional<QString>(c1->itemText(1)));
    box()->select(0, 3);
    // "abc" was outside the selection throughout, so it must still have the text box's own font
    // size.
    QCOMPARE(box()->SelFontSize(), std::optional<double>(box()->font().pointSizeF()));
}

// Centring and bold, then save and open: only the plain text comes back.
void TestFormat::formattingIsNotSaved()
{
    // The folder and the saved page are removed when this object goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    const QString text = QStringLiteral("<P>one</P>\r\n<P>two</P>");
    box()->setText(text);
    box()->select(0, int(text.size()));
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("str_center"));
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("str_bold"));
    // Confirms that the formatting took effect, since otherwise its absence after opening would
    // prove nothing.
    QCOMPARE(box()->SelAlignment(), std::optional<int>(RichTextBox::AlignCenter));

    // Two answers are queued, one for the save dialog and one for the open dialog, both with the
    // same path.
    m_desk->fileAnswers << path << path;
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("html_save"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes are the plain text with one more CR LF at the end, with no trace of the centring
    // or bold.
    QCOMPARE(f.readAll(), QByteArray("<P>one</P>\r\n<P>two</P>\r\n"));

    // New replaces the text first, so what is compared below must have come from the file.
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("html_new"));
    TestSupport::Toolbar1(m_form)->click(QStringLiteral("html_open"));
    // The line break added by saving is kept on opening, so the text comes back two characters
    // longer than it was.
    QCOMPARE(box()->Text(), text + QStringLiteral("\r\n"));
    // The whole text is selected, so formatting left on any part of it would read as set or mixed
    // and fail the checks.
    box()->select(0, box()->textLength());
    QCOMPARE(box()->SelAlignment(), std::optional<int>(RichTextBox::AlignLeft));
    QCOMPARE(box()->SelBold(), std::optional<bool>(false));
}

// Supplies main() with a QApplication for the widgets. The moc file follows because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestFormat)
#include "tst_format.moc"
