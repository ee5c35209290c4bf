// The mapping between Text and the document's text and break kinds, without
// a widget: every Text comes back from what the document would hold, long
// runs are cut where a cut does no harm, and the characters that need
// shaping are told from those that do not.
#include "platform/text/DocumentText.h"
#include "support/Units.h"

#include <QRandomGenerator>
#include <QTest>

using DocumentText::Break;
using DocumentText::BreakRun;

// QTest's table columns and QFETCH find a type by its metatype, so the list of break runs is
// declared here, at global scope and ahead of the tables that use it.
Q_DECLARE_METATYPE(QList<BreakRun>)

class TestDocumentText : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs the slot ending in _data first, then the slot of the same name once for each row
    // added. The two names have to change together, or QFETCH finds no columns.
    void breaksAndRoundTrip_data();
    void breaksAndRoundTrip();
    void shortLinesShareParagraphs_data();
    void shortLinesShareParagraphs();
    void paragraphsAreCountedFromAbove_data();
    void paragraphsAreCountedFromAbove();
    void cutsKeepCharactersWhole_data();
    void cutsKeepCharactersWhole();
    void marksAndJoinersNeedShaping_data();
    void marksAndJoinersNeedShaping();
};

// The expected breaks are run-length coded in text order: neighbours of one kind share a run with
// a count, and a change of kind starts a new run. So a doubled LF is one run of 2, while an LF
// next to a CR LF makes two runs of 1.
void TestDocumentText::breaksAndRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<QList<BreakRun>>("breaks");
    const qsizetype big = 1000;
    QTest::newRow("crlf only") << QStringLiteral("a\r\nb\r\n") << big << QList<BreakRun>{{Break::CrLf, 2}};
    QTest::newRow("lf at start") << QStringLiteral("\nab") << big << QList<BreakRun>{{Break::Lf, 1}};
    QTest::newRow("lf at end") << QStringLiteral("ab\n") << big << QList<BreakRun>{{Break::Lf, 1}};
    QTest::newRow("doubled lf") << QStringLiteral("a\n\nb") << big << QList<BreakRun>{{Break::Lf, 2}};
    QTest::newRow("lf before crlf") << QStringLiteral("a\n\r\nb") << big
                                    << QList<BreakRun>{{Break::Lf, 1}, {Break::CrLf, 1}};
    QTest::newRow("lf after crlf") << QStringLiteral("a\r\n\nb") << big
                                   << QList<BreakRun>{{Break::CrLf, 1}, {Break::Lf, 1}};
    QTest::newRow("lf before lone cr") << QStringLiteral("a\n\rb") << big << QList<BreakRun>{{Break::Lf, 1}};
    QTest::newRow("lone cr before lf is a crlf") << QStringLiteral("a\r\n") << big << QList<BreakRun>{{Break::CrLf, 1}};
    // Ten characters under a bound of 4 become pieces of 4, 4 and 2, which takes two soft breaks.
    QTest::newRow("run cut") << QStringLiteral("abcdefghij") << qsizetype(4)
                             << QList<BreakRun>{{Break::Soft, 2}};
    // Soft breaks take their place in the same list as the real ones: abcd, soft, ef, LF, abcd,
    // soft, ef, LF, LF, ab. The last two LFs are neighbours and share a run; the soft break
    // between keeps the first LF apart from them.
    QTest::newRow("runs cut between lfs") << QStringLiteral("abcdef\nabcdef\n\nab") << qsizetype(4)
                                          << QList<BreakRun>{{Break::Soft, 1}, {Break::Lf, 1}, {Break::Soft, 1},
                                                             {Break::Lf, 2}};
    QTest::newRow("run of exactly the bound is not cut") << QStringLiteral("abcd\r\nabcd") << qsizetype(4)
                                                         << QList<BreakRun>{{Break::CrLf, 1}};
    // The lone CR, the two Unicode separators and U+FDD0 are characters of the run, not breaks.
    // The nine units are therefore cut as 4, 4 and 1.
    QTest::newRow("stand-ins in a cut run") << units({u'a', u'\r', u'b', 0x2029, u'c', 0xFDD0, u'd', 0x2028, u'e'})
                                            << qsizetype(4) << QList<BreakRun>{{Break::Soft, 2}};
    // A cut after 4 units would part the two halves of the pair, so it moves back to 3. The pair
    // with d and e is then 4 units, within the bound, and one cut is enough.
    QTest::newRow("cut would fall inside a surrogate pair")
        << units({u'a', u'b', u'c', 0xD83D, 0xDE00, u'd', u'e'}) << qsizetype(4) << QList<BreakRun>{{Break::Soft, 1}};
    // The line end does not count towards the run: abcd is exactly the bound, so no soft break
    // comes before the CR LF.
    QTest::newRow("cut would fall inside a crlf") << QStringLiteral("abcd\r\nef") << qsizetype(4)
                                                  << QList<BreakRun>{{Break::CrLf, 1}};
}

