// Japanese typed through an input method (Mozc, Anthy through fcitx5 or
// ibus): the pre-edit and commit strings reach the editing control and the
// dialogs' fields the way the platform input context delivers them, to the
// focus object, and the candidate window is placed at the caret.
#include "dialogs/Form3.h"
#include "dialogs/Form4.h"
#include "dialogs/TagDialog.h"
#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <functional>

namespace {

// One text field as the tests drive it: its text as the program reads it
// (CR LF between lines), and a way to set the text and select a range.
struct Field {
    QWidget *widget = nullptr;
    std::function<QString()> text;
    std::function<void(const QString &, int, int)> setAndSelect;
    std::function<int()> caret;
};

QList<QInputMethodEvent::Attribute> preeditAttributes(const QString &preedit)
{
    // What fcitx5 and ibus send: the pre-edit underlined, the cursor at its end.
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    return {
        {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
        {QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()},
    };
}

// Sends e to whatever has the focus, as a platform input context does.
void sendToFocus(QEvent *e)
{
    QObject *target = QGuiApplication::focusObject();
    QVERIFY(target);
    QCoreApplication::sendEvent(target, e);
}

QVariant queryFocus(Qt::InputMethodQuery query)
{
    QInputMethodQueryEvent q(query);
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &q);
    return q.value(query);
}

QRect inWindow(const QWidget *from, const QRect &r)
{
    return QRect(from->mapTo(from->window(), r.topLeft()), r.size());
}

QString preeditShownIn(RichTextBox *box)
{
    return box->textCursor().block().layout()->preeditAreaText();
}

} // namespace

class TestInputMethod : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void composition_data();
    void composition();
    void cursorRectangle_data();
    void cursorRectangle();

private:
    void focus(QWidget *w);

    Form1 *m_form = nullptr;
    Form3 *m_heading = nullptr;
    Form4 *m_rule = nullptr;
    QHash<QString, Field> m_fields;
};

void TestInputMethod::initTestCase()
{
    m_form = new Form1;
    m_form->Html_New();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    RichTextBox *box = m_form->RichTextBox1;
    m_fields.insert(QStringLiteral("RichTextBox1"),
                    {box, [box] { return box->Text(); },
                     [box](const QString &t, int start, int length) {
                         box->setText(t);
                         box->select(start, length);
                     },
                     [box] { return box->caretPosition(); }});

    // The two kinds of text field of the tag dialogs: the heading text and
    // the rule's thickness.
    m_heading = new Form3;
    m_heading->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_heading));
    m_rule = new Form4;
    m_rule->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_rule));
    QLineEdit *line = TestSupport::Text1(m_heading);
    MultiLineField *multi = TestSupport::Text1(m_rule, 0);
    m_fields.insert(QStringLiteral("Form3 Text1"),
                    {line, [line] { return line->text(); },
                     [line](const QString &t, int start, int length) {
                         line->setText(t);
                         line->setSelection(start, length);
                     },
                     [line] { return line->cursorPosition(); }});
    m_fields.insert(QStringLiteral("Form4 Text1(0)"),
                    {multi, [multi] { return multi->Text(); },
                     [multi](const QString &t, int start, int length) {
                         multi->setText(t);
                         // Its text keeps CR LF as one break in the document.
                         const int docStart = QStringView(t).left(start).count(u"\r\n");
                         QTextCursor c = multi->textCursor();
                         c.setPosition(start - docStart);
                         const int end = start + length;
                         c.setPosition(end - QStringView(t).left(end).count(u"\r\n"), QTextCursor::KeepAnchor);
                         multi->setTextCursor(c);
                     },
                     [multi] {
                         const QTextCursor c = multi->textCursor();
                         // Back to text positions: one more for every CR LF before the caret.
                         return c.position() + c.block().blockNumber();
                     }});
}

void TestInputMethod::cleanupTestCase()
{
    delete m_rule;
    delete m_heading;
    delete m_form;
}

void TestInputMethod::focus(QWidget *w)
{
    w->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->window()));
    w->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QGuiApplication::focusObject(), static_cast<QObject *>(w));
}

void TestInputMethod::composition_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QStringList>("preedits");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caretAfter");

    const QStringList kanji = {QStringLiteral("か"), QStringLiteral("かん"), QStringLiteral("かんじ"),
                               QStringLiteral("漢字")};
    struct Case {
        const char *name;
        QString initial;
        int selStart, selLength;
        QStringList preedits;
        QString commit, expected;
        int caretAfter;
    };
    const QList<Case> cases = {
        {"converted between tags", QStringLiteral("<P></P>"), 3, 0, kanji, QStringLiteral("漢字"),
         QStringLiteral("<P>漢字</P>"), 5},
        {"commit replaces the selection", QStringLiteral("abc def"), 4, 3, {QStringLiteral("にほんご")},
         QStringLiteral("日本語"), QStringLiteral("abc 日本語"), 7},
        {"committed without pre-edit", QStringLiteral("x"), 1, 0, {}, QStringLiteral("ｶﾅ１２"),
         QStringLiteral("xｶﾅ１２"), 5},
        {"composition cancelled", QStringLiteral("abc"), 1, 0, {QStringLiteral("あ"), QStringLiteral("あい")},
         QString(), QStringLiteral("abc"), 1},
    };
    // The same cases after a line break: in the multi-line controls a CR LF
    // is one break in the document, so positions past it must still agree.
    for (const QString &field : {QStringLiteral("RichTextBox1"), QStringLiteral("Form3 Text1"),
                                 QStringLiteral("Form4 Text1(0)")}) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", qPrintable(field), c.name)
                << field << c.initial << c.selStart << c.selLength << c.preedits << c.commit << c.expected
                << c.caretAfter;
            if (field == QLatin1String("Form3 Text1"))
                continue;
            const QString head = QStringLiteral("<HTML>\r\n");
            QTest::addRow("%s: %s, second line", qPrintable(field), c.name)
                << field << head + c.initial << int(head.size()) + c.selStart << c.selLength << c.preedits
                << c.commit << head + c.expected << int(head.size()) + c.caretAfter;
        }
    }
}

