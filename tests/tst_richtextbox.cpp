// The editing control: Text kept exactly, positions in Text's terms,
// selection formatting, paragraph alignment in the layout, find.
#include "platform/RichTextBox.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

class TestRichTextBox : public QObject
{
    Q_OBJECT
private slots:
    void textRoundTrip_data();
    void textRoundTrip();
    void positionsCountTextCharacters();
    void selTextRoundTripsAwkwardText();
    void clipboardCarriesPlainTextOnly();
    void mixedFormattingReadsAsNull();
    void formattingAppliesToWhatIsTypedNext();
    void alignmentIsDrawnAndHitTested_data();
    void alignmentIsDrawnAndHitTested();
    void alignmentOfMixedParagraphs();
    void findFromCaretIgnoresCase();
    void editBlockIsOneUndoStep();
    void replacingTheWholeTextCanBeUndone();
};

void TestRichTextBox::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("crlf lines") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("lone lf inside a line") << QStringLiteral("a\nb\r\nc");
    QTest::newRow("lone cr") << QStringLiteral("a\rb");
    QTest::newRow("cr before crlf") << QStringLiteral("a\r\r\nb");
    QTest::newRow("crlf before lone cr") << QStringLiteral("a\r\nb\rc\r\n\u2029d");
    QTest::newRow("bare lf lines") << QStringLiteral("a\nb\nc\n");
    QTest::newRow("lf cr (not a pair)") << QStringLiteral("a\n\rb");
    QTest::newRow("only breaks") << QStringLiteral("\r\n\r\n\r\n");
    QTest::newRow("trailing lone cr") << QStringLiteral("abc\r");
    QTest::newRow("leading lone lf") << QStringLiteral("\nabc");
    QTest::newRow("tab and nbsp") << QStringLiteral("a\tb\u00A0c");
    QTest::newRow("paragraph and line separators") << QStringLiteral("a\u2029b\u2028c");
    QTest::newRow("frame marks") << QStringLiteral("\uFDD0x\uFDD1");
    QTest::newRow("object replacement") << QStringLiteral("x\uFFFCy");
    QTest::newRow("escaped bytes") << QString(QChar(0xDC80)) + QChar(0xDCFF) + QStringLiteral("\r\n") + QChar(0xDC81);
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + QLatin1Char('a');
    QTest::newRow("astral pair") << QStringLiteral("\U0001F600\U00020BB7");
    QTest::newRow("nul and controls") << QString::fromUtf16(u"a\u0000b\u001A\u001C\u007F", 6);
    QTest::newRow("stand-in glyphs themselves") << QStringLiteral("\u240A\u240D\u00B6\uFFFD\n");
    QTest::newRow("japanese") << QStringLiteral("<HTML>\r\n日本語ｶﾀｶﾅ\r\n</HTML>");
}

void TestRichTextBox::textRoundTrip()
{
    QFETCH(QString, text);
    RichTextBox box;
    box.setText(text);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.TextLength(), int(text.size()));
}

void TestRichTextBox::positionsCountTextCharacters()
{
    RichTextBox box;
    const QString text = QStringLiteral("ab\r\ncd\nef\r\n\r\ngh");
    box.setText(text);
    for (int pos = 0; pos <= text.size(); ++pos) {
        const bool insideCrLf = pos > 0 && text[pos - 1] == QLatin1Char('\r') && pos < text.size()
                                && text[pos] == QLatin1Char('\n');
        if (insideCrLf)
            continue;
        box.setSelStart(pos);
        QCOMPARE(box.SelStart(), pos);
        QCOMPARE(box.SelLength(), 0);
    }
    box.select(1, 5);   // "b\r\ncd"
    QCOMPARE(box.SelText(), QStringLiteral("b\r\ncd"));
    QCOMPARE(box.SelStart(), 1);
    QCOMPARE(box.SelLength(), 5);
    QCOMPARE(box.CaretPosition(), 6);
    // Far into a large document.
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("line\r\n");
    box.setText(big);
    box.setSelStart(100003);
    QCOMPARE(box.SelStart(), 100003);
    box.select(100004, 4);
    QCOMPARE(box.SelText(), QStringLiteral("ne\r\n"));
}

