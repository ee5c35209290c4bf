// The editing control: Text kept exactly, positions in Text's terms,
// selection formatting, paragraph alignment in the layout, find.
#include "platform/desktop/Clipboard.h"
#include "platform/text/RichTextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <optional>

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
    void findAcrossSoftBreaks();
    void keysAtSoftBreaks_data();
    void keysAtSoftBreaks();
    void keysInJoinedLines_data();
    void keysInJoinedLines();
    void joinedLinesActAsParagraphs_data();
    void joinedLinesActAsParagraphs();
    void joinedLinesAreAlignedOneByOne();
    void typedSeparatorsAreText();
    void tripleClickSelectsAJoinedLine();
    void joiningParagraphsPartsTheirLines_data();
    void joiningParagraphsPartsTheirLines();
    void longRunsAreCutAndJoinedAgain();
    void editsAtSoftBreaksUndo();
    void typingThatCutsIsUndoneWithTheTyping();
    void redoLeavesTheCaretAfterWhatItBringsBack_data();
    void redoLeavesTheCaretAfterWhatItBringsBack();
    void positionsFollowEditsUndoAndRedo();
    void copiesAreTheProgramsOwn_data();
    void copiesAreTheProgramsOwn();
    void foreignTextEndsLinesInCrLf_data();
    void foreignTextEndsLinesInCrLf();
    void contextMenuTakesOutAsEditsDo_data();
    void contextMenuTakesOutAsEditsDo();
    void editBlockIsOneUndoStep();
    void stepEndsWithTheCaretInView();
    void downAfterAStepStartsWhereTheCaretIs();
    void selTextInsideAnEditBlock_data();
    void selTextInsideAnEditBlock();
    void replacingTheWholeTextCanBeUndone();
    void settingTextLeavesTheScrollBarAsNeeded_data();
    void settingTextLeavesTheScrollBarAsNeeded();
    void shapedOnceTextNeedsIt_data();
    void shapedOnceTextNeedsIt();
    void editsRepaintAllThatChanged_data();
    void editsRepaintAllThatChanged();
    void longLineRowsAsOneParagraph_data();
    void longLineRowsAsOneParagraph();
    void sharedRowsPaintAsOneParagraph();
    void pageKeysOverSharedRows();

private:
    void checkKeys(RichTextBox &box);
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
    QTest::newRow("lf at start and end") << QStringLiteral("\na\r\nb\n");
    QTest::newRow("doubled lf") << QStringLiteral("a\n\nb");
    QTest::newRow("lf next to crlf") << QStringLiteral("a\n\r\nb\r\n\nc");
    QTest::newRow("lf before lone cr") << QStringLiteral("a\n\rb\n\r");
    QTest::newRow("lf only") << QStringLiteral("\n\n\n");
    const QString run(3000, QLatin1Char('x'));
    QTest::newRow("run longer than the cut bound") << run;
    QTest::newRow("long runs between lfs") << run + QLatin1Char('\n') + run + QStringLiteral("\n\n") + run;
    QTest::newRow("long runs between crlfs") << run + QStringLiteral("\r\n") + run;
    const int bound = int(DocumentText::CutBound);
    // One unit less than a piece and a pair: a cut at the piece length would split it.
    QTest::newRow("cut at a surrogate pair")
        << QString(int(DocumentText::CutPiece) - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600") + run;
    QTest::newRow("cut at a crlf") << QString(bound, QLatin1Char('x')) + QStringLiteral("\r\n") + run;
    QTest::newRow("cut at a lone cr") << QString(bound, QLatin1Char('x')) + QStringLiteral("\r") + run;
    QTest::newRow("stand-ins in a long run")
        << QString(1000, QLatin1Char('x')) + QStringLiteral("\r\u2029\u2028\uFDD0") + run + QChar(0xDC80);
}

void TestRichTextBox::textRoundTrip()
{
    QFETCH(QString, text);
    RichTextBox box;
    box.setText(text);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.textLength(), int(text.size()));
    // Every position there is (none inside a CR LF) maps to itself, and
    // every line's text comes back as a selection.
    for (int pos = 0; pos <= text.size(); pos += pos < 10 || text.size() - pos < 10 ? 1 : 97) {
        if (pos > 0 && pos < text.size() && text[pos - 1] == u'\r' && text[pos] == u'\n')
            continue;
        QCOMPARE(box.toTextPosition(box.toDocumentPosition(pos)), pos);
        box.select(pos, 1040);
        QCOMPARE(box.SelStart(), pos);
        const int end = qMin(int(text.size()), pos + 1040);
        const bool endInsideCrLf = end < text.size() && text[end - 1] == u'\r' && text[end] == u'\n';
        QCOMPARE(box.SelText(), text.mid(pos, end - pos - (endInsideCrLf ? 1 : 0)));
    }
    // Set through the selection too.
    box.setText(QString());
    box.setSelText(text);
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.SelStart(), int(text.size()));
}

void TestRichTextBox::positionsCountTextCharacters()
{
    RichTextBox box;
    const QString text = QStringLiteral("ab\r\ncd\nef\r\n\r\ngh");
    box.setText(text);
    for (int pos = 0; pos <= text.size(); ++pos) {
        const bool insideCrLf = pos > 0 && text[pos - 1] == QLatin1Char('\r') && pos < text.size()
                                && text[pos] == QLatin1Char('\n');
        // Inside a CR LF is the end of its line.
        box.setSelStart(pos);
        QCOMPARE(box.SelStart(), insideCrLf ? pos - 1 : pos);
        QCOMPARE(box.SelLength(), 0);
    }
    box.select(1, 5);   // "b\r\ncd"
    QCOMPARE(box.SelText(), QStringLiteral("b\r\ncd"));
    QCOMPARE(box.SelStart(), 1);
    QCOMPARE(box.SelLength(), 5);
    QCOMPARE(box.caretPosition(), 6);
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

void TestRichTextBox::findAcrossSoftBreaks()
{
    RichTextBox box;
    const QString text = QString(1000, QLatin1Char('x')) + QStringLiteral(" NEEDLE ") + QString(1000, QLatin1Char('y'));
    box.setText(text);
    QVERIFY(box.document()->blockCount() > 1);
    QCOMPARE(box.Find(QStringLiteral("x needle y"), text.size()), 999);
    QCOMPARE(box.SelText(), QStringLiteral("x NEEDLE y"));
    QCOMPARE(box.Find(QStringLiteral("x needle y"), text.size()), -1);
}

namespace {
// Length of each half of cutLine.
constexpr int Half = int(DocumentText::CutPiece) - 24;
// A line of Text cut by one soft break at Half + 1, just after the space.
QString cutLine()
{
    return QString(Half, QLatin1Char('x')) + QLatin1Char(' ') + QString(Half, QLatin1Char('y'));
}
QString xs(int n) { return QString(n, QLatin1Char('x')); }
QString ys(int n) { return QString(n, QLatin1Char('y')); }
// Lines "prefix00", "prefix01" and on, ended by CR LF but for the last.
QString numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return lines.join(QStringLiteral("\r\n"));
}
} // namespace

