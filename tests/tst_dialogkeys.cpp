// The tag dialogs under the keyboard, shown the way the user opens them:
// long pasted texts reach the markup whole, Enter presses the push button
// that has the focus and nothing else, and Tab enters the heading levels at
// the chosen one.
#include "dialogs/Form2.h"
#include "dialogs/Form3.h"
#include "dialogs/Form4.h"
#include "dialogs/Form5.h"
#include "dialogs/Form6.h"
#include "editor/Form1.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;
// The dialogs' controls by name.
using namespace TestSupport;

namespace {

// Hides the dialog however the action on it ended.
struct Closer {
    QDialog *dialog;
    ~Closer()
    {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
};

// A control of the shown dialog by role: "OK", "Cancel", "browse" (the
// browse button beside the picture address) or "field" (the first field).
QWidget *control(TagDialog *dlg, const QString &role)
{
    if (role == u"OK" || role == u"Cancel") {
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text() == role)
                return b;
    }
    if (role == u"browse") {
        if (auto *f = qobject_cast<Form2 *>(dlg))
            return Command1(f);
        if (auto *f = qobject_cast<Form5 *>(dlg))
            return Command1(f, 0);
    }
    if (role == u"field") {
        if (auto *f = qobject_cast<Form2 *>(dlg))
            return Text1(f, 0);
        if (auto *f = qobject_cast<Form6 *>(dlg))
            return Text1(f);
    }
    return nullptr;
}

// The field a long text is pasted into, by name.
QLineEdit *field(TagDialog *dlg, const QString &name)
{
    if (name == u"background")
        return Text1(static_cast<Form2 *>(dlg), 0);
    if (name == u"heading")
        return Text1(static_cast<Form3 *>(dlg));
    if (name == u"alt")
        return Text1(static_cast<Form5 *>(dlg), 7);
    if (name == u"address")
        return Text1(static_cast<Form6 *>(dlg));
    if (name == u"link text")
        return Text2(static_cast<Form6 *>(dlg));
    if (name == u"target list")
        return Combo1(static_cast<Form6 *>(dlg), 2)->lineEdit();
    return nullptr;
}

} // namespace

class TestDialogKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void longPasteKeptWhole_data();
    void longPasteKeptWhole();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void headingTabReachesChosenLevel();
    void mainWindowTakesNoCommandWhileDialogIsUp();

private:
    // Opens the dialog by its tag toolbar key or menu entry, makes it the
    // active window and runs `action` on it while it is shown modally.
    void launch(const QString &how, const std::function<void(TagDialog *)> &action);
    RichTextBox *box() const { return m_main.form()->RichTextBox1; }
    MainWindow m_main;
};

void TestDialogKeys::initTestCase()
{
    QVERIFY(m_main.start());
}

void TestDialogKeys::init()
{
    box()->setText(u"abcXYZdef"_s);
    box()->select(3, 3);
    m_main.form()->activateWindow();
    box()->setFocus();
    m_main.desk()->fileRequests.clear();
}

void TestDialogKeys::launch(const QString &how, const std::function<void(TagDialog *)> &action)
{
    bool ran = false;
    TestSupport::whenModalShown([&](QWidget *modal) {
        auto *dlg = qobject_cast<TagDialog *>(modal);
        Closer closer{dlg};
        QVERIFY(dlg);
        ran = true;
        dlg->activateWindow();
        QTRY_VERIFY(dlg->isActiveWindow());
        action(dlg);
    });
    if (how.startsWith(u"html_"))
        m_main.form()->Toolbar2_ButtonClick(how);
    else
        m_main.form()->menuAction(how)->trigger();
    QVERIFY2(ran, "no dialog was shown modally");
}

void TestDialogKeys::longPasteKeptWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("field");
    QTest::newRow("background image") << "html_body" << "background";
    QTest::newRow("heading text") << "Midashi_Tagu" << "heading";
    QTest::newRow("alternative text") << "html_img" << "alt";
    QTest::newRow("link address") << "html_a" << "address";
    QTest::newRow("link text") << "html_a" << "link text";
    QTest::newRow("target list") << "html_a" << "target list";
}

void TestDialogKeys::longPasteKeptWhole()
{
    QFETCH(QString, how);
    QFETCH(QString, field);
    // Longer than a line edit keeps by default; its end tells a cut text.
    const QString text = u"head/"_s + QString(40000, QLatin1Char('p')) + u"/tail"_s;
    QApplication::clipboard()->setText(text);
    launch(how, [&](TagDialog *dlg) {
        QLineEdit *edit = ::field(dlg, field);
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text().size(), text.size());
        static_cast<QPushButton *>(control(dlg, u"OK"_s))->click();
    });
    const QString document = box()->Text();
    QVERIFY2(document.contains(text), qPrintable(document.left(60) + u" … "_s + document.right(60)));
}

