// Which paragraphs keep their shaped glyphs between paints: the ones painted
// last, within a bound, and never one that is gone.
#include "platform/text/RichTextBox.h"
#include "platform/text/ShownLayouts.h"

#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

// A document of `count` paragraphs of `length` characters each, laid out as
// the editing control lays them out.
std::unique_ptr<QTextDocument> paragraphs(int count, int length)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString(length, QChar(u'あ' + i % 40));
    doc->setPlainText(lines.join(QLatin1Char('\n')));
    return doc;
}

QTextBlock block(const QTextDocument &doc, int n)
{
    return doc.findBlockByNumber(n);
}

// Paints the paragraphs [from, to) as one paint.
void paint(ShownLayouts &shown, const QTextDocument &doc, int from, int to)
{
    shown.beginPaint();
    for (int n = from; n < to; ++n) {
        shown.painted(block(doc, n));
        doc.documentLayout()->blockBoundingRect(block(doc, n));   // lays it out, as the paint does
    }
    shown.trim();
}

bool keeps(const QTextDocument &doc, int n)
{
    return block(doc, n).layout()->cacheEnabled();
}

} // namespace

class TestShownLayouts : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheLastPaintedWithinTheBound();
    void neverDropsWhatThisPaintShows();
    void paragraphsThatGoTakeTheirEntry();
    void foreignUserDataIsLeftAlone();
    void eitherMayBeDestroyedFirst();
    void theControlKeepsWhatIsOnScreen();
};

void TestShownLayouts::keepsTheLastPaintedWithinTheBound()
{
    const auto doc = paragraphs(40, 99);   // 100 characters a paragraph with its break
    ShownLayouts shown(1000);
    for (int n = 0; n < 40; n += 2)
        paint(shown, *doc, n, n + 2);
    QCOMPARE(shown.keptChars(), qsizetype(1000));
    QCOMPARE(shown.keptCount(), 10);
    for (int n = 0; n < 40; ++n) {
        QCOMPARE(keeps(*doc, n), n >= 30);
        // A dropped paragraph lets go of its layout too, to be laid out anew
        // when it is shown again.
        if (n < 30)
            QCOMPARE(block(*doc, n).layout()->lineCount(), 0);
    }
    // Painting an old one again brings it back and drops the oldest kept.
    paint(shown, *doc, 3, 4);
    QVERIFY(keeps(*doc, 3));
    QVERIFY(!keeps(*doc, 30));
    QVERIFY(keeps(*doc, 31));
    QCOMPARE(shown.keptCount(), 10);
}

void TestShownLayouts::neverDropsWhatThisPaintShows()
{
    const auto doc = paragraphs(30, 99);
    ShownLayouts shown(1000);
    paint(shown, *doc, 0, 30);   // a screen larger than the bound
    QCOMPARE(shown.keptCount(), 30);
    paint(shown, *doc, 25, 30);
    QCOMPARE(shown.keptCount(), 10);
    QVERIFY(keeps(*doc, 29) && keeps(*doc, 20) && !keeps(*doc, 19));
}

void TestShownLayouts::paragraphsThatGoTakeTheirEntry()
{
    const auto doc = paragraphs(20, 9);
    ShownLayouts shown(1 << 20);
    paint(shown, *doc, 0, 20);
    QCOMPARE(shown.keptCount(), 20);
    QTextCursor c(doc.get());
    c.setPosition(block(*doc, 5).position());
    c.setPosition(block(*doc, 15).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();   // paragraphs 5-14 joined into 5: ten go
    QCOMPARE(shown.keptCount(), 10);
    doc->undo();
    QCOMPARE(shown.keptCount(), 10);   // the ones that came back were not painted since
    paint(shown, *doc, 0, 20);
    QCOMPARE(shown.keptCount(), 20);
    doc->redo();
    QCOMPARE(shown.keptCount(), 10);
    doc->clear();
    QCOMPARE(shown.keptCount(), 0);
    QCOMPARE(shown.keptChars(), qsizetype(0));
}

void TestShownLayouts::foreignUserDataIsLeftAlone()
{
    struct Other : QTextBlockUserData {};
    const auto doc = paragraphs(2, 9);
    auto *other = new Other;
    block(*doc, 0).setUserData(other);
    ShownLayouts shown;
    paint(shown, *doc, 0, 2);
    QCOMPARE(block(*doc, 0).userData(), other);
    QVERIFY(!keeps(*doc, 0));
    QVERIFY(keeps(*doc, 1));
    // Another control's entries are another control's.
    ShownLayouts second;
    paint(second, *doc, 0, 2);
    QCOMPARE(second.keptCount(), 0);
    QCOMPARE(shown.keptCount(), 1);
}

void TestShownLayouts::eitherMayBeDestroyedFirst()
{
    {
        auto doc = paragraphs(5, 9);
        ShownLayouts shown;
        paint(shown, *doc, 0, 5);
        doc.reset();
        QCOMPARE(shown.keptCount(), 0);
    }
    {
        const auto doc = paragraphs(5, 9);
        {
            ShownLayouts shown;
            paint(shown, *doc, 0, 5);
        }
        doc->setPlainText(QStringLiteral("x\ny"));   // the entries go after their list's owner
        QCOMPARE(doc->blockCount(), 2);
    }
}

void TestShownLayouts::theControlKeepsWhatIsOnScreen()
{
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QStringList lines;
    QList<int> lineStarts;   // in Text
    int at = 0;
    for (int i = 0; i < 5000; ++i) {
        lines << QStringLiteral("<p>行%1の本文です。</p>").arg(i);
        lineStarts << at;
        at += int(lines.last().size()) + 2;
    }
    box.setText(lines.join(QStringLiteral("\r\n")));
    box.viewport()->repaint();
    const QTextDocument &doc = *box.document();
    const auto keepsLine = [&](int line) {
        return keeps(doc, doc.findBlock(box.toDocumentPosition(lineStarts[line])).blockNumber());
    };
    const auto showLine = [&](int line) {
        box.setSelStart(lineStarts[line]);
        box.ensureCursorVisible();
        box.viewport()->repaint();
    };
    QVERIFY(keepsLine(0) && keepsLine(5));
    QVERIFY(!keepsLine(4000));
    showLine(4000);
    QVERIFY(keepsLine(4000));
    // Scrolled far from the start, its glyphs went with the bound.
    for (int line = 0; line < 4000; line += 20)
        showLine(line);
    QVERIFY(!keepsLine(4000));
}

QTEST_MAIN(TestShownLayouts)
#include "tst_shownlayouts.moc"