void TestRichTextBox::keysAtSoftBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");
    const QString line = cutLine();
    QTest::newRow("backspace after the break") << line << Half + 1 << QKeySequence(Qt::Key_Backspace)
                                               << xs(Half) + ys(Half) << Half;
    QTest::newRow("delete after the break") << line << Half + 1 << QKeySequence(Qt::Key_Delete)
                                            << xs(Half) + QLatin1Char(' ') + ys(Half - 1) << Half + 1;
    // Right from Half stands at the end of the first piece; the next Right
    // must not stop at the start of the second, the same place in Text.
    QTest::newRow("right, right across the break") << line << Half << QKeySequence(Qt::Key_Right, Qt::Key_Right)
                                                   << line << Half + 2;
    QTest::newRow("left, left across the break") << line << Half + 2 << QKeySequence(Qt::Key_Left, Qt::Key_Left)
                                                 << line << Half;
    QTest::newRow("right then delete before the break")
        << line << Half << QKeySequence(Qt::Key_Right, Qt::Key_Delete) << xs(Half) + QLatin1Char(' ') + ys(Half - 1)
        << Half + 1;
    QTest::newRow("right then backspace before the break")
        << line << Half << QKeySequence(Qt::Key_Right, Qt::Key_Backspace) << xs(Half) + ys(Half) << Half;
    QTest::newRow("delete the space before the break") << line << Half << QKeySequence(Qt::Key_Delete)
                                                       << xs(Half) + ys(Half) << Half;
    QTest::newRow("shift+right across the break selects one character")
        << line << Half << QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Right), QKeyCombination(Qt::ShiftModifier, Qt::Key_Right), QKeyCombination(Qt::Key_Delete))
        << xs(Half) + ys(Half - 1) << Half;
    QTest::newRow("word back over the break") << line << Half + 1 << QKeySequence(Qt::CTRL | Qt::Key_Backspace)
                                              << ys(Half) << 0;
    QTest::newRow("typing at the break") << line << Half + 1 << QKeySequence(Qt::Key_Z) << xs(Half) + QStringLiteral(" z")
                                                                                          + ys(Half)
                                         << Half + 2;
    QTest::newRow("enter at the break") << line << Half + 1 << QKeySequence(Qt::Key_Return)
                                        << xs(Half) + QStringLiteral(" \r\n") + ys(Half) << Half + 3;
    QTest::newRow("shift+enter writes crlf") << QStringLiteral("ab") << 1 << QKeySequence(Qt::SHIFT | Qt::Key_Return)
                                             << QStringLiteral("a\r\nb") << 3;
    QTest::newRow("enter in a bare-lf line") << QStringLiteral("a\nb") << 1 << QKeySequence(Qt::Key_Enter)
                                             << QStringLiteral("a\r\n\nb") << 3;
    QTest::newRow("backspace after a bare lf") << QStringLiteral("a\nb") << 2 << QKeySequence(Qt::Key_Backspace)
                                               << QStringLiteral("ab") << 1;
    QTest::newRow("delete a bare lf") << QStringLiteral("a\n\nb") << 1 << QKeySequence(Qt::Key_Delete)
                                      << QStringLiteral("a\nb") << 1;
    QTest::newRow("typed over a selection from a line's start over a bare lf")
        << QStringLiteral("a\r\nbc\nd") << 3 << QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Down),
                                                               QKeyCombination(Qt::Key_Z))
        << QStringLiteral("a\r\nzd") << 4;
    // An empty line after a bare LF: joining it to the next keeps the LF.
    QTest::newRow("delete an empty line's crlf after a bare lf")
        << QStringLiteral("a\n\r\nb") << 2 << QKeySequence(Qt::Key_Delete) << QStringLiteral("a\nb") << 2;
    QTest::newRow("backspace over the crlf of an empty line after a bare lf")
        << QStringLiteral("a\n\r\nb") << 4 << QKeySequence(Qt::Key_Backspace) << QStringLiteral("a\nb") << 2;
    QTest::newRow("backspace over a bare lf ending an empty line after a crlf")
        << QStringLiteral("a\r\n\nb") << 4 << QKeySequence(Qt::Key_Backspace) << QStringLiteral("a\r\nb") << 3;
    QTest::newRow("word back over a bare lf ending an empty line after a crlf")
        << QStringLiteral("a\r\n\nb") << 4 << QKeySequence(Qt::CTRL | Qt::Key_Backspace) << QStringLiteral("a\r\nb") << 3;
    QTest::newRow("right over a bare lf") << QStringLiteral("a\nb") << 1 << QKeySequence(Qt::Key_Right)
                                          << QStringLiteral("a\nb") << 2;
    // The first piece holds one unit less than a piece can: the pair starts the second.
    const int before = int(DocumentText::CutPiece) - 1;
    const QString pair = xs(before) + QStringLiteral("\U0001F600") + ys(Half);
    QTest::newRow("backspace a pair that starts a piece") << pair << before + 2 << QKeySequence(Qt::Key_Backspace)
                                                          << xs(before) + ys(Half) << before;
    QTest::newRow("backspace before a pair that starts a piece")
        << pair << before << QKeySequence(Qt::Key_Backspace) << xs(before - 1) + QStringLiteral("\U0001F600") + ys(Half)
        << before - 1;
}

// The keys of a row of (text, caret, keys, expected, expectedCaret), typed
// into the box shown.
void TestRichTextBox::checkKeys(RichTextBox &box)
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);
    box.resize(400, 300);
    box.show();
    box.setText(text);
    box.setSelStart(caret);
    QTest::keySequence(&box, keys);
    QCOMPARE(box.Text(), expected);
    QCOMPARE(box.caretPosition(), expectedCaret);
    QCOMPARE(box.SelStart(), expectedCaret);
    QCOMPARE(box.textLength(), int(expected.size()));
}

void TestRichTextBox::keysAtSoftBreaks()
{
    RichTextBox box;
    checkKeys(box);
}

