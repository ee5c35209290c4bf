/*
 * Drives the five tag dialogs inside a real main window and compares the text that reaches the
 * document with the exact markup expected. A test names a toolbar key or menu entry; launch()
 * triggers it and runs the test's action while the dialog is modal, and after it has closed the
 * test looks at the document, selection, clipboard and pending markup. The main window is shared
 * by all tests and keeps its dialogs between showings, so check boxes and positions carry over
 * while other fields start afresh. That makes order matter: the first showing has to happen in
 * frame(), and later tests count on the dialogs existing. File dialogs are answered from a queue
 * by a fake desktop.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "editor/PendingInsertion.h"
#include "dialogs/Form2.h"
#include "dialogs/Form3.h"
#include "dialogs/Form4.h"
#include "dialogs/Form5.h"
#include "dialogs/Form6.h"
#include "dialogs/ImageBrowse.h"
#include "dialogs/NameTables.h"
#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"
#include "platform/desktop/Screen.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
// The dialogs' controls by name.
using namespace TestSupport;
using Module1::Html_Tag;

namespace {

// The first four are list entries as the user sees them; the markup gets an English word instead,
// so picking 白 must give "white" and センター揃え must give "center". The last three are free text and
// reach the markup unchanged.
const QString kWhite = u"白"_s;
const QString kBlue = u"青色"_s;
const QString kRed = u"赤"_s;
const QString kCenter = u"センター揃え"_s;
const QString kHeadingText = u"はじめに"_s;
const QString kAlt = u"ロゴ"_s;
const QString kLinkText = u"目次"_s;

// Hides the dialog however the action on it ended, so a failed check inside
// a modal showing never leaves the test waiting.
struct Closer {
    // May be any modal widget, since launch() builds the closer before it knows whether a tag
    // dialog came up.
    QWidget *modal;
    ~Closer()
    {
        if (auto *d = qobject_cast<QDialog *>(modal); d && d->isVisible())
            d->reject();
    }
};

// Chooses an entry by its full text. A missing entry fails the test and leaves the list as it was,
// because the check returns from this helper before the index is set.
void pick(QComboBox *list, const QString &entry)
{
    const int i = list->findText(entry, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(entry));
    list->setCurrentIndex(i);
}

// Fills the dialog's fields with its worked example, partly by typing.
void fillExample(int form, TagDialog *dlg)
{
    // The values here are tied to the expected elements in okInsertsAtCaret_data(); change both
    // together.
    switch (form) {
    case 2: {
        auto *f = static_cast<Form2 *>(dlg);
        // Typed with backslashes on purpose: the element must come out with "C:/img/bg.gif".
        QTest::keyClicks(Text1(f, 0), uR"(C:\img\bg.gif)"_s);
        pick(Combo1(f, 0), kWhite);
        pick(Combo1(f, 2), kBlue);
        break;
    }
    case 3: {
        auto *f = static_cast<Form3 *>(dlg);
        // Buttons count from 0 and levels from 1, so index 2 gives H3.
        QTest::mouseClick(Option1(f, 2), Qt::LeftButton);
        pick(Combo1(f), kCenter);
        Text1(f)->setText(kHeadingText);
        break;
    }
    case 4: {
        auto *f = static_cast<Form4 *>(dlg);
        QTest::keyClicks(Text1(f, 0), u"2"_s);
        QTest::keyClicks(Text1(f, 1), u"80"_s);
        // Turns the typed 80 into WIDTH="80%"; the second box further down adds NOSHADE.
        Check1(f)->setChecked(true);
        pick(Combo1(f, 0), kCenter);
        pick(Combo1(f, 1), kRed);
        Check2(f)->setChecked(true);
        break;
    }
    case 5: {
        auto *f = static_cast<Form5 *>(dlg);
        Text1(f, 0)->setText(uR"(C:\web\img\logo.gif)"_s);
        Combo1(f)->setEditText(u"middle"_s);
        Text1(f, 7)->setText(kAlt);
        QTest::keyClicks(Text1(f, 4), u"120"_s);
        QTest::keyClicks(Text1(f, 5), u"60"_s);
        QTest::keyClicks(Text1(f, 6), u"0"_s);
        // Both percentage boxes are cleared explicitly, because they keep their state from earlier
        // showings. Left ticked, 120 and 60 would be written as percentages.
        Check1(f, 0)->setChecked(false);
        Check1(f, 1)->setChecked(false);
        break;
    }
    case 6: {
        auto *f = static_cast<Form6 *>(dlg);
        pick(Combo1(f, 1), u"http"_s);
        QTest::keyClicks(Text1(f), u"index.html"_s);
        pick(Combo1(f, 2), u"_blank"_s);
        Text2(f)->setText(kLinkText);
        break;
    }
    }
}

// Types into every field, list and box of the dialog, ending each list with
// Enter (which must neither close the dialog nor add an entry).
void fillEverything(TagDialog *dlg)
{
    // The search also finds the typing fields inside the lists. Those are left out here and
    // handled in the list loop, where they are typed into key by key.
    for (QLineEdit *field : dlg->findChildren<QLineEdit *>()) {
        if (!qobject_cast<QComboBox *>(field->parentWidget()))
            field->setText(u"typed"_s);
    }
    // A line break is part of the value, so a reset that dropped only one line would be noticed.
    for (MultiLineField *field : dlg->findChildren<MultiLineField *>())
        field->setText(u"1\r\n2"_s);
    for (QComboBox *list : dlg->findChildren<QComboBox *>()) {
        list->lineEdit()->clear();
        QTest::keyClicks(list->lineEdit(), u"typed"_s);
        // An editable combo box can by default add the typed text as a new entry on Enter. The
        // entry counts in secondShowingIsReset() would then be one too high, for example 22
        // instead of 21.
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    }
    for (QCheckBox *box : dlg->findChildren<QCheckBox *>())
        box->setChecked(true);
    // Moves the choice to level 5, away from the level 1 that the next showing must start with.
    if (auto *f = qobject_cast<Form3 *>(dlg))
        QTest::mouseClick(Option1(f, 4), Qt::LeftButton);
}

// The control that must have the focus when the dialog opens. For the heading dialog it is the OK
// button, which is why frame() treats Enter differently there.
QWidget *initialFocus(int form, TagDialog *dlg)
{
    switch (form) {
    case 2: return Text1(static_cast<Form2 *>(dlg), 0);
    case 3: return Command1(static_cast<Form3 *>(dlg), 0);
    case 4: return Text1(static_cast<Form4 *>(dlg), 0);
    case 5: return Text1(static_cast<Form5 *>(dlg), 0);
    case 6: return Combo1(static_cast<Form6 *>(dlg), 0);
    }
    return nullptr;
}

// The controls in keyboard focus order, starting at the initial focus.
QList<QWidget *> focusOrder(int form, TagDialog *dlg)
{
    // Each list must start with the control initialFocus() returns and name every Tab stop once,
    // since tabOrder() expects to be back at the start after exactly as many Tabs as there are
    // entries.
    switch (form) {
    case 2: {
        auto *f = static_cast<Form2 *>(dlg);
        return {Text1(f, 0), Command1(f), Command2(f, 0), Command2(f, 1), Combo1(f, 0), Combo1(f, 1),
                Combo1(f, 2), Combo1(f, 3), Combo1(f, 4)};
    }
    case 3: {
        // Tab visits the chosen level button only, as in any group of them.
        auto *f = static_cast<Form3 *>(dlg);
        // Option1(f, 0) stands for the whole group because level 1 is chosen whenever the dialog
        // opens.
        return {Command1(f, 0), Command1(f, 1), Option1(f, 0), Combo1(f), Text1(f)};
    }
    case 4: {
        auto *f = static_cast<Form4 *>(dlg);
        return {Text1(f, 0), Text1(f, 1), Check1(f), Combo1(f, 0), Combo1(f, 1), Check2(f), Command1(f, 0),
                Command1(f, 1)};
    }
    case 5: {
        auto *f = static_cast<Form5 *>(dlg);
        return {Text1(f, 0), Command1(f, 0), Command1(f, 1), Text1(f, 1), Combo1(f), Text1(f, 2), Text1(f, 3),
                Text1(f, 4), Check1(f, 0), Check1(f, 1), Text1(f, 5), Text1(f, 6), Command2(f, 0), Command2(f, 1),
                Text1(f, 7)};
    }
    case 6: {
        auto *f = static_cast<Form6 *>(dlg);
        return {Combo1(f, 0), Combo1(f, 1), Text1(f), Command1(f), Text2(f), Combo1(f, 2), Command2(f, 0),
                Command2(f, 1)};
    }
    }
    return {};
}

// The OK/Cancel pair by the names the form gives it.
std::array<QPushButton *, 2> okCancel(TagDialog *dlg)
{
    // Forms 2, 5 and 6 keep the pair in Command2 and forms 3 and 4 in Command1, so a test that
    // works on all dialogs must come through here. A dialog that is none of the first four is
    // taken to be Form6 without a check.
    if (auto *f = qobject_cast<Form2 *>(dlg)) return {Command2(f, 0), Command2(f, 1)};
    if (auto *f = qobject_cast<Form3 *>(dlg)) return {Command1(f, 0), Command1(f, 1)};
    if (auto *f = qobject_cast<Form4 *>(dlg)) return {Command1(f, 0), Command1(f, 1)};
    if (auto *f = qobject_cast<Form5 *>(dlg)) return {Command2(f, 0), Command2(f, 1)};
    auto *f = static_cast<Form6 *>(dlg);
    return {Command2(f, 0), Command2(f, 1)};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Keep frame() ahead of everything
// that opens a dialog, since it checks that none has been created yet, and notCentredAgain() after
// it, since that one needs them to exist.
class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void frame_data();
    void frame();
    void tabOrder_data();
    void tabOrder();
    void okInsertsAtCaret_data();
    void okInsertsAtCaret();
    void ruleFieldsTakeLineBreaks();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void secondShowingIsReset_data();
    void secondShowingIsReset();
    void notCentredAgain_data();
    void notCentredAgain();
    void backgroundBrowse();
    void imageBrowse_data();
    void imageBrowse();
    void browseThenOk();
    void pathSurvivesRealFileDialog();
    void pictureLoading_data();
    void pictureLoading();
    void okWritesIntoTheFocusedBox();

private:
    void formColumns();
    // Starts the dialog the way the user does (tag toolbar key or menu
    // entry) and runs `action` on it while it is shown modally.
    void launch(const QString &how, const std::function<void(TagDialog *)> &action);
    TagDialog *dialog(int form) const;

    // One window for the whole run. Replacing it per test would also replace the dialogs, and the
    // checks on what survives between showings would lose their meaning.
    Form1 *m_main = nullptr;
    // Holds the pictures that tests write or copy; Qt deletes the directory together with this
    // object.
    QTemporaryDir m_dir;
};

// Waits until the window is really on screen, because the later focus and activation checks depend
// on it.
void TestDialogs::initTestCase()
{
    m_main = new Form1;
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

// Runs before every data row. With XYZ selected, an inserted element has to replace it, which
// gives "abc" + element + "def". The clipboard text lets a test tell an untouched clipboard from
// one that was emptied.
void TestDialogs::init()
{
    m_main->RichTextBox1->setText(u"abcXYZdef"_s);
    m_main->RichTextBox1->select(3, 3);
    m_main->activateWindow();
    m_main->RichTextBox1->setFocus();
    QApplication::clipboard()->setText(u"kept"_s);
}

// Returns only after the dialog has closed, so callers can check the document on the next line. A
// check that fails inside the action leaves just the action; the statements after launch() in the
// test still run.
void TestDialogs::launch(const QString &how, const std::function<void(TagDialog *)> &action)
{
    bool ran = false;
    // Must be set up before the command is triggered: the command blocks in the dialog's own event
    // loop, and this callback is the only way to act while it is open. Capturing locals by
    // reference is fine, as this function is still on the stack then.
    TestSupport::whenModalShown([&](QWidget *modal) {
        Closer closer{modal};
        ran = true;
        auto *dlg = qobject_cast<TagDialog *>(modal);
        QVERIFY(dlg);
        action(dlg);
    });
    // Names starting with "html_" are toolbar keys and the others menu entries, so "html_midashi"
    // and "Midashi_Tagu" open the same heading dialog by two routes.
    if (how.startsWith(u"html_"))
        m_main->Toolbar2_ButtonClick(how);
    else
        m_main->menuAction(how)->trigger();
    // Without this a command that opened nothing would pass silently, because none of the checks
    // in the action would have run.
    QVERIFY2(ran, "no dialog was shown modally");
}

// Gives null until the dialog has been shown for the first time, then the same instance for the
// rest of the run.
TagDialog *TestDialogs::dialog(int form) const
{
    switch (form) {
    case 2: return static_cast<TagDialog *>(m_main->form2());
    case 3: return static_cast<TagDialog *>(m_main->form3());
    case 4: return static_cast<TagDialog *>(m_main->form4());
    case 5: return static_cast<TagDialog *>(m_main->form5());
    case 6: return static_cast<TagDialog *>(m_main->form6());
    }
    return nullptr;
}

// Adds the two columns the dialog tests share. Call it before adding others, since the values of a
// row are matched to the columns by position.
void TestDialogs::formColumns()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("how");
}

void TestDialogs::frame_data()
{
    formColumns();
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");   // twips
    // A twip is 1/1440 inch, so at 96 pixels to the inch 5685 x 2850 comes to 379 x 190 pixels.
    QTest::newRow("background") << 2 << "html_body" << u"背景の設定"_s << QSize(5685, 2850);
    QTest::newRow("heading") << 3 << "Midashi_Tagu" << u"見出しタグの設定"_s << QSize(4035, 2460);
    QTest::newRow("rule") << 4 << "Tagu4" << u"罫線の設定"_s << QSize(4575, 3060);
    QTest::newRow("image") << 5 << "html_img" << u"画像タグの設定"_s << QSize(3855, 5175);
    QTest::newRow("link") << 6 << "html_a" << u"リンクタグの設定"_s << QSize(6630, 3750);
}

// The first showing of each dialog: style, size, placement, initial focus,
// and that Esc and Enter leave it open.
void TestDialogs::frame()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QVERIFY(!dialog(form));   // created at its first showing only

    launch(how, [&](TagDialog *dlg) {
        QCOMPARE(dlg->windowTitle(), caption);
        const Qt::WindowFlags flags = dlg->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        for (Qt::WindowType absent : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
            QVERIFY(!flags.testFlag(absent));
        const QSize pixels(Screen::twips(client.width()), Screen::twips(client.height()));
        // Equal current, minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(dlg->size(), pixels);
        QCOMPARE(dlg->minimumSize(), pixels);
        QCOMPARE(dlg->maximumSize(), pixels);

        const QSize screen = Screen::size();
        // Centred by its outer size, frame included.
        const QRect outer = dlg->frameGeometry();
        // Half a pixel is allowed because the spare width may be odd: with 1539 pixels left over
        // the exact position is 769.5, and either 769 or 770 is right.
        QVERIFY(qAbs(outer.x() - (screen.width() - outer.width()) / 2.0) <= 0.5);
        QVERIFY(qAbs(outer.y() - (screen.height() - outer.height()) / 2.0) <= 0.5);

        // Asks the dialog and not the application, so the answer does not depend on the window
        // being active.
        QCOMPARE(dlg->focusWidget(), initialFocus(form, dlg));

        const auto pair = okCancel(dlg);
        QCOMPARE(dlg->okButton(), pair[0]);
        QCOMPARE(dlg->cancelButton(), pair[1]);
        QCOMPARE(pair[0]->text(), u"OK"_s);
        QCOMPARE(pair[1]->text(), u"Cancel"_s);
        // In a QDialog push buttons are auto-default unless told otherwise, and Enter in a field
        // would then press one of them and close the dialog.
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            QVERIFY(!b->isDefault() && !b->autoDefault());

        // Esc and Enter, on the focused control and on the dialog itself
        // (Enter on a focused push button presses it: tst_dialogkeys).
        for (QWidget *target : {static_cast<QWidget *>(dlg->focusWidget()), static_cast<QWidget *>(dlg)}) {
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                // When the heading dialog opens its OK button has the focus, so only Esc is tried
                // on that target. The dialog itself still gets all three keys.
                if (key != Qt::Key_Escape && qobject_cast<QPushButton *>(target))
                    continue;
                QTest::keyClick(target, key);
                QVERIFY2(dlg->isVisible(), "a key closed the dialog");
            }
        }
        pair[1]->click();
    });
    QVERIFY(dialog(form));
    QCOMPARE(m_main->RichTextBox1->Text(), u"abcXYZdef"_s);
    // Cancel must leave no markup waiting to be inserted.
    QVERIFY(Html_Tag[0].isEmpty());
}

void TestDialogs::tabOrder_data()
{
    cancelChangesNothing_data();
}

void TestDialogs::tabOrder()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    launch(how, [&](TagDialog *dlg) {
        dlg->activateWindow();
        // QApplication::focusWidget() follows the active window, so the Tabs below would go astray
        // before activation has arrived.
        QTRY_VERIFY(dlg->isActiveWindow());
        const QList<QWidget *> order = focusOrder(form, dlg);
        order.first()->setFocus();
        // A list's typing field stands for the list.
        auto focused = []() {
            // Accepts focus on either the list or its inner field, so the order can name the list
            // alone.
            QWidget *w = QApplication::focusWidget();
            return w && qobject_cast<QComboBox *>(w->parentWidget()) ? w->parentWidget() : w;
        };
        // Runs up to and including the size to test the wrap. With the five stops of the heading
        // dialog the fifth Tab gives 5 % 5 = 0, the first control.
        for (qsizetype i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focused(), order[i % order.size()]);   // the last one leads back to the first
        }
        okCancel(dlg)[1]->click();
    });
}

void TestDialogs::okInsertsAtCaret_data()
{
    formColumns();
    QTest::addColumn<QString>("element");
    // Compared character by character, so attribute order, quoting and spacing count, including
    // the two spaces after HR in the rule row.
    QTest::newRow("background") << 2 << "html_body"
                                << "<BODY BACKGROUND=\"C:/img/bg.gif\" BGCOLOR=\"white\" LINK=\"blue\"></BODY>";
    QTest::newRow("heading") << 3 << "html_midashi" << "<H3 ALIGN=\"center\">" + kHeadingText + "</H3>";
    QTest::newRow("rule") << 4 << "html_hr"
                          << "<HR  SIZE=\"2\" WIDTH=\"80%\" ALIGN=\"center\" COLOR=\"red\" NOSHADE>";
    QTest::newRow("image") << 5 << "html_img"
                           << "<IMG SRC=\"C:/web/img/logo.gif\" ALIGN=\"middle\" ALT=\"" + kAlt
                                  + "\" WIDTH=\"120\" HEIGHT=\"60\" BORDER=\"0\">";
    QTest::newRow("link") << 6 << "html_a" << "<A HREF=\"http://index.html\" TARGET=\"_blank\">" + kLinkText + "</A>";
    QTest::newRow("background from the menu") << 2 << "Body_Tagu" << "<BODY BACKGROUND=\"C:/img/bg.gif\" BGCOLOR=\"white\" LINK=\"blue\"></BODY>";
}

void TestDialogs::okInsertsAtCaret()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    QFETCH(QString, element);
    launch(how, [&](TagDialog *dlg) {
        fillExample(form, dlg);
        // Nothing is pending before OK.
        QVERIFY(Html_Tag[0].isEmpty());
        QTest::mouseClick(okCancel(dlg)[0], Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
    });
    RichTextBox *box = m_main->RichTextBox1;
    QCOMPARE(box->Text(), "abc" + element + "def");
    // The caret must stand right behind the element: three characters of "abc" plus the element's
    // length.
    QCOMPARE(box->SelStart(), 3 + int(element.size()));
    QCOMPARE(box->SelLength(), 0);
    // OK leaves the clipboard empty, while Cancel keeps "kept"; see cancelChangesNothing().
    QCOMPARE(QApplication::clipboard()->text(), QString());
    QVERIFY(Html_Tag[0].isEmpty() && Html_Tag[1].isEmpty());
}

void TestDialogs::okWritesIntoTheFocusedBox()
{
    // With the font-size box the control the user worked in, the element
    // goes into it, not into the document, as for every other markup command.
    QComboBox *box = TestSupport::Combo2(m_main);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->lineEdit()->setText(u"1234"_s);
    // Selects "23" in "1234", so the element must land between 1 and 4.
    box->lineEdit()->setSelection(1, 2);
    // The document gets a selection as well. If the element went there by mistake, XYZ would be
    // gone.
    m_main->RichTextBox1->select(3, 3);
    launch(u"html_a"_s, [&](TagDialog *dlg) { QTest::mouseClick(okCancel(dlg)[0], Qt::LeftButton); });
    QCOMPARE(box->lineEdit()->text(), u"1<A HREF=\"\"></A>4"_s);
    QCOMPARE(m_main->RichTextBox1->Text(), u"abcXYZdef"_s);
}

void TestDialogs::ruleFieldsTakeLineBreaks()
{
    launch(u"html_hr"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form4 *>(dlg);
        // Both boxes may still be ticked from an earlier showing and would add a percent sign or
        // NOSHADE to the element.
        Check1(f)->setChecked(false);
        Check2(f)->setChecked(false);
        QTest::keyClicks(Text1(f, 0), u"1"_s);
        // Return has to start a new line in the field. It reaches the markup as a carriage return
        // and line feed, and the trailing space typed next is kept too.
        QTest::keyClick(Text1(f, 0), Qt::Key_Return);
        QTest::keyClicks(Text1(f, 0), u"2 "_s);
        QVERIFY(dlg->isVisible());
        // Drawn against the right edge.
        const QRect start = Text1(f, 0)->cursorRect(QTextCursor(Text1(f, 0)->document()));
        QVERIFY(start.x() > Text1(f, 0)->width() / 2);
        Command1(f, 0)->click();
    });
    QCOMPARE(m_main->RichTextBox1->Text(), u"abc<HR  SIZE=\"1\r\n2 \">def"_s);
}

// Also supplies the rows of tabOrder() and notCentredAgain(), so a row added here runs in all
// three.
void TestDialogs::cancelChangesNothing_data()
{
    formColumns();
    QTest::newRow("background") << 2 << "html_body";
    QTest::newRow("heading") << 3 << "html_midashi";
    QTest::newRow("rule") << 4 << "html_hr";
    QTest::newRow("image") << 5 << "html_img";
    QTest::newRow("link") << 6 << "html_a";
}

void TestDialogs::cancelChangesNothing()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    launch(how, [&](TagDialog *dlg) {
        // The worked example and then the blanket typing, so that Cancel has changes in all kinds
        // of fields to throw away.
        fillExample(form, dlg);
        fillEverything(dlg);
        okCancel(dlg)[1]->click();
    });
    RichTextBox *box = m_main->RichTextBox1;
    QCOMPARE(box->Text(), u"abcXYZdef"_s);
    QCOMPARE(box->SelStart(), 3);
    QCOMPARE(box->SelLength(), 3);
    QCOMPARE(QApplication::clipboard()->text(), u"kept"_s);
    QVERIFY(Html_Tag[0].isEmpty() && Html_Tag[1].isEmpty());
    // The launcher recorded the caret; the dialog did not move it.
    QCOMPARE(Module1::Set_Pos, 3);
}

void TestDialogs::secondShowingIsReset_data()
{
    formColumns();
    QTest::addColumn<QList<int>>("entries");   // of each list, in creation order
    QTest::addColumn<QString>("element");      // OK right after the second opening
    // The counts are those of the untouched lists. Each list has had "typed" and Enter entered
    // into it by then, so an extra entry would show.
    QTest::newRow("background") << 2 << "html_body" << QList<int>{21, 21, 21, 21, 21} << "<BODY></BODY>";
    QTest::newRow("heading") << 3 << "html_midashi" << QList<int>{4} << "<H1></H1>";
    // Both boxes stay ticked; the percentage needs a length, no shading does not.
    QTest::newRow("rule") << 4 << "html_hr" << QList<int>{4, 21} << "<HR  NOSHADE>";
    QTest::newRow("image") << 5 << "html_img" << QList<int>{10} << "<IMG>";
    QTest::newRow("link") << 6 << "html_a" << QList<int>{2, 9, 5} << "<A HREF=\"\"></A>";
}

void TestDialogs::secondShowingIsReset()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    QFETCH(QList<int>, entries);
    QFETCH(QString, element);
    launch(how, [&](TagDialog *dlg) {
        fillEverything(dlg);
        okCancel(dlg)[0]->click();
    });
    // The first OK has put an element into the document. Restoring text and selection here lets
    // the second element be compared on its own.
    init();
    launch(how, [&](TagDialog *dlg) {
        QCOMPARE(dlg, dialog(form));   // the same dialog, only hidden in between
        QList<int> now;
        for (QComboBox *list : dlg->findChildren<QComboBox *>()) {
            now << list->count();
            QCOMPARE(list->currentIndex(), 0);
            // An editable list can show text that is not its current entry, so the shown text is
            // compared apart from the index.
            QCOMPARE(list->currentText(), list->itemText(0));
        }
        QCOMPARE(now, entries);
        for (QLineEdit *field : dlg->findChildren<QLineEdit *>()) {
            if (!qobject_cast<QComboBox *>(field->parentWidget()))
                QCOMPARE(field->text(), QString());
        }
        for (MultiLineField *field : dlg->findChildren<MultiLineField *>())
            QCOMPARE(field->Text(), QString());
        // Check boxes are the exception to the reset: they were ticked in the first showing and
        // must still be.
        for (QCheckBox *box : dlg->findChildren<QCheckBox *>())
            QVERIFY2(box->isChecked(), "a check box was reset");
        if (auto *f = qobject_cast<Form3 *>(dlg)) {
            QVERIFY(Option1(f, 0)->isChecked());
            // The stored level has to follow the button, or OK would still write H5.
            QCOMPARE(f->level(), qint16(1));
        }
        okCancel(dlg)[0]->click();
    });
    QCOMPARE(m_main->RichTextBox1->Text(), "abc" + element + "def");
}

void TestDialogs::notCentredAgain_data()
{
    cancelChangesNothing_data();
}

void TestDialogs::notCentredAgain()
{
    QFETCH(int, form);
    QFETCH(QString, how);
    TagDialog *const before = dialog(form);
    // Holds only when an earlier test has already shown this dialog.
    QVERIFY(before);
    QPoint left;
    launch(how, [&](TagDialog *dlg) {
        QCOMPARE(dlg, before);   // the one instance, only hidden in between
        // Shifts the dialog on both axes, so centring it again in either direction would be
        // noticed at the next showing.
        left = dlg->pos() + QPoint(-57, 43);
        dlg->move(left);
        okCancel(dlg)[1]->click();
    });
    launch(how, [&](TagDialog *dlg) {
        QCOMPARE(dlg->pos(), left);
        okCancel(dlg)[1]->click();
    });
}

void TestDialogs::backgroundBrowse()
{
    FakeDesktop desktop;
    // One answer per press of the browse button, in this order; nullopt plays the user cancelling.
    desktop.fileAnswers = {uR"(C:\img\a.gif)"_s, std::nullopt, uR"(D:\b.gif)"_s};
    launch(u"html_body"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form2 *>(dlg);
        Command1(f)->click();
        QCOMPARE(Text1(f, 0)->text(), uR"(C:\img\a.gif)"_s);
        Command1(f)->click();   // cancelled
        QCOMPARE(Text1(f, 0)->text(), uR"(C:\img\a.gif)"_s);
        Command1(f)->click();
        QCOMPARE(Text1(f, 0)->text(), uR"(D:\b.gif)"_s);
        Command2(f, 0)->click();
    });
    QCOMPARE(desktop.fileRequests.size(), 3);
    for (const auto &r : desktop.fileRequests) {
        QCOMPARE(r.mode, Desktop::FileMode::Open);
        QCOMPARE(r.filter, NameTables::imageFilter());
        QCOMPARE(r.filterIndex, 2);
    }
    // The file dialog offers the file chosen through it last.
    QCOMPARE(desktop.fileRequests[1].fileName, uR"(C:\img\a.gif)"_s);
    // The cancelled request in between must not wipe the remembered name, so the third one offers
    // a.gif again.
    QCOMPARE(desktop.fileRequests[2].fileName, uR"(C:\img\a.gif)"_s);
    QCOMPARE(m_main->RichTextBox1->Text(), u"abc<BODY BACKGROUND=\"D:/b.gif\"></BODY>def"_s);
}

void TestDialogs::imageBrowse_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("answer");   // file chosen; empty: cancelled
    QTest::addColumn<QStringList>("fields");   // Text1(0), Text1(1), Text1(4), Text1(5) afterwards
    // Placeholder texts, different in each field, so a field overwritten or swapped by mistake is
    // easy to spot.
    const QStringList untouched{"s", "l", "w", "h"};
    const QString gif = TestSupport::dataPath(u"pic120x60.gif"_s);
    // The button beside the address also measures the picture and fills in width and height. The
    // low resolution one sets its own address and leaves the size alone.
    QTest::newRow("picture beside the address") << 0 << gif << QStringList{gif, "l", "120", "60"};
    QTest::newRow("picture beside the low resolution") << 1 << gif << QStringList{"s", gif, "w", "h"};
    QTest::newRow("not a picture") << 0 << TestSupport::dataPath(u"notapicture.gif"_s) << untouched;
    QTest::newRow("declared size the file cannot hold") << 0 << TestSupport::dataPath(u"bomb50000.png"_s) << untouched;
    QTest::newRow("no such file") << 0 << TestSupport::dataPath(u"missing.gif"_s) << untouched;
    QTest::newRow("cancelled") << 0 << QString() << untouched;
    QTest::newRow("low resolution, not a picture") << 1 << TestSupport::dataPath(u"notapicture.gif"_s) << untouched;
}

void TestDialogs::imageBrowse()
{
    QFETCH(int, button);
    QFETCH(QString, answer);
    QFETCH(QStringList, fields);
    FakeDesktop desktop;
    // An empty answer in the row is turned into nullopt, a cancelled file dialog.
    desktop.fileAnswers = {answer.isEmpty() ? std::nullopt : std::optional<QString>(answer)};
    launch(u"html_img"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form5 *>(dlg);
        Text1(f, 0)->setText(u"s"_s);
        Text1(f, 1)->setText(u"l"_s);
        Text1(f, 4)->setText(u"w"_s);
        Text1(f, 5)->setText(u"h"_s);
        Command1(f, button)->click();
        QCOMPARE((QStringList{Text1(f, 0)->text(), Text1(f, 1)->text(), Text1(f, 4)->text(), Text1(f, 5)->text()}),
                 fields);
        Command2(f, 1)->click();
    });
    // Asked exactly once, also when the chosen file is refused.
    QCOMPARE(desktop.fileRequests.size(), 1);
    QCOMPARE(desktop.fileRequests[0].filter, NameTables::imageFilter());
    QCOMPARE(desktop.fileRequests[0].filterIndex, 2);
}

void TestDialogs::browseThenOk()
{
    // A name with a backslash in it stands for a path as Windows writes it.
    QVERIFY(m_dir.isValid());
    const QString chosen = m_dir.filePath(uR"(web\logo.gif)"_s);
    QVERIFY(QFile::copy(TestSupport::dataPath(u"pic120x60.gif"_s), chosen));
    FakeDesktop desktop;
    desktop.fileAnswers = {chosen};
    launch(u"html_img"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form5 *>(dlg);
        Check1(f, 0)->setChecked(false);
        // Together with the 120 x 60 picture this separates the two boxes: the width stays "120"
        // and the height becomes "60%".
        Check1(f, 1)->setChecked(true);   // the measured height then counts as a percentage
        Command1(f, 0)->click();
        Command2(f, 0)->click();
        // The fields can still be read after OK, because the dialog is only hidden.
        QCOMPARE(Text1(f, 0)->text(), Slash_Path(chosen));   // shown as written
        // Cleared again because the tick would last into later showings.
        Check1(f, 1)->setChecked(false);
    });
    QCOMPARE(m_main->RichTextBox1->Text(),
             "abc<IMG SRC=\"" + m_dir.path() + "/web/logo.gif\" WIDTH=\"120\" HEIGHT=\"60%\">def");
}

namespace {
// Answers the file dialog with a real modal window that is shown and then
// closed, so focus and activation go away from the tag dialog and back.
class ModalDesktop : public FakeDesktop
{
public:
    // Opens and closes the chooser first, then lets the base class record the request and give the
    // queued answer, so the tag dialog gets its path after the focus has been away.
    std::optional<QString> fileDialog(QWidget *parent, FileMode mode, CommonDialog &dlg) override
    {
        QDialog chooser(parent);
        chooser.resize(200, 100);
        // Has to be set up before exec(), which blocks until the chooser is closed.
        TestSupport::whenModalShown([&chooser](QWidget *modal) {
            // The tag dialog is modal as well; only the chooser may be accepted here.
            if (modal == &chooser)
                chooser.accept();
        });
        chooser.exec();
        return FakeDesktop::fileDialog(parent, mode, dlg);
    }
};
} // namespace

void TestDialogs::pathSurvivesRealFileDialog()
{
    ModalDesktop desktop;
    desktop.fileAnswers = {TestSupport::dataPath(u"pic120x60.gif"_s), uR"(C:\img\bg.gif)"_s};
    launch(u"html_img"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form5 *>(dlg);
        Text1(f, 7)->setText(u"alt"_s);
        Command1(f, 0)->click();
        // Activation comes back to the dialog, as a window manager gives it.
        f->activateWindow();
        QTRY_VERIFY(f->isActiveWindow());
        QCOMPARE(Text1(f, 0)->text(), TestSupport::dataPath(u"pic120x60.gif"_s));
        // Coming back from the file dialog must not count as a new showing, which would empty the
        // fields.
        QCOMPARE(Text1(f, 7)->text(), u"alt"_s);
        Command2(f, 1)->click();
    });
    launch(u"html_body"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form2 *>(dlg);
        Command1(f)->click();
        f->activateWindow();
        QTRY_VERIFY(f->isActiveWindow());
        QCOMPARE(Text1(f, 0)->text(), uR"(C:\img\bg.gif)"_s);
        Command2(f, 1)->click();
    });
    QCOMPARE(desktop.fileRequests.size(), 2);
}

void TestDialogs::pictureLoading_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");   // invalid: refused
    QVERIFY(m_dir.isValid());
    const QImage picture = QImage(TestSupport::dataPath(u"pic120x60.gif"_s)).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    for (const char *format : {"JPG", "BMP", "PNG"}) {
        // Named "jpg.img" and so on, so the suffix gives no hint and the format has to be found
        // from the content.
        const QString path = m_dir.filePath(QString::fromLatin1(format).toLower() + u".img"_s);
        QVERIFY(picture.save(path, format));
        QTest::addRow("%s, judged by content", format) << path << QSize(120, 60);
    }
    // A file name with a backslash in it is an ordinary name here.
    const QString odd = m_dir.filePath(uR"(pic\a.gif)"_s);
    QVERIFY(QFile::copy(TestSupport::dataPath(u"pic120x60.gif"_s), odd));
    QTest::newRow("gif") << odd << QSize(120, 60);
    // A default QSize is invalid and marks the rows whose file must be refused.
    QTest::newRow("text") << TestSupport::dataPath(u"notapicture.gif"_s) << QSize();
    QTest::newRow("declares 50000 x 50000") << TestSupport::dataPath(u"bomb50000.png"_s) << QSize();
    // Measured whatever its size: only the header is read.
    const QString wide = m_dir.filePath(u"wide.png"_s);
    // One bit per pixel and a single row keep the test picture small: 40000 pixels take 5000
    // bytes. A new QImage holds undefined pixels, hence the fill.
    QImage strip(40000, 1, QImage::Format_Mono);
    strip.fill(0);
    QVERIFY(strip.save(wide, "PNG"));
    QTest::newRow("40000 wide") << wide << QSize(40000, 1);
    QTest::newRow("directory") << m_dir.path() << QSize();
}

void TestDialogs::pictureLoading()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // A refusal comes back as an empty optional and is turned into the invalid QSize the rows use,
    // so one comparison serves both outcomes.
    QCOMPARE(ImageBrowse::measurePicture(path).value_or(QSize()), size);
}

// Creates the QApplication and runs the slots. The moc output is included below because the class
// with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