void TestInputMethod::composition()
{
    QFETCH(QString, field);
    QFETCH(QString, initial);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QStringList, preedits);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QFETCH(int, caretAfter);

    const Field f = m_fields.value(field);
    QVERIFY(f.widget);
    focus(f.widget);
    if (QTest::currentTestFailed())
        return;
    f.setAndSelect(initial, selStart, selLength);
    // The platform input context only opens for a focus object that says it
    // takes input-method text.
    QVERIFY(f.widget->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(queryFocus(Qt::ImEnabled).toBool());

    for (const QString &p : preedits) {
        QInputMethodEvent e(p, preeditAttributes(p));
        sendToFocus(&e);
        // While composing, the pre-edit is shown but is not yet text.
        if (auto *box = qobject_cast<RichTextBox *>(f.widget))
            QCOMPARE(preeditShownIn(box), p);
        if (selLength == 0)
            QCOMPARE(f.text(), initial);
    }
    QInputMethodEvent done;
    done.setCommitString(commit);
    sendToFocus(&done);

    QCOMPARE(f.text(), expected);
    QCOMPARE(f.caret(), caretAfter);
    if (auto *box = qobject_cast<RichTextBox *>(f.widget))
        QCOMPARE(preeditShownIn(box), QString());
    QCOMPARE(QGuiApplication::focusObject(), static_cast<QObject *>(f.widget));
}

void TestInputMethod::cursorRectangle_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("caretLine");   // -1: the last line
    QTest::addColumn<int>("caretColumn");
    QTest::addColumn<QString>("preedit");

    for (const QString &field : {QStringLiteral("RichTextBox1"), QStringLiteral("Form4 Text1(0)")}) {
        const QByteArray f = field.toUtf8();
        QTest::addRow("%s: start of the text", f.data()) << field << 7 << 0 << 0 << QString();
        QTest::addRow("%s: inside the third line", f.data()) << field << 7 << 2 << 5 << QString();
        QTest::addRow("%s: during a pre-edit", f.data()) << field << 7 << 2 << 5 << QStringLiteral("にほんご");
        // The fault that puts the candidate window at the wrong place: a
        // rectangle that ignores how far the text is scrolled.
        QTest::addRow("%s: scrolled to the end of a long text", f.data()) << field << 400 << -1 << 3 << QString();
        QTest::addRow("%s: scrolled, during a pre-edit", f.data()) << field << 400 << -1 << 3 << QStringLiteral("かな");
    }
}

void TestInputMethod::cursorRectangle()
{
    QFETCH(QString, field);
    QFETCH(int, lines);
    QFETCH(int, caretLine);
    QFETCH(int, caretColumn);
    QFETCH(QString, preedit);

    const Field f = m_fields.value(field);
    auto *area = qobject_cast<QAbstractScrollArea *>(f.widget);
    QVERIFY(area);
    focus(area);
    if (QTest::currentTestFailed())
        return;
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("<P>行 %1 の本文</P>").arg(i);
    const int line = caretLine < 0 ? lines - 1 : caretLine;
    int pos = caretColumn;
    for (int i = 0; i < line; ++i)
        pos += int(text[i].size()) + 2;
    f.setAndSelect(text.join(QStringLiteral("\r\n")), pos, 0);
    const auto caretRect = [area] {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(area)) {
            plain->ensureCursorVisible();
            return plain->cursorRect();
        }
        auto *rich = qobject_cast<QTextEdit *>(area);
        rich->ensureCursorVisible();
        return rich->cursorRect();
    };
    caretRect();
    if (lines > 100)
        QVERIFY(area->verticalScrollBar()->value() > 0);

    if (!preedit.isEmpty()) {
        QInputMethodEvent e(preedit, preeditAttributes(preedit));
        sendToFocus(&e);
    }

    // The caret as drawn, in the viewport, and the control's answer, in the
    // control's own coordinates, must be the same place in the window.
    const QRect caret = caretRect();
    QVERIFY(caret.height() > 0);
    QVERIFY(area->viewport()->rect().intersects(caret));
    const QRect answer = queryFocus(Qt::ImCursorRectangle).toRect();
    QCOMPARE(inWindow(area, answer), inWindow(area->viewport(), caret));
    // And what the input context reads (window coordinates, through the
    // focus widget's transform) is that place too.
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    const QRect seen = QGuiApplication::inputMethod()->cursorRectangle().toRect();
    QCOMPARE(seen, inWindow(area->viewport(), caret));

    if (!preedit.isEmpty()) {
        QInputMethodEvent cancel;
        sendToFocus(&cancel);
    }
}

QTEST_MAIN(TestInputMethod)
#include "tst_inputmethod.moc"