void TestRichTextBox::keysInJoinedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");
    // Short lines read in share a paragraph; each acts as a line of its own.
    const QString crlf = QStringLiteral("ab\r\ncd\r\nef");
    const QString lf = QStringLiteral("ab\ncd\nef");
    QTest::newRow("right over a line end") << crlf << 2 << QKeySequence(Qt::Key_Right) << crlf << 4;
    QTest::newRow("left over a line end") << crlf << 4 << QKeySequence(Qt::Key_Left) << crlf << 2;
    QTest::newRow("end, then right") << crlf << 0 << QKeySequence(Qt::Key_End, Qt::Key_Right) << crlf << 4;
    QTest::newRow("home") << crlf << 5 << QKeySequence(Qt::Key_Home) << crlf << 4;
    QTest::newRow("down keeps the column") << crlf << 1 << QKeySequence(Qt::Key_Down, Qt::Key_Down) << crlf << 9;
    QTest::newRow("backspace at a line's start") << crlf << 4 << QKeySequence(Qt::Key_Backspace)
                                                 << QStringLiteral("abcd\r\nef") << 2;
    QTest::newRow("delete at a line's end") << crlf << 6 << QKeySequence(Qt::Key_Delete)
                                            << QStringLiteral("ab\r\ncdef") << 6;
    QTest::newRow("typing") << crlf << 5 << QKeySequence(Qt::Key_Z) << QStringLiteral("ab\r\nczd\r\nef") << 6;
    QTest::newRow("enter") << crlf << 5 << QKeySequence(Qt::Key_Return) << QStringLiteral("ab\r\nc\r\nd\r\nef") << 7;
    QTest::newRow("typed over lines") << crlf << 1
                                      << QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Down),
                                                      QKeyCombination(Qt::ShiftModifier, Qt::Key_Down),
                                                      QKeyCombination(Qt::Key_Z))
                                      << QStringLiteral("azf") << 2;
    QTest::newRow("word back over a line end") << crlf << 4 << QKeySequence(Qt::CTRL | Qt::Key_Backspace)
                                               << QStringLiteral("abcd\r\nef") << 2;
    QTest::newRow("bare lf: backspace at a line's start") << lf << 3 << QKeySequence(Qt::Key_Backspace)
                                                          << QStringLiteral("abcd\nef") << 2;
    QTest::newRow("bare lf: enter writes crlf") << lf << 4 << QKeySequence(Qt::Key_Return)
                                                << QStringLiteral("ab\nc\r\nd\nef") << 6;
    QTest::newRow("bare lf: down") << lf << 1 << QKeySequence(Qt::Key_Down) << lf << 4;
}

void TestRichTextBox::keysInJoinedLines()
{
    RichTextBox box;
    checkKeys(box);
    if (QTest::currentTestFailed())
        return;
    // The key is one step to undo, lines parted and all.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    box.undo();
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.textLength(), int(text.size()));
    QVERIFY(!box.document()->isUndoAvailable());
    box.redo();
    QCOMPARE(box.Text(), expected);
}

void TestRichTextBox::joinedLinesActAsParagraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected");   // characters selected from each place on
    const QString crlf = QStringLiteral("ab cd\r\nef gh\r\n\r\nij");
    QTest::newRow("crlf") << crlf << 0;
    QTest::newRow("bare lf") << QStringLiteral("ab cd\nef gh\n\nij") << 0;
    QTest::newRow("crlf, selections") << crlf << 4;
    // Two paragraphs of joined lines, then lines of their own: after a bare
    // LF, and one of right-to-left text.
    const QString two = QStringLiteral("ab cd\r\n").repeated(DocumentText::JoinLines + 1)
                        + QStringLiteral("ef\ngh\r\n\u05D0\u05D1\r\nij");
    QTest::newRow("paragraphs, selections") << two << 7;
    QTest::newRow("paragraphs") << two << 0;
}

// Every key at every place does in joined lines what it does where each
// line has a paragraph of its own, and undoes the same.
void TestRichTextBox::joinedLinesActAsParagraphs()
{
    QFETCH(QString, text);
    QFETCH(int, selected);
    const QList<QKeySequence> keys = {
        QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_Right),
        QKeySequence(Qt::CTRL | Qt::Key_Left), QKeySequence(Qt::Key_Home), QKeySequence(Qt::Key_End),
        QKeySequence(Qt::Key_Up), QKeySequence(Qt::Key_Down), QKeySequence(Qt::SHIFT | Qt::Key_End),
        QKeySequence(Qt::SHIFT | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right),
        QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
        QKeySequence(Qt::CTRL | Qt::Key_Delete), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Z)};
    RichTextBox joined;
    RichTextBox apart;
    for (RichTextBox *box : {&joined, &apart}) {
        box->resize(400, 300);
        box->show();
    }
    const auto same = [&](const char *when, int pos, const QKeySequence &key) {
        const QByteArray where = QByteArray(when) + " " + QByteArray::number(pos) + " " + key.toString().toLatin1();
        QVERIFY2(joined.Text() == apart.Text(), where.constData());
        QVERIFY2(joined.SelStart() == apart.SelStart() && joined.SelLength() == apart.SelLength(), where.constData());
    };
    for (int pos = 0; pos <= text.size(); ++pos) {
        if (pos > 0 && pos < text.size() && text[pos - 1] == u'\r' && text[pos] == u'\n')
            continue;
        for (const QKeySequence &key : keys) {
            joined.setText(text);
            apart.setText(QString());
            apart.setSelText(text);   // a paragraph a line
            apart.document()->clearUndoRedoStacks();
            QVERIFY(joined.document()->blockCount() < apart.document()->blockCount());
            for (RichTextBox *box : {&joined, &apart}) {
                box->select(pos, qMin(selected, int(text.size()) - pos));
                QTest::keySequence(box, key);
            }
            same("after", pos, key);
            joined.undo();
            apart.undo();
            QCOMPARE(joined.Text(), apart.Text());
            QCOMPARE(joined.Text(), text);
        }
    }
}

