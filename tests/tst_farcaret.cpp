// Every command that records the caret works anywhere in a large document:
// past 32767, past 2^16 and near the end of a 50 MB text. Each one is run
// through its menu entry or toolbar button, dialogs answered with OK.
#include "editor/PendingInsertion.h"
#include "editor/Form1.h"
#include "editor/CommandTable.h"
#include "platform/files/Cp932.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

// One line of the big document: Japanese and ASCII, 40 characters with its
// CR LF, 60 bytes in code page 932.
const QString Line = QStringLiteral("<P>日本語のテキストと漢字かな交じり文、ASCII text</P>\r\n");

enum class Where { Past32767, Past65536, NearEnd };

} // namespace

Q_DECLARE_METATYPE(Where)

class TestFarCaret : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandAtFarCaret_data();
    void commandAtFarCaret();
    void findFromFarCaret_data();
    void findFromFarCaret();

private:
    int positionFor(Where where) const;

    std::unique_ptr<FakeDesktop> m_desk;
    std::unique_ptr<Form1> m_form;
};

void TestFarCaret::initTestCase()
{
    m_desk = std::make_unique<FakeDesktop>();
    m_form = std::make_unique<Form1>();
    QVERIFY(m_form->Load());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const qsizetype lineBytes = Cp932::encode(Line).size();
    const QString text = Line.repeated((50 * 1000 * 1000 + lineBytes - 1) / lineBytes);
    QVERIFY(Cp932::encodedLength(text) >= 50'000'000);
    m_form->RichTextBox1->setText(text);
    QCOMPARE(m_form->RichTextBox1->textLength(), text.size());
    m_form->RichTextBox1->setFocus();
}

void TestFarCaret::cleanupTestCase()
{
    m_form.reset();
    m_desk.reset();
}

int TestFarCaret::positionFor(Where where) const
{
    RichTextBox *box = m_form->RichTextBox1;
    int pos = 0;
    switch (where) {
    case Where::Past32767: pos = 32768 + 3; break;
    case Where::Past65536: pos = 65536 + 7; break;
    case Where::NearEnd: pos = box->textLength() - 11; break;
    }
    // Never between the CR and the LF of a line end.
    box->select(pos - 1, 2);
    if (box->SelText() == QLatin1String("\r\n"))
        --pos;
    return pos;
}

void TestFarCaret::commandAtFarCaret_data()
{
    QTest::addColumn<QString>("menu");        // menu entry, or empty
    QTest::addColumn<QString>("key");         // tag toolbar key, or empty
    QTest::addColumn<QString>("inserted");    // what replaces the selection; %1 is the selection
    QTest::addColumn<bool>("exact");          // else only its beginning is known
    QTest::addColumn<Where>("where");

    struct Row {
        QString menu, key, inserted;
        bool exact;
    };
    QList<Row> rows;
    // Every element and document-type entry of the menus; the dialog entries.
    for (const CommandTable::MenuRow &m : CommandTable::menus) {
        const QString menu = QString::fromLatin1(m.name);
        if (m.action.element)
            rows.append({menu, QString(),
                         QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(m.action.element), QStringLiteral("%1")), true});
        else if (m.action.docType >= 0)
            rows.append({menu, QString(),
                         QStringLiteral("<!DOCTYPE HTML PUBLIC \"%1\">")
                             .arg(QString::fromLatin1(CommandTable::docTypeIds[m.action.docType])),
                         true});
    }
    rows.append({QStringLiteral("Body_Tagu"), QString(), QStringLiteral("<BODY"), false});
    rows.append({QStringLiteral("Midashi_Tagu"), QString(), QStringLiteral("<H"), false});
    rows.append({QStringLiteral("Tagu4"), QString(), QStringLiteral("<HR"), false});
    for (const CommandTable::ButtonRow &b : CommandTable::toolbar2) {
        const QString key = QString::fromLatin1(b.key);
        if (key.isEmpty())
            continue;   // a separator
        if (b.action.element) {
            rows.append({QString(), key,
                         QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(b.action.element), QStringLiteral("%1")),
                         true});
            continue;
        }
        static const QList<std::pair<const char *, QString>> commands = {
            {"html_br", QStringLiteral("<BR>")},
            {"html_p", QStringLiteral("<P>")},
            {"html_coment", QStringLiteral("<!-- %1 -->")},
        };
        // The dialogs: only the start of what they compose is fixed here.
        static const QList<std::pair<const char *, QString>> dialogs = {
            {"html_body", QStringLiteral("<BODY")},
            {"html_midashi", QStringLiteral("<H")},
            {"html_hr", QStringLiteral("<HR")},
            {"html_a", QStringLiteral("<A ")},
            {"html_img", QStringLiteral("<IMG")},
        };
        bool found = false;
        for (const auto &c : commands) {
            if (key == QLatin1String(c.first)) {
                rows.append({QString(), key, c.second, true});
                found = true;
            }
        }
        for (const auto &d : dialogs) {
            if (key == QLatin1String(d.first)) {
                rows.append({QString(), key, d.second, false});
                found = true;
            }
        }
        if (!found) // a command this test does not know yet fails below
            rows.append({QString(), key, QStringLiteral("unknown command"), true});
    }
    for (const Row &r : rows) {
        const QString name = r.menu.isEmpty() ? r.key : r.menu;
        QTest::addRow("%s past 32767", qPrintable(name)) << r.menu << r.key << r.inserted << r.exact << Where::Past32767;
        QTest::addRow("%s past 65536", qPrintable(name)) << r.menu << r.key << r.inserted << r.exact << Where::Past65536;
        QTest::addRow("%s near the end", qPrintable(name)) << r.menu << r.key << r.inserted << r.exact << Where::NearEnd;
    }
}