void TestDocumentText::breaksAndRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, bound);
    QFETCH(QList<BreakRun>, breaks);
    const DocumentText::Converted c = DocumentText::toDocument(text, bound);
    QCOMPARE(c.breaks, breaks);
    // No paragraph is longer than the bound, and the stand-ins sit where
    // their characters are.
    QString raw = c.text;
    raw.replace(QStringLiteral("\r\n"), QString(QChar(DocumentText::ParagraphBreak)));
    for (const QStringView piece : QStringView(raw).split(QChar(DocumentText::ParagraphBreak)))
        QVERIFY2(piece.size() <= bound, qPrintable(piece.toString()));
    for (const auto &s : c.standIns)
        QCOMPARE(raw[s.offset], DocumentText::standInFor(s.original));
    QCOMPARE(DocumentText::toText(raw, c.breaks, c.standIns), text);
}

// Short lines are put into one paragraph, with a JoinedBreak between them, until the next line
// would pass the limit of lines or of characters. The breaks column lists just the paragraph
// breaks that remain; the kind of the joined ones is in the last column.
void TestDocumentText::shortLinesShareParagraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("bound");   // of a cut run
    QTest::addColumn<int>("lines");
    QTest::addColumn<qsizetype>("chars");
    QTest::addColumn<QString>("expected");   // '|' a ParagraphBreak, '~' a JoinedBreak
    QTest::addColumn<QList<BreakRun>>("breaks");
    QTest::addColumn<int>("joined");   // the kind JoinedBreaks stand for, -1 none
    const qsizetype big = 1000;
    const int crlf = int(Break::CrLf);
    const int lf = int(Break::Lf);
    // With two lines to a paragraph, five lines make a~b, c~d and e. Of the four CR LFs two are
    // joined, which leaves two in the list.
    QTest::newRow("up to the most lines") << QStringLiteral("a\r\nb\r\nc\r\nd\r\ne") << big << 2 << big
                                          << QStringLiteral("a~b|c~d|e") << QList<BreakRun>{{Break::CrLf, 2}}
                                          << crlf;
    // The joined break counts as one character: aaa~bb is 3 + 1 + 2 = 6, just the limit, and
    // taking c as well would make 8.
    QTest::newRow("up to the most characters, breaks counted")
        << QStringLiteral("aaa\r\nbb\r\nc") << big << 8 << qsizetype(6) << QStringLiteral("aaa~bb|c")
        << QList<BreakRun>{{Break::CrLf, 1}} << crlf;
    QTest::newRow("a line of the most characters alone")
        << QStringLiteral("abcdef\r\nx") << big << 8 << qsizetype(6) << QStringLiteral("abcdef|x")
        << QList<BreakRun>{{Break::CrLf, 1}} << -1;
    // A JoinedBreak can stand for one kind in a whole document. Here two LFs outnumber one CR LF,
    // so the LFs are joined and the CR LF has to remain a paragraph break to keep its kind.
    QTest::newRow("bare lfs most: crlf stays a paragraph break")
        << QStringLiteral("a\nb\r\nc\nd") << big << 8 << big << QStringLiteral("a~b|c~d")
        << QList<BreakRun>{{Break::CrLf, 1}} << lf;
    // Three line ends make four empty lines, all in one paragraph, so no paragraph break is left
    // to list.
    QTest::newRow("empty lines") << QStringLiteral("\r\n\r\n\r\n") << big << 8 << big << QStringLiteral("~~~")
                                 << QList<BreakRun>{} << crlf;
    QTest::newRow("right-to-left line alone") << QStringLiteral("a\r\n\u05D0\r\nb\r\nc") << big << 8 << big
                                              << QStringLiteral("a|\u05D0|b~c") << QList<BreakRun>{{Break::CrLf, 2}}
                                              << crlf;
    // A direction mark sets its line apart even before a Latin letter. That leaves a and c without
    // a neighbour to share with, so nothing is joined and the kind is -1.
    QTest::newRow("direction mark alone") << QStringLiteral("a\r\n\u200Fb\r\nc") << big << 8 << big
                                          << QStringLiteral("a|\u200Fb|c") << QList<BreakRun>{{Break::CrLf, 2}}
                                          << -1;
    QTest::newRow("beyond the first plane alone") << QStringLiteral("a\r\n\U0001F600\r\nb\r\nc") << big << 8 << big
                                                  << QStringLiteral("a|\U0001F600|b~c")
                                                  << QList<BreakRun>{{Break::CrLf, 2}} << crlf;
    // Neither piece of the cut run takes in a neighbour: efgh does not join x, though the limits
    // would allow it. The soft break thus stays in the list, before the CR LF that follows efgh.
    QTest::newRow("pieces of a cut run alone") << QStringLiteral("abcdefgh\r\nx\r\ny") << qsizetype(4) << 8 << big
                                               << QStringLiteral("abcd|efgh|x~y")
                                               << QList<BreakRun>{{Break::Soft, 1}, {Break::CrLf, 1}} << crlf;
    QTest::newRow("stand-ins keep their places")
        << units({u'a', u'\r', u'\r', u'\n', u'b', 0x2028, u'c', u'\r', u'\n', u'd'}) << big << 8 << big
        << units({u'a', 0x240D, u'~', u'b', 0x2424, u'c', u'~', u'd'}) << QList<BreakRun>{} << crlf;
}