// A key whose text the document would take for a break, from a keyboard
// layout or a tool that types, goes in as the characters it carries.
void TestRichTextBox::typedSeparatorsAreText()
{
    for (const char16_t c : {char16_t(0x2028), char16_t(0x2029), char16_t(u'\n')}) {
        RichTextBox box;
        box.setText(QStringLiteral("ab\r\ncd"));
        box.setSelStart(1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(&box, &press);
        const QString expected = QStringLiteral("a") + QChar(c) + QStringLiteral("b\r\ncd");
        QCOMPARE(box.Text(), expected);
        QCOMPARE(box.textLength(), int(expected.size()));
        QCOMPARE(box.SelStart(), 2);
    }
}

void TestRichTextBox::tripleClickSelectsAJoinedLine()
{
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(QStringLiteral("ab cd\r\nef gh\r\nij"));
    QCOMPARE(box.document()->blockCount(), 1);
    const struct {
        int at;
        QString line;
    } cases[] = {{8, QStringLiteral("ef gh\r\n")}, {1, QStringLiteral("ab cd\r\n")}, {15, QStringLiteral("ij")}};
    for (const auto &c : cases) {
        box.setSelStart(c.at);
        const QPoint p = box.cursorRect().center();
        QTest::mouseDClick(box.viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mousePress(box.viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(box.viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QCOMPARE(box.SelText(), c.line);
    }
}

void TestRichTextBox::joinedLinesAreAlignedOneByOne()
{
    RichTextBox box;
    const QString text = QStringLiteral("ab\r\ncd\r\nef");
    box.setText(text);
    QCOMPARE(box.document()->blockCount(), 1);
    box.setSelStart(5);
    box.setSelAlignment(RichTextBox::AlignCenter);
    QCOMPARE(box.Text(), text);
    const auto alignmentAt = [&box](int pos) {
        box.setSelStart(pos);
        return box.SelAlignment();
    };
    QCOMPARE(alignmentAt(1), std::optional<int>(RichTextBox::AlignLeft));
    QCOMPARE(alignmentAt(5), std::optional<int>(RichTextBox::AlignCenter));
    QCOMPARE(alignmentAt(9), std::optional<int>(RichTextBox::AlignLeft));
    box.undo();
    QCOMPARE(box.Text(), text);
    QCOMPARE(alignmentAt(5), std::optional<int>(RichTextBox::AlignLeft));
}

void TestRichTextBox::joiningParagraphsPartsTheirLines_data()
{
    QTest::addColumn<int>("lines");   // selected, from the start of a paragraph's first line back
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("backspace at a paragraph's start") << 0 << QKeySequence(Qt::Key_Backspace);
    QTest::newRow("delete at a paragraph's end") << 0 << QKeySequence(Qt::Key_Left, Qt::Key_Delete);
    QTest::newRow("typed over a selection across paragraphs") << 3 << QKeySequence(Qt::Key_Z);
}

// Taking out the breaks between paragraphs of joined lines, again and
// again, never gathers more joined lines in one paragraph than reading puts
// there.
void TestRichTextBox::joiningParagraphsPartsTheirLines()
{
    QFETCH(int, lines);
    QFETCH(QKeySequence, keys);
    const QString text = numberedLines(QStringLiteral("l"), 4 * DocumentText::JoinLines);
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.setText(text);
    QCOMPARE(box.document()->blockCount(), 4);
    QString model = text;
    for (int round = 1; round <= 3; ++round) {
        // The start of the line that began paragraph `round`, and of the line
        // `lines` before it: every line is "lNN".
        const int at = int(model.indexOf(QStringLiteral("l%1").arg(round * DocumentText::JoinLines, 2, 10, QLatin1Char('0'))));
        const int from = at - 5 * lines;
        box.select(from, at - from);
        QTest::keySequence(&box, keys);
        if (lines > 0)
            model.replace(from, at - from, QStringLiteral("z"));
        else
            model.remove(at - 2, 2);   // the CR LF before the line
        QCOMPARE(box.Text(), model);
        for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.text().count(QChar(DocumentText::JoinedBreak)) < DocumentText::JoinLines);
    }
    while (box.document()->isUndoAvailable())
        box.undo();
    QCOMPARE(box.Text(), text);
}

void TestRichTextBox::longRunsAreCutAndJoinedAgain()
{
    RichTextBox box;
    auto longestParagraph = [&box] {
        int longest = 0;
        for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
            longest = qMax(longest, b.length() - 1);
        return longest;
    };
    box.setText(xs(5000) + QStringLiteral("\n") + ys(3000));
    QVERIFY(box.document()->blockCount() >= 8);
    QVERIFY(longestParagraph() <= DocumentText::CutBound);
    // Typed into one piece until it is too long: cut again.
    box.setSelStart(2);
    QTest::keyClicks(&box, QString(1100, QLatin1Char('a')));
    QVERIFY(longestParagraph() <= DocumentText::CutBound);
    // Pasted in: the same.
    box.setSelStart(5000);
    box.setSelText(QString(4000, QLatin1Char('b')));
    QVERIFY(longestParagraph() <= DocumentText::CutBound);
    const QString expected = QStringLiteral("xx") + QString(1100, QLatin1Char('a')) + xs(3898)
                             + QString(4000, QLatin1Char('b')) + xs(1100) + QStringLiteral("\n") + ys(3000);
    QCOMPARE(box.Text(), expected);
    // Most of the line deleted: what is left needs no cut and has none.
    box.select(10, int(expected.size()) - 3010 - 10);
    box.setSelText(QString());
    QCOMPARE(box.Text(), expected.left(10) + expected.right(3010));
    // The first line whole, and the pieces of y.
    QCOMPARE(box.document()->blockCount(), 2 + int(DocumentText::cutPoints(ys(3000)).size()));
    // Each piece a cut leaves has room: what is typed into it next cuts nothing.
    const int pieces = box.document()->blockCount();
    box.setSelStart(box.textLength() - 1500);
    QTest::keyClicks(&box, QString(int(DocumentText::CutBound - DocumentText::CutPiece), QLatin1Char('c')));
    QCOMPARE(box.document()->blockCount(), pieces);
}

void TestRichTextBox::editsAtSoftBreaksUndo()
{
    RichTextBox box;
    box.show();
    const QString line = cutLine();
    box.setText(line);
    box.setSelStart(Half + 1);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, QStringLiteral("ab"));
    box.setSelStart(500);
    box.setSelText(QString(1500, QLatin1Char('c')));   // cuts again
    const QString edited = box.Text();
    box.undo();
    QCOMPARE(box.Text(), xs(Half) + QStringLiteral("ab") + ys(Half));
    box.undo();
    QCOMPARE(box.Text(), xs(Half) + ys(Half));
    box.undo();
    QCOMPARE(box.Text(), line);
    box.redo();
    box.redo();
    box.redo();
    QCOMPARE(box.Text(), edited);
}

void TestRichTextBox::typingThatCutsIsUndoneWithTheTyping()
{
    RichTextBox box;
    box.show();
    // A line of exactly the cut bound: the first key typed needs a cut.
    box.setText(xs(int(DocumentText::CutBound)));
    QCOMPARE(box.document()->blockCount(), 1);
    box.setSelStart(10);
    QTest::keyClicks(&box, QStringLiteral("abc"));
    QVERIFY(box.document()->blockCount() > 1);
    QCOMPARE(box.Text(), xs(10) + QStringLiteral("abc") + xs(int(DocumentText::CutBound) - 10));
    // The cut and all of the typing are one step, as typing is.
    box.undo();
    QCOMPARE(box.Text(), xs(int(DocumentText::CutBound)));
    QCOMPARE(box.document()->blockCount(), 1);
    box.redo();
    QCOMPARE(box.Text(), xs(10) + QStringLiteral("abc") + xs(int(DocumentText::CutBound) - 10));
}

void TestRichTextBox::redoLeavesTheCaretAfterWhatItBringsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("inserted");
    const QString pilcrow(QChar(0x2029));   // held by a stand-in
    QTest::newRow("a stand-in alone") << QString() << 0 << pilcrow;
    QTest::newRow("a stand-in after a bare lf, at the end") << QString() << 0 << QStringLiteral("\0\n") + pilcrow;
    QTest::newRow("a lone cr ending a cut line") << xs(700) << 700 << QStringLiteral("\n\r");
    QTest::newRow("a stand-in in the middle") << QStringLiteral("abc") << 1 << pilcrow;
}

void TestRichTextBox::redoLeavesTheCaretAfterWhatItBringsBack()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(QString, inserted);
    // The document would be handed a position past its end.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("out of range")));
    RichTextBox box;
    box.setText(text);
    box.setSelStart(at);
    box.setSelText(inserted);
    const QString edited = box.Text();
    QCOMPARE(edited, QString(text).insert(at, inserted));
    box.undo();
    QCOMPARE(box.Text(), text);
    box.redo();
    QCOMPARE(box.Text(), edited);
    QCOMPARE(box.caretPosition(), at + int(inserted.size()));
}