void TestFarCaret::commandAtFarCaret()
{
    QFETCH(QString, menu);
    QFETCH(QString, key);
    QFETCH(QString, inserted);
    QFETCH(bool, exact);
    QFETCH(Where, where);

    RichTextBox *box = m_form->RichTextBox1;
    const int pos = positionFor(where);
    const int before = box->textLength();
    box->select(pos - 20, 20);
    const QString head = box->SelText();
    box->select(pos + 3, 8);
    const QString tail = box->SelText();
    box->select(pos, 3);
    const QString selection = box->SelText();
    Module1::Set_Pos = -1;

    bool answered = false;
    if (!exact) {
        TestSupport::whenModalShown([&](QWidget *modal) {
            for (QPushButton *b : modal->findChildren<QPushButton *>()) {
                if (b->text() == QLatin1String("OK")) {
                    answered = true;
                    b->click();
                    return;
                }
            }
            modal->hide();   // no OK button: the check below fails
        });
    }
    if (!menu.isEmpty()) {
        QAction *a = m_form->menuAction(menu);
        QVERIFY2(a, qPrintable(menu));
        a->trigger();
    } else {
        TestSupport::Toolbar2(m_form.get())->click(key);
    }
    QCOMPARE(answered, !exact);

    QCOMPARE(Module1::Set_Pos, pos);
    const int insertedLength = box->textLength() - before + selection.size();
    if (exact) {
        const QString expected = inserted.contains(QLatin1String("%1")) ? inserted.arg(selection) : inserted;
        QCOMPARE(insertedLength, expected.size());
        box->select(pos, insertedLength);
        QCOMPARE(box->SelText(), expected);
    } else {
        QVERIFY(insertedLength > inserted.size());
        box->select(pos, inserted.size());
        QCOMPARE(box->SelText(), inserted);
    }
    // Nothing before the caret moved, the selection's rest follows.
    box->select(pos - 20, 20);
    QCOMPARE(box->SelText(), head);
    box->select(pos + insertedLength, 8);
    QCOMPARE(box->SelText(), tail);
    // The caret ends after what was written.
    box->select(pos + insertedLength, 0);
    QCOMPARE(box->SelStart(), pos + insertedLength);
}

void TestFarCaret::findFromFarCaret_data()
{
    QTest::addColumn<int>("fromEnd");   // the caret counted from the end, or 0
    QTest::addColumn<int>("from");
    // Away from where the commands above wrote.
    QTest::newRow("past 32767") << 0 << 40000;
    QTest::newRow("past 65536") << 0 << 70000;
    QTest::newRow("near the end") << 1000 << 0;
}

// Find starts at the caret: the next "ascii" after it, in any letter case.
void TestFarCaret::findFromFarCaret()
{
    QFETCH(int, fromEnd);
    QFETCH(int, from);
    RichTextBox *box = m_form->RichTextBox1;
    const int pos = fromEnd ? box->textLength() - fromEnd : from;
    box->setSelStart(pos);
    box->select(pos, 60);
    const int offset = box->SelText().indexOf(QLatin1String("ASCII"));
    QVERIFY(offset >= 0);
    box->setSelStart(pos);
    m_desk->inputAnswers = {QStringLiteral("ascii")};
    m_form->menuAction(QStringLiteral("Find"))->trigger();
    QVERIFY(m_desk->messages.isEmpty());
    QCOMPARE(box->SelStart(), pos + offset);
    QCOMPARE(box->SelText(), QStringLiteral("ASCII"));
}

QTEST_MAIN(TestFarCaret)
#include "tst_farcaret.moc"