void TestRichTextBox::selTextRoundTripsAwkwardText()
{
    RichTextBox box;
    box.setText(QStringLiteral("0123456789"));
    box.select(2, 3);
    const QString awkward = QStringLiteral("x\ny\r\nz\r") + QChar(0xDC85);
    box.setSelText(awkward);
    QCOMPARE(box.Text(), QStringLiteral("01") + awkward + QStringLiteral("56789"));
    QCOMPARE(box.SelStart(), 2 + int(awkward.size()));
    box.select(2, int(awkward.size()));
    QCOMPARE(box.SelText(), awkward);
    box.setSelText(QString());
    QCOMPARE(box.Text(), QStringLiteral("0156789"));
}

void TestRichTextBox::clipboardCarriesPlainTextOnly()
{
    struct Box : RichTextBox {
        using RichTextBox::createMimeDataFromSelection;
    } box;
    box.setText(QStringLiteral("ab\r\ncd"));
    box.selectAll();
    box.setSelBold(true);
    std::unique_ptr<QMimeData> data(box.createMimeDataFromSelection());
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(data->text(), QStringLiteral("ab\r\ncd"));
}

void TestRichTextBox::mixedFormattingReadsAsNull()
{
    RichTextBox box;
    box.setText(QStringLiteral("abcdef\r\nghi"));
    box.select(0, 3);
    box.setSelBold(true);
    box.setSelFontSize(20);
    box.select(0, 3);
    QCOMPARE(box.SelBold(), std::optional<bool>(true));
    QCOMPARE(box.SelFontSize(), std::optional<double>(20));
    box.select(2, 3);   // "c" bold, "de" not
    QCOMPARE(box.SelBold(), std::nullopt);
    QCOMPARE(box.SelFontSize(), std::nullopt);
    QCOMPARE(box.SelItalic(), std::optional<bool>(false));
    box.select(3, 6);   // across the paragraph break, all plain
    QCOMPARE(box.SelBold(), std::optional<bool>(false));
    box.setSelStart(1);   // caret inside bold text
    QCOMPARE(box.SelBold(), std::optional<bool>(true));
    box.setSelStart(5);
    QCOMPARE(box.SelBold(), std::optional<bool>(false));
    // A format no longer used anywhere does not make the text mixed.
    box.select(0, 3);
    box.setSelBold(false);
    box.select(0, 11);
    QCOMPARE(box.SelBold(), std::optional<bool>(false));
    QCOMPARE(box.SelFontSize(), std::nullopt);
    box.setSelFontName(QStringLiteral("Serif"));
    QCOMPARE(box.SelFontName(), std::optional<QString>(QStringLiteral("Serif")));
    QCOMPARE(box.Text(), QStringLiteral("abcdef\r\nghi"));
}

void TestRichTextBox::formattingAppliesToWhatIsTypedNext()
{
    RichTextBox box;
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    box.setSelUnderline(true);
    QTest::keyClicks(&box, QStringLiteral("x"));
    QCOMPARE(box.Text(), QStringLiteral("axb"));
    box.select(1, 1);
    QCOMPARE(box.SelUnderline(), std::optional<bool>(true));
    box.select(0, 1);
    QCOMPARE(box.SelUnderline(), std::optional<bool>(false));
}

void TestRichTextBox::alignmentIsDrawnAndHitTested_data()
{
    QTest::addColumn<int>("alignment");
    QTest::newRow("centre") << int(RichTextBox::AlignCenter);
    QTest::newRow("right") << int(RichTextBox::AlignRight);
}