void TestRichTextBox::positionsFollowEditsUndoAndRedo()
{
    // Bare-LF lines, more of them than the offsets hold in one chunk, and a
    // long run cut by soft breaks: each edit adds, takes out or changes the
    // kind of breaks somewhere, and undo and redo take them back again.
    RichTextBox box;
    box.show();
    QString lines;
    for (int i = 0; i < 3000; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    const QString original = lines + xs(2000) + QStringLiteral("\r\nend");
    box.setText(original);
    QStringList states{original};
    auto key = [&box](int at, Qt::Key k) {
        box.setSelStart(at);
        QTest::keyClick(&box, k);
    };
    auto paste = [&box](int at, int length, const QString &text) {
        box.select(at, length);
        box.setSelText(text);
    };
    const int mid = int(original.indexOf(QStringLiteral("line 1500")));
    key(mid + 4, Qt::Key_Return);   // a CR LF into an LF line
    states << box.Text();
    key(int(states.last().indexOf(QStringLiteral("line 2500"))), Qt::Key_Backspace);   // an LF taken out
    states << box.Text();
    paste(10, 30, QStringLiteral("a\r\nb\nc\n"));   // LFs across the first lines, CR LF in
    states << box.Text();
    paste(int(states.last().indexOf(QStringLiteral("line 2999"))), 0, xs(1500));   // a run to cut
    states << box.Text();
    key(int(states.last().size()) - 5, Qt::Key_Delete);   // the CR LF before the end
    states << box.Text();
    // Every line start found both ways, and the text from it.
    auto check = [&box](const QString &expected) {
        QCOMPARE(box.Text(), expected);
        QCOMPARE(box.textLength(), int(expected.size()));
        for (qsizetype from = 0; from < expected.size(); from = expected.indexOf(QLatin1Char('\n'), from + 1)) {
            if (from < 0)
                break;
            const int at = int(from) + 1;
            if (at >= expected.size())
                break;
            box.select(at, 6);
            if (box.SelText() != expected.mid(at, 6) || box.toTextPosition(box.toDocumentPosition(at)) != at)
                QFAIL(qPrintable(QStringLiteral("the line at %1").arg(at)));
        }
    };
    check(states.last());
    for (qsizetype i = states.size() - 1; i > 0; --i) {
        box.undo();
        check(states[i - 1]);
    }
    for (qsizetype i = 1; i < states.size(); ++i) {
        box.redo();
        check(states[i]);
    }
}

void TestRichTextBox::copiesAreTheProgramsOwn_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("ctrl+insert") << 0;
    QTest::newRow("copy of the context menu") << 1;
    QTest::newRow("shift+delete") << 2;
}

void TestRichTextBox::copiesAreTheProgramsOwn()
{
    QFETCH(int, way);
    QGuiApplication::clipboard()->clear();
    RichTextBox box;
    box.show();
    const QString text = QStringLiteral("a\nb\r\nc");
    box.setText(text);
    box.select(0, int(text.size()));
    if (way == 0)
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ControlModifier);
    else if (way == 1)
        box.copy();   // what the context menu's Copy runs
    else
        QTest::keyClick(&box, Qt::Key_Delete, Qt::ShiftModifier);
    // Pasted back as the program's own: the bare LF stays one.
    QCOMPARE(Clipboard::GetText(), text);
    box.setSelStart(box.textLength());
    box.paste();
    QCOMPARE(box.Text(), way == 2 ? text : text + text);
}

// Text from another program ends its lines as Windows text does: every
// bare LF becomes CR LF, whether it is pasted or dropped.
void TestRichTextBox::foreignTextEndsLinesInCrLf_data()
{
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("foreign");
    QTest::addColumn<QString>("inserted");
    for (const bool drop : {false, true}) {
        const char *way = drop ? "drop: " : "paste: ";
        QTest::newRow(qPrintable(way + QStringLiteral("bare lf lines")))
            << drop << QStringLiteral("\na\nb\n") << QStringLiteral("\r\na\r\nb\r\n");
        QTest::newRow(qPrintable(way + QStringLiteral("crlf kept, lone cr kept")))
            << drop << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\r\nb\rc");
    }
}

void TestRichTextBox::foreignTextEndsLinesInCrLf()
{
    QFETCH(bool, drop);
    QFETCH(QString, foreign);
    QFETCH(QString, inserted);
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(QStringLiteral("[]"));
    box.setSelStart(1);
    if (drop) {
        QMimeData data;   // another program's: it carries no mark of ours
        data.setText(foreign);
        const QPoint at = box.cursorRect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box.viewport(), &dropped);
    } else {
        QGuiApplication::clipboard()->setText(foreign);
        box.paste();
    }
    QCOMPARE(box.Text(), QLatin1Char('[') + inserted + QLatin1Char(']'));
}

void TestRichTextBox::contextMenuTakesOutAsEditsDo_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("paragraphs");
    // The line of x between "a\r\n" and "\nd", cut in two pieces.
    const int line = int(DocumentText::CutBound) * 3 / 2;
    const int inside = int(DocumentText::CutBound) * 3 / 5;
    // From a line's start over its bare LF: the CR LF before stays one.
    QTest::newRow("cut a whole line") << QStringLiteral("edit-cut") << 3 << line + 1 << 2;
    QTest::newRow("delete a whole line") << QStringLiteral("edit-delete") << 3 << line + 1 << 2;
    // Taken out of one piece of a cut line: what is left fits one paragraph
    // and its pieces are joined.
    QTest::newRow("cut inside one piece") << QStringLiteral("edit-cut") << 103 << inside << 3;
    QTest::newRow("delete inside one piece") << QStringLiteral("edit-delete") << 103 << inside << 3;
}

void TestRichTextBox::contextMenuTakesOutAsEditsDo()
{
    QFETCH(QString, action);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, paragraphs);
    QGuiApplication::clipboard()->clear();
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    const QString text = QStringLiteral("a\r\n") + xs(int(DocumentText::CutBound) * 3 / 2) + QStringLiteral("\nd");
    box.setText(text);
    box.select(start, length);
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(10, 10), box.viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(box.viewport(), &open);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction *chosen = menu->findChild<QAction *>(action);
    QVERIFY(chosen);
    chosen->trigger();
    menu->close();
    QCOMPARE(box.Text(), QString(text).remove(start, length));
    QCOMPARE(box.document()->blockCount(), paragraphs);
    QCOMPARE(box.SelStart(), start);
    if (action == u"edit-cut")
        QCOMPARE(Clipboard::GetText(), text.mid(start, length));
    box.undo();
    QCOMPARE(box.Text(), text);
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