void TestDocumentText::shortLinesShareParagraphs()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, bound);
    QFETCH(int, lines);
    QFETCH(qsizetype, chars);
    QFETCH(QString, expected);
    QFETCH(QList<BreakRun>, breaks);
    QFETCH(int, joined);
    DocumentText::Converted c = DocumentText::toDocument(text, bound, bound);
    DocumentText::joinShortLines(c, std::nullopt, lines, chars);
    QString shown = c.text;
    if (c.keepsCrLf)   // nothing joined: the text as it was
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    shown.replace(QChar(DocumentText::ParagraphBreak), QLatin1Char('|'));
    shown.replace(QChar(DocumentText::JoinedBreak), QLatin1Char('~'));
    QCOMPARE(shown, expected);
    QCOMPARE(c.breaks, breaks);
    QCOMPARE(c.joined ? int(*c.joined) : -1, joined);
    if (c.joined) {
        // One count per paragraph, of the JoinedBreaks in it.
        const QList<QStringView> paragraphs = QStringView(c.text).split(QChar(DocumentText::ParagraphBreak));
        QCOMPARE(c.joinedCounts.size(), size_t(paragraphs.size()));
        // For a~b|c~d|e the counts are 1, 1 and 0: a paragraph without a JoinedBreak still has its
        // entry, so that index and paragraph number agree.
        for (qsizetype k = 0; k < paragraphs.size(); ++k)
            QCOMPARE(int(c.joinedCounts[size_t(k)]), int(paragraphs[k].count(QChar(DocumentText::JoinedBreak))));
    }
    for (const auto &s : c.standIns)
        QCOMPARE(c.text[s.offset], DocumentText::standInFor(s.original));
    // A text that kept its CR LFs has them as two characters, not as the single breaks read back
    // here, so it is passed over. When nothing was joined there is no JoinedBreak to turn back,
    // and the fallback kind has no effect.
    if (!c.keepsCrLf)
        QCOMPARE(DocumentText::toText(c.text, c.breaks, c.standIns, c.joined.value_or(Break::CrLf)), text);
}