void TestRichTextBox::alignmentIsDrawnAndHitTested()
{
    QFETCH(int, alignment);
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    box.setText(QStringLiteral("short\r\nleft line"));
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setSelStart(2);
    box.setSelAlignment(alignment);
    QCOMPARE(box.SelAlignment(), std::optional<int>(alignment));
    QApplication::processEvents();
    box.setSelStart(0);
    const QRect atStart = box.cursorRect();
    box.setSelStart(7);   // start of the left-aligned second paragraph
    const QRect secondLine = box.cursorRect();
    const int viewWidth = box.viewport()->width();
    // The aligned paragraph starts well right of the left one.
    if (alignment == RichTextBox::AlignCenter)
        QVERIFY2(atStart.x() > viewWidth / 4 && atStart.x() < viewWidth / 2, qPrintable(QString::number(atStart.x())));
    else
        QVERIFY2(atStart.x() > viewWidth / 2, qPrintable(QString::number(atStart.x())));
    QVERIFY(secondLine.x() < 10);
    // Clicking where the caret is drawn puts the caret there.
    const QTextCursor hit = box.cursorForPosition(atStart.center() + QPoint(1, 0));
    QCOMPARE(box.toTextPosition(hit.position()), 0);
    // Still so after an edit in the paragraph.
    box.setSelStart(5);
    box.setSelText(QStringLiteral("er"));
    QApplication::processEvents();
    box.setSelStart(0);
    const QRect afterEdit = box.cursorRect();
    QVERIFY(afterEdit.x() <= atStart.x());
    QVERIFY(afterEdit.x() > 10);
    QCOMPARE(box.Text(), QStringLiteral("shorter\r\nleft line"));
}

void TestRichTextBox::alignmentOfMixedParagraphs()
{
    RichTextBox box;
    box.setText(QStringLiteral("a\r\nb\r\nc"));
    box.select(0, 4);   // "a\r\nb"
    box.setSelAlignment(RichTextBox::AlignRight);
    box.select(0, 7);
    QCOMPARE(box.SelAlignment(), std::nullopt);
    box.setSelStart(3);
    QCOMPARE(box.SelAlignment(), std::optional<int>(RichTextBox::AlignRight));
    box.setSelStart(6);
    QCOMPARE(box.SelAlignment(), std::optional<int>(RichTextBox::AlignLeft));
}

void TestRichTextBox::findFromCaretIgnoresCase()
{
    RichTextBox box;
    box.setText(QStringLiteral("Abc\r\nxABC\r\nabc"));
    QCOMPARE(box.Find(QStringLiteral("abc"), 1000), 0);
    QCOMPARE(box.SelLength(), 3);
    QCOMPARE(box.Find(QStringLiteral("abc"), 1000), 6);   // the caret stands after the first match
    QCOMPARE(box.SelText(), QStringLiteral("ABC"));
    QCOMPARE(box.Find(QStringLiteral("abc"), 12), -1);    // the last one ends past the end position
    QCOMPARE(box.SelStart(), 6);                           // nothing changed
    QCOMPARE(box.Find(QStringLiteral("abc"), 1000), 11);
    QCOMPARE(box.Find(QStringLiteral("abc"), 1000), -1);
    QCOMPARE(box.Find(QStringLiteral("c\r\nx"), 1000), -1);  // from the caret at the end
    box.setSelStart(0);
    QCOMPARE(box.Find(QStringLiteral("c\r\nx"), 1000), 2);
}

void TestRichTextBox::editBlockIsOneUndoStep()
{
    RichTextBox box;
    box.setText(QStringLiteral("abc"));
    {
        RichTextBox::EditBlock block(&box);
        box.select(0, 1);
        box.setSelText(QString());
        box.setSelStart(2);
        box.setSelText(QStringLiteral("<B></B>"));
    }
    QCOMPARE(box.Text(), QStringLiteral("bc<B></B>"));
    box.undo();
    QCOMPARE(box.Text(), QStringLiteral("abc"));
}

void TestRichTextBox::replacingTheWholeTextCanBeUndone()
{
    RichTextBox box;
    const QString before = QStringLiteral("a\nb\r\nc") + QChar(0xDC90);
    const QString after = QStringLiteral("x\r\ny\rz");
    box.setText(before);
    box.replaceText(after);
    QCOMPARE(box.Text(), after);
    QCOMPARE(box.SelStart(), 0);
    box.undo();
    QCOMPARE(box.Text(), before);
    box.redo();
    QCOMPARE(box.Text(), after);
}

QTEST_MAIN(TestRichTextBox)
#include "tst_richtextbox.moc"