void TestRichTextBox::stepEndsWithTheCaretInView()
{
    // Markup written at the caret on the view's last line carries the caret
    // below the view; once the step ends the view shows it, as after typing.
    RichTextBox box;
    box.resize(300, 120);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    box.setText(text);
    box.setSelStart(int(text.size()) / 2);
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    const QString markup = QStringLiteral("<P>") + QString(QStringLiteral("\r\n")).repeated(8) + QStringLiteral("</P>");
    {
        RichTextBox::EditBlock step(&box);
        box.setSelText(QString());
        box.setSelStart(box.SelStart());
        box.setSelText(markup);
    }
    QCOMPARE(box.SelStart(), int(text.size() / 2 + markup.size()));
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
}

void TestRichTextBox::downAfterAStepStartsWhereTheCaretIs()
{
    // Text written inside a step carries the caret along; Down then goes
    // from where it ends, as after the same text written alone.
    const QString text = QStringLiteral("0123456789012345\r\n").repeated(2);
    QList<int> afterDown;
    for (const bool inStep : {false, true}) {
        RichTextBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setText(text);
        box.setSelStart(2);
        {
            std::optional<RichTextBox::EditBlock> step;
            if (inStep)
                step.emplace(&box);
            box.setSelText(QStringLiteral("abcdef"));
        }
        QCOMPARE(box.SelStart(), 8);
        QTest::keyClick(&box, Qt::Key_Down);
        afterDown.append(box.SelStart());
    }
    QVERIFY(afterDown[0] > 24 + 2);   // on the second line (from 24), past the column the caret stood at before
    QCOMPARE(afterDown[1], afterDown[0]);
}

void TestRichTextBox::selTextInsideAnEditBlock_data()
{
    // Each edit leaves the caret in a paragraph that was laid out before,
    // out of view, past what its old layout held.
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("length");   // taken out from the caret on
    QTest::newRow("paste inside a line") << QString(40, QLatin1Char('p')) << 0;
    QTest::newRow("paste over the line's end") << QString(40, QLatin1Char('p')) << 6;
    QTest::newRow("paste line ends") << QStringLiteral("a\r\nb\nc") + QString(40, QLatin1Char('p')) << 0;
    QTest::newRow("paste a long line") << QString(3 * int(DocumentText::CutBound), QLatin1Char('p')) << 0;
    QTest::newRow("cut over line ends") << QString() << 40;
    QTest::newRow("cut over a line end of joined lines") << QString() << 10;
}

// The window's commands replace the selection inside one undo step of their
// own, where the layout has not caught up with the edit yet.
void TestRichTextBox::selTextInsideAnEditBlock()
{
    QFETCH(QString, inserted);
    QFETCH(int, length);
    const QString text = numberedLines(QStringLiteral("line "), 60);
    RichTextBox box;
    box.resize(300, 120);
    box.show();
    box.setText(text);
    const int caret = int(text.indexOf(QStringLiteral("line 50"))) + 3;
    box.setSelStart(caret);
    box.ensureCursorVisible();
    box.viewport()->repaint();   // the caret's line laid out ...
    box.verticalScrollBar()->setValue(0);
    box.viewport()->repaint();   // ... and out of view
    {
        RichTextBox::EditBlock step(&box);
        box.select(caret, length);
        box.setSelText(inserted);
        QCOMPARE(box.SelStart(), caret + int(inserted.size()));
        // Positions after the edit are right before the step ends.
        const int later = int(text.indexOf(QStringLiteral("line 58"))) - length + int(inserted.size());
        box.select(later, 7);
        QCOMPARE(box.SelText(), QStringLiteral("line 58"));
        box.setSelStart(caret + int(inserted.size()));
        box.setSelText(QStringLiteral("!"));
    }
    box.viewport()->repaint();
    const QString expected = QString(text).replace(caret, length, inserted + QLatin1Char('!'));
    QCOMPARE(box.Text(), expected);
    QCOMPARE(box.caretPosition(), caret + int(inserted.size()) + 1);
    // The caret is shown where it is.
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    box.undo();
    QCOMPARE(box.Text(), text);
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

// Setting a text into the shown control, as opening a file does, leaves
// the vertical scroll bar as the new text needs it and the first screen laid
// out for the width the bar leaves, with the caret at the start and nothing
// to undo.
void TestRichTextBox::settingTextLeavesTheScrollBarAsNeeded_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bar");
    // The first line is wider than the view, so its layout shows the width.
    const QString wide = QStringLiteral("wide ").repeated(40);
    const QString crlf = wide + QStringLiteral("\r\nline").repeated(3000);
    const QString lf = wide + QStringLiteral("\nline").repeated(3000);
    const QString oneLine = QStringLiteral("word ").repeated(200000);
    QTest::newRow("short to long, CR LF") << QStringLiteral("a\r\nb") << crlf << true;
    QTest::newRow("short to long, LF") << QStringLiteral("a") << lf << true;
    QTest::newRow("short to one long line") << QString() << oneLine << true;
    QTest::newRow("long to short") << crlf << wide + QStringLiteral("\r\nb") << false;
    QTest::newRow("long to long") << lf << crlf << true;
}

void TestRichTextBox::settingTextLeavesTheScrollBarAsNeeded()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(bool, bar);
    RichTextBox box;
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(before);
    QApplication::processEvents();
    box.setText(text);
    QApplication::processEvents();
    box.viewport()->repaint();

    QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(box.verticalScrollBar()->isVisible(), bar);
    QCOMPARE(box.verticalScrollBar()->value(), 0);
    QCOMPARE(box.viewport()->width() + (bar ? box.verticalScrollBar()->width() : 0), box.contentsRect().width());
    const QTextLayout *first = box.document()->firstBlock().layout();
    QVERIFY(first->lineCount() > 1);
    for (int i = 0; i < first->lineCount(); ++i)
        QVERIFY(first->lineAt(i).naturalTextWidth() <= box.viewport()->width());
    QCOMPARE(box.Text(), text);
    QCOMPARE(box.caretPosition(), 0);
    QVERIFY(!box.document()->isUndoAvailable());
}

void TestRichTextBox::shapedOnceTextNeedsIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shaped");
    const QString mark = QStringLiteral("e\u0301");
    for (const char *how : {"set", "paste", "type", "commit"}) {
        QTest::addRow("%s Japanese", how) << QString::fromLatin1(how) << QStringLiteral("かな漢字カナ") << false;
        QTest::addRow("%s a mark", how) << QString::fromLatin1(how) << mark << true;
    }
}

void TestRichTextBox::shapedOnceTextNeedsIt()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(bool, shaped);
    RichTextBox box;
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const auto isShaped = [&box]() { return !(box.document()->defaultFont().styleStrategy() & QFont::PreferNoShaping); };
    box.setText(QStringLiteral("<P>"));
    QVERIFY(!isShaped());
    box.setSelStart(3);
    if (how == u"set") {
        box.setText(text);
    } else if (how == u"paste") {
        box.setSelText(text);
    } else if (how == u"type") {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&box, &press);
        }
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&box, &commit);
    }
    QCOMPARE(isShaped(), shaped);
    QVERIFY(box.Text().endsWith(text));
    // A font set later keeps the choice, and a new text starts unshaped again.
    box.setFont(QFont(box.font().family(), 14));
    QCOMPARE(isShaped(), shaped);
    box.setText(QStringLiteral("<P>"));
    QVERIFY(!isShaped());
}