// A cut is the offset at which the next piece starts. The last good place within the bound is
// taken, and the bound itself where the run offers none.
void TestDocumentText::cutsKeepCharactersWhole_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<QList<qsizetype>>("cuts");
    QTest::newRow("after a space") << QStringLiteral("aaaaa bbbbbb") << qsizetype(8) << QList<qsizetype>{6};
    // There is a place after the first tag too, at 3, but the later one at 9 is still within the
    // bound of 10 and gives the longer piece.
    QTest::newRow("after a tag") << QStringLiteral("<p>ab</p>cdefgh") << qsizetype(10) << QList<qsizetype>{9};
    QTest::newRow("after Japanese punctuation") << QStringLiteral("あいう。えおかきく") << qsizetype(6)
                                                << QList<qsizetype>{4};
    QTest::newRow("no space: at the bound") << QStringLiteral("abcdefghij") << qsizetype(4)
                                            << QList<qsizetype>{4, 8};
    QTest::newRow("before a surrogate pair, not inside")
        << units({u'a', u'b', u'c', 0xD83D, 0xDE00, u'd'}) << qsizetype(4) << QList<qsizetype>{3};
    // The bound of 4 falls between e and its accent. The cut moves back to 3, so that the letter
    // and its mark go to the next piece together.
    QTest::newRow("not before a combining mark") << units({u'a', u'b', u'c', u'e', 0x0301, u'f'}) << qsizetype(4)
                                                 << QList<qsizetype>{3};
    QTest::newRow("short run") << QStringLiteral("abcd") << qsizetype(4) << QList<qsizetype>{};
}

void TestDocumentText::cutsKeepCharactersWhole()
{
    QFETCH(QString, run);
    QFETCH(qsizetype, bound);
    QFETCH(QList<qsizetype>, cuts);
    QCOMPARE(DocumentText::cutPoints(run, bound), cuts);
}

void TestDocumentText::marksAndJoinersNeedShaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("needs");
    QTest::newRow("empty") << QString() << false;
    // The halfwidth voiced marks here are characters of their own, unlike the combining U+3099
    // below, and ask for no shaping.
    QTest::newRow("Japanese HTML") << QStringLiteral("<P ALIGN=\"center\">日本語の文字、カタカナ。ｶﾞｷﾞ①Ⅱ～</P>\r\n")
                                   << false;
    QTest::newRow("precomposed Latin") << QStringLiteral("café Åsa") << false;
    QTest::newRow("Arabic letters, shaped anyway") << QStringLiteral("\u0645\u0631\u062D\u0628\u0627") << false;
    QTest::newRow("combining acute") << units({u'e', 0x0301}) << true;
    QTest::newRow("combining voiced mark") << units({0x304B, 0x3099}) << true;
    QTest::newRow("ideographic tone mark") << units({0x4E00, 0x302A}) << true;
    QTest::newRow("Thai vowel mark") << units({0x0E01, 0x0E34}) << true;
    QTest::newRow("zero-width joiner") << units({u'a', 0x200D, u'b'}) << true;
    QTest::newRow("variation selector") << units({0x2764, 0xFE0F}) << true;
    // This selector lies beyond the first plane and comes as a surrogate pair, so looking at
    // single units for marks would not be enough.
    QTest::newRow("ideographic variant") << units({0x845B, 0xDB40, 0xDD00}) << true;
    QTest::newRow("emoji") << units({0xD83D, 0xDE00}) << true;
}