void TestDialogKeys::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("focus");   // role of the control Enter is pressed on; empty: as opened
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("browsed");     // file dialogs shown
    QTest::addColumn<QString>("document");
    const QString unchanged = u"abcXYZdef"_s;
    QTest::newRow("heading, as opened (OK)") << "Midashi_Tagu" << "" << true << 0 << "abc<H1></H1>def";
    QTest::newRow("rule OK") << "Tagu4" << "OK" << true << 0 << "abc<HR >def";
    QTest::newRow("link OK") << "html_a" << "OK" << true << 0 << "abc<A HREF=\"\"></A>def";
    QTest::newRow("background Cancel") << "html_body" << "Cancel" << true << 0 << unchanged;
    QTest::newRow("image Cancel") << "html_img" << "Cancel" << true << 0 << unchanged;
    QTest::newRow("background browse") << "html_body" << "browse" << false << 1 << unchanged;
    QTest::newRow("image browse") << "html_img" << "browse" << false << 1 << unchanged;
    QTest::newRow("in a field") << "html_body" << "field" << false << 0 << unchanged;
    QTest::newRow("link dialog, in a field") << "html_a" << "field" << false << 0 << unchanged;
}

void TestDialogKeys::enterPressesFocusedButton()
{
    QFETCH(QString, how);
    QFETCH(QString, focus);
    QFETCH(bool, closed);
    QFETCH(int, browsed);
    QFETCH(QString, document);
    launch(how, [&](TagDialog *dlg) {
        if (!focus.isEmpty()) {
            QWidget *target = control(dlg, focus);
            QVERIFY(target);
            target->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), target);
        }
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            if (!dlg->isVisible())
                break;
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        QCOMPARE(!dlg->isVisible(), closed);
        // No key closes a dialog that is still open: Esc does nothing.
        if (dlg->isVisible()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(dlg->isVisible());
        }
    });
    QCOMPARE(m_main.desk()->fileRequests.size(), 2 * browsed);   // Return, then Enter
    QCOMPARE(box()->Text(), document);
}

void TestDialogKeys::headingTabReachesChosenLevel()
{
    // Level 5 chosen by the keyboard, then the dialog left through Cancel.
    launch(u"Midashi_Tagu"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form3 *>(dlg);
        Option1(f, 0)->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), Option1(f, 4));
        QVERIFY(Option1(f, 4)->isChecked());
        Command1(f, 1)->setFocus();
        QTest::keyClick(Command1(f, 1), Qt::Key_Space);
    });
    // Shown again: level 1 is chosen, and Tab from Cancel enters the levels there.
    launch(u"Midashi_Tagu"_s, [&](TagDialog *dlg) {
        auto *f = static_cast<Form3 *>(dlg);
        QVERIFY(Option1(f, 0)->isChecked());
        Command1(f, 1)->setFocus();
        QTest::keyClick(Command1(f, 1), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Option1(f, 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        Text1(f)->setText(u"t"_s);
        Command1(f, 0)->click();
    });
    QCOMPARE(box()->Text(), u"abc<H1>t</H1>def"_s);
}

// A screen reader acts on the main window's menu entries and buttons
// directly, past the dialog's modality: none of them may run.
void TestDialogKeys::mainWindowTakesNoCommandWhileDialogIsUp()
{
    Form1 *form = m_main.form();
    launch(u"Midashi_Tagu"_s, [&](TagDialog *dlg) {
        for (const char *entry : {"Note_New", "Bold", "html(1)", "Midashi_Tagu"})
            form->menuAction(QString::fromLatin1(entry))->trigger();
        for (const char *key : {"html_new", "str_bold"})
            Toolbar1(form)->click(QString::fromLatin1(key));
        for (const char *key : {"html_br", "html_title"})
            Toolbar2(form)->click(QString::fromLatin1(key));
        // The size list chosen from as a screen reader does: no input event.
        const auto size = box()->SelFontSize();
        Combo2(form)->setCurrentIndex(0);
        emit Combo2(form)->activated(0);
        QCOMPARE(box()->SelFontSize(), size);
        QCOMPARE(QApplication::activeModalWidget(), dlg);
        QCOMPARE(box()->Text(), u"abcXYZdef"_s);
        Text1(static_cast<Form3 *>(dlg))->setText(u"t"_s);
        Command1(static_cast<Form3 *>(dlg), 0)->click();
    });
    QCOMPARE(box()->Text(), u"abc<H1>t</H1>def"_s);
    // Once it is gone, they run again.
    Toolbar2(form)->click(u"html_br"_s);
    QVERIFY(box()->Text().contains(u"<BR>"_s));
}

QTEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