void TestRichTextBox::editsRepaintAllThatChanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");   // typed at the middle, then taken back with Backspace
    QTest::addColumn<bool>("lineStart");  // typed at the start of the middle's visual line
    QString japanese;   // long enough to be wrapped anywhere, as a line of a minified file is
    while (japanese.size() < 21000)
        japanese += QStringLiteral("<P>日本語の文章、カタカナとｶﾀｶﾅ。</P>");
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    const QString paragraphs = (QStringLiteral("日本語の文章、カタカナとｶﾀｶﾅ").repeated(12) + QStringLiteral("\r\n")).repeated(7);
    QTest::newRow("one long Japanese line") << japanese << QStringLiteral("あいうえおかきくけこ").repeated(4) << false;
    QTest::newRow("spaces at a line end") << japanese << QStringLiteral("     x     ").repeated(4) << false;
    QTest::newRow("words wrapped in a crlf line") << words + QStringLiteral("\r\n") + words
                                                  << QStringLiteral("x").repeated(30) << false;
    QTest::newRow("joined lines") << QStringLiteral("<P>日本語の文章、カタカナ</P>\r\n").repeated(40)
                                  << QStringLiteral("あいうえおかきくけこ").repeated(3) << false;
    // A line may not start with it: the line before gives up its last character.
    QTest::newRow("closing punctuation at a line's start") << paragraphs << QStringLiteral("。") << true;
    // Between two Hebrew letters, brackets and spaces turn right to left,
    // on every line from the first letter on.
    QTest::newRow("right-to-left text") << QStringLiteral("b \u05D0") + QStringLiteral(" (").repeated(200)
                                        << QStringLiteral("\u05D1") << false;
}

void TestRichTextBox::editsRepaintAllThatChanged()
{
    // After every key, what is on screen (the window paints again only what
    // it takes to have changed) is what painting all of it shows.
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(bool, lineStart);
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);   // the caret does not blink between the two
    RichTextBox box;
    box.resize(320, 240);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(text);
    box.setSelStart(int(text.size()) / 2);
    QApplication::processEvents();
    if (lineStart) {
        QTextCursor c = box.textCursor();
        const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
        c.setPosition(c.block().position() + line.textStart());
        box.setTextCursor(c);
    }
    const auto shown = [&box] { return box.screen()->grabWindow(box.winId()).toImage(); };
    const auto paintedAll = [&] {
        QApplication::processEvents();
        const QImage painted = shown();
        box.viewport()->repaint();
        return shown() == painted;
    };
    for (const QChar c : typed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&box, &press);
        QVERIFY2(paintedAll(), qPrintable(QStringLiteral("typed ") + c));
    }
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTest::keyClick(&box, Qt::Key_Backspace);
        QVERIFY2(paintedAll(), qPrintable(QStringLiteral("backspace %1").arg(i)));
    }
    QCOMPARE(box.Text(), text);
    QApplication::setCursorFlashTime(flash);
}

void TestRichTextBox::longLineRowsAsOneParagraph_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("width");
    QString markup;
    for (int i = 0; markup.size() < 1500; ++i)
        markup += QStringLiteral("<a href=\"#n%1\">item %1</a> ").arg(i);
    QString japanese;
    while (japanese.size() < 1500)
        japanese += QStringLiteral("日本語の文章、カタカナとｶﾀｶﾅ。");
    QString longMarkup = markup;
    for (int i = 0; longMarkup.size() < 5000; ++i)
        longMarkup += QStringLiteral("<a href=\"#m%1\">item %1</a> ").arg(i + 100);
    QTest::newRow("markup, left") << markup << int(RichTextBox::AlignLeft) << 413;
    QTest::newRow("markup, centred") << markup << int(RichTextBox::AlignCenter) << 413;
    QTest::newRow("markup, right") << markup << int(RichTextBox::AlignRight) << 413;
    // Words that do not fit the rest of a shared row go to the next one.
    QTest::newRow("longer markup, left") << longMarkup << int(RichTextBox::AlignLeft) << 900;
    QTest::newRow("longer markup, centred") << longMarkup << int(RichTextBox::AlignCenter) << 900;
    QTest::newRow("japanese, left") << japanese << int(RichTextBox::AlignLeft) << 413;
    QTest::newRow("japanese, centred") << japanese << int(RichTextBox::AlignCenter) << 413;
    // One word longer than a row (minified code, a data address): broken
    // anywhere, every row full, across the cuts too.
    const QString oneWord = QStringLiteral("<p>") + QString(1300, u's') + QStringLiteral("</p>");
    QTest::newRow("one long word, left") << oneWord << int(RichTextBox::AlignLeft) << 413;
}

void TestRichTextBox::longLineRowsAsOneParagraph()
{
    // A line cut by soft breaks shows the rows, and takes the clicks, of a
    // plain editor holding it as one paragraph.
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, width);
    RichTextBox box;
    QPlainTextEdit plain;
    for (QPlainTextEdit *w : {static_cast<QPlainTextEdit *>(&box), &plain}) {
        w->resize(width, 1000);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    box.setText(text);
    box.select(0, int(text.size()));
    box.setSelAlignment(alignment);
    box.setSelStart(0);
    QVERIFY(box.document()->blockCount() > 3);
    plain.setWordWrapMode(box.wordWrapMode());
    QTextOption option = plain.document()->defaultTextOption();
    option.setAlignment(alignment == RichTextBox::AlignCenter ? Qt::AlignHCenter
                        : alignment == RichTextBox::AlignRight ? Qt::AlignRight : Qt::AlignLeft);
    plain.document()->setDefaultTextOption(option);
    plain.document()->setDefaultFont(box.document()->defaultFont());   // unshaped, as the control draws it
    plain.setPlainText(text);
    QApplication::processEvents();
    box.viewport()->repaint();
    QCOMPARE(box.viewport()->width(), plain.viewport()->width());

    const auto boxRect = [&box](int pos) {
        QTextCursor c = box.textCursor();
        c.setPosition(box.toDocumentPosition(pos));
        return box.cursorRect(c);
    };
    const auto plainRect = [&plain](int pos) {
        QTextCursor c = plain.textCursor();
        c.setPosition(pos);
        return plain.cursorRect(c);
    };
    int rows = 1;
    for (int pos = 0; pos <= text.size(); ++pos) {
        const QRect want = plainRect(pos);
        rows += pos > 0 && want.top() > plainRect(pos - 1).top();
        QVERIFY2(boxRect(pos).topLeft() == want.topLeft(),
                 qPrintable(QStringLiteral("at %1: (%2, %3), plain (%4, %5)")
                                .arg(pos).arg(boxRect(pos).x()).arg(boxRect(pos).y()).arg(want.x()).arg(want.y())));
    }
    // The view's height counts each row once.
    QCOMPARE(box.document()->lineCount(), rows);
    // A narrow character typed before the first cut moves what follows.
    const int typedAt = box.toTextPosition(box.document()->firstBlock().next().position()) - 2;
    box.setSelStart(typedAt);
    QTest::keyClick(&box, 'i');
    QTextCursor typing = plain.textCursor();
    typing.setPosition(typedAt);
    typing.insertText(QStringLiteral("i"));
    box.viewport()->repaint();
    for (int pos = 0; pos <= text.size() + 1; ++pos)
        QVERIFY2(boxRect(pos).topLeft() == plainRect(pos).topLeft(),
                 qPrintable(QStringLiteral("after typing, at %1: (%2, %3), plain (%4, %5)")
                                .arg(pos).arg(boxRect(pos).x()).arg(boxRect(pos).y()).arg(plainRect(pos).x()).arg(plainRect(pos).y())));
    QTest::keyClick(&box, Qt::Key_Backspace);
    typing.deletePreviousChar();
    box.viewport()->repaint();
    // A click on each character's left half, a shared row too.
    for (int pos = 0; pos < text.size(); ++pos) {
        const QRect at = plainRect(pos);
        const QRect next = plainRect(pos + 1);
        if (next.top() != at.top() || next.x() - at.x() < 4)
            continue;
        const QPoint point(at.x() + (next.x() - at.x()) / 4, at.center().y());
        const int clicked = plain.cursorForPosition(point).position();
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, point);
        QVERIFY2(box.caretPosition() == clicked,
                 qPrintable(QStringLiteral("click at %1: %2").arg(clicked).arg(box.caretPosition())));
    }
}