void TestDocumentText::marksAndJoinersNeedShaping()
{
    QFETCH(QString, text);
    QFETCH(bool, needs);
    // The text added around it below needs no shaping itself, as the empty row shows, so the
    // answer must stay the same.
    QCOMPARE(DocumentText::needsShaping(text), needs);
    // Wherever it stands in a longer text.
    QCOMPARE(DocumentText::needsShaping(QStringLiteral("あいう") + text + QStringLiteral("abc")), needs);
}

// The memory an open asks for counts on no fewer paragraphs than the
// document gets, and on not many more where short lines share them.
void TestDocumentText::paragraphsAreCountedFromAbove_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("close");   // within three times the paragraphs made
    const QString hebrew = QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD");
    QTest::newRow("short lines") << QStringLiteral("<BR>abcd\r\n").repeated(1000) << true;
    QTest::newRow("lines of 64") << (QStringLiteral("<P>") + QString(57, u'x') + QStringLiteral("</P>\r\n")).repeated(500) << true;
    QTest::newRow("alternating CR LF and LF") << QStringLiteral("a\r\nb\n").repeated(1000) << true;
    QTest::newRow("lines of 400") << (QString(398, u'y') + QStringLiteral("\r\n")).repeated(100) << true;
    QTest::newRow("long runs") << (QString(10000, u'x') + QStringLiteral("\r\n")).repeated(10) << false;
    QTest::newRow("long runs with spaces") << QStringLiteral("ab ").repeated(5000) << false;
    // Right-to-left and emoji lines stand alone, and each ok lies between two such lines, so
    // hardly anything is joined. The count must not fall short by supposing that short lines
    // always share.
    QTest::newRow("right-to-left and emoji lines")
        << (hebrew + QStringLiteral("\r\nok\r\n") + QStringLiteral("😀\r\n")).repeated(300) << true;
    QTest::newRow("no line end") << QStringLiteral("abc") << true;
    QTest::newRow("empty") << QString() << true;
    QString mixed;
    // The fixed seed gives the same mix on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    const QString pieces[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("x"), QString(300, u'z'),
                              QStringLiteral("日本語"), hebrew, QStringLiteral("😀")};
    for (int i = 0; i < 20000; ++i)
        mixed += pieces[rng.bounded(int(std::size(pieces)))];
    QTest::newRow("random mix") << mixed << false;
}

void TestDocumentText::paragraphsAreCountedFromAbove()
{
    QFETCH(QString, text);
    QFETCH(bool, close);
    // Both calls use their default limits, and the count below is compared with the paragraphs
    // those make.
    DocumentText::Converted c = DocumentText::toDocument(text);
    DocumentText::joinShortLines(c);
    // Paragraphs are one more than the breaks between them, so an empty text makes one. Where CR
    // LFs were kept, the CR of each stands for the break.
    const qsizetype made = 1 + (c.keepsCrLf ? c.text.count(u'\r') : c.text.count(QChar(DocumentText::ParagraphBreak)));
    const qsizetype counted = DocumentText::paragraphsAtMost(text);
    QVERIFY2(counted >= made, qPrintable(QStringLiteral("%1 counted, %2 made").arg(counted).arg(made)));
    // The added 2 leaves room at small sizes: for a single paragraph a count of up to 5 passes.
    if (close)
        QVERIFY2(counted <= 3 * made + 2, qPrintable(QStringLiteral("%1 counted, %2 made").arg(counted).arg(made)));
}

// No application object is made, so the tests here must get by without one.
QTEST_APPLESS_MAIN(TestDocumentText)
#include "tst_documenttext.moc"