void TestRichTextBox::sharedRowsPaintAsOneParagraph()
{
    // Scrolled so that a row two pieces share is the first shown, and with
    // a selection across it, the control paints what a plain editor holding
    // the line as one paragraph paints: no part of the row lost or drawn
    // twice, the rows below in their places.
    QString markup;
    for (int i = 0; markup.size() < 3000; ++i)
        markup += QStringLiteral("<a href=\"#n%1\">item %1</a> ").arg(i);
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    RichTextBox box;
    QPlainTextEdit plain;
    for (QPlainTextEdit *w : {static_cast<QPlainTextEdit *>(&box), &plain}) {
        w->resize(413, 200);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    // Rows of whole pixels: both draw them at the same places, not only
    // at the same rounded ones.
    QFont font = box.font();
    font.setPixelSize(12);
    box.setFont(font);
    box.setText(markup);
    plain.setWordWrapMode(box.wordWrapMode());
    plain.document()->setDefaultFont(box.document()->defaultFont());
    plain.setPlainText(markup);
    // Every piece laid out (Qt counts one row for a paragraph never laid
    // out), at the width the scroll bar leaves: the scroll range counts
    // each row once.
    QApplication::processEvents();
    for (QTextBlock b = box.document()->firstBlock(); b.isValid(); b = b.next())
        box.document()->documentLayout()->blockBoundingRect(b);
    QApplication::processEvents();
    QCOMPARE(box.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
    QTextBlock shared = box.document()->firstBlock().next();
    for (box.viewport()->repaint(); shared.isValid(); shared = shared.next()) {
        box.verticalScrollBar()->setValue(shared.firstLineNumber());
        box.viewport()->repaint();
        if (box.cursorForPosition(QPoint(5, 5)).block() == shared && shared.layout()->lineAt(0).x() > 100)
            break;
    }
    QVERIFY2(shared.isValid(), "a row shared by two pieces");
    const int top = box.verticalScrollBar()->value();
    const int across = box.toTextPosition(shared.position());
    for (const auto &[from, to] : {std::pair{across - 20, across + 20}, std::pair{across, across}}) {
        // Scrolled while hidden, so that Qt keeps no part of a pixel of an
        // earlier scroll.
        box.hide();
        plain.hide();
        box.select(from, to - from);
        QTextCursor c = plain.textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        plain.setTextCursor(c);
        box.verticalScrollBar()->setValue(top);
        plain.verticalScrollBar()->setValue(top);
        box.show();
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QCOMPARE(box.verticalScrollBar()->value(), top);
        QCOMPARE(plain.verticalScrollBar()->value(), top);
        QCOMPARE(box.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
    }
    QApplication::setCursorFlashTime(flash);
}

void TestRichTextBox::pageKeysOverSharedRows()
{
    // Page Down and Page Up over a long line, laid out all through (Qt
    // counts a row for a paragraph never laid out, and pages by what it
    // counts), land where a plain editor holding the line as one paragraph
    // lands, on a row two pieces share too.
    QString japanese;
    while (japanese.size() < 3000)
        japanese += QStringLiteral("日本語の文章、カタカナとｶﾀｶﾅ。");
    RichTextBox box;
    QPlainTextEdit plain;
    for (QPlainTextEdit *w : {static_cast<QPlainTextEdit *>(&box), &plain}) {
        w->resize(413, 200);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    box.setText(japanese);
    plain.setWordWrapMode(box.wordWrapMode());
    plain.document()->setDefaultFont(box.document()->defaultFont());
    plain.setPlainText(japanese);
    QApplication::processEvents();
    for (QTextBlock b = box.document()->firstBlock(); b.isValid(); b = b.next())
        box.document()->documentLayout()->blockBoundingRect(b);
    QApplication::processEvents();
    QCOMPARE(box.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
    // From every column of a row, pages down and one page up. (Qt pages the view by
    // paragraphs, and it may end a row apart from the plain editor's; after
    // the caret is moved to its column on a shared row, Qt no longer keeps
    // the row it paged from, and a second page key may land a row off.)
    const int top = 13;
    for (const auto &[base, key] : {std::pair{0, Qt::Key_PageDown}, std::pair{1200, Qt::Key_PageUp}}) {
        for (int start = base; start < base + 40; ++start) {
            box.verticalScrollBar()->setValue(top);
            plain.verticalScrollBar()->setValue(top);
            box.setSelStart(start);
            QTextCursor c = plain.textCursor();
            c.setPosition(start);
            plain.setTextCursor(c);
            box.verticalScrollBar()->setValue(top);
            plain.verticalScrollBar()->setValue(top);
            for (int times = 0; times < (key == Qt::Key_PageDown ? 3 : 1); ++times) {
                QTest::keyClick(&box, key);
                QTest::keyClick(&plain, key);
                QVERIFY2(box.caretPosition() == plain.textCursor().position(),
                         qPrintable(QStringLiteral("from %1: %2, plain %3").arg(start).arg(box.caretPosition()).arg(plain.textCursor().position())));
            }
        }
    }
}

QTEST_MAIN(TestRichTextBox)
#include "tst_richtextbox.moc"
