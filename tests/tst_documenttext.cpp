// The mapping between Text and the document's text and break kinds, without
// a widget: every Text comes back from what the document would hold, and
// long runs are cut where a cut does no harm.
#include "platform/DocumentText.h"
#include "support/Units.h"

#include <QTest>

using DocumentText::Break;
using DocumentText::BreakRun;

Q_DECLARE_METATYPE(QList<BreakRun>)

class TestDocumentText : public QObject
{
    Q_OBJECT
private slots:
    void breaksAndRoundTrip_data();
    void breaksAndRoundTrip();
    void cutsKeepCharactersWhole_data();
    void cutsKeepCharactersWhole();
};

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
    QTest::newRow("run cut") << QStringLiteral("abcdefghij") << qsizetype(4)
                             << QList<BreakRun>{{Break::Soft, 2}};
    QTest::newRow("runs cut between lfs") << QStringLiteral("abcdef\nabcdef\n\nab") << qsizetype(4)
                                          << QList<BreakRun>{{Break::Soft, 1}, {Break::Lf, 1}, {Break::Soft, 1},
                                                             {Break::Lf, 2}};
    QTest::newRow("run of exactly the bound is not cut") << QStringLiteral("abcd\r\nabcd") << qsizetype(4)
                                                         << QList<BreakRun>{{Break::CrLf, 1}};
    QTest::newRow("stand-ins in a cut run") << units({u'a', u'\r', u'b', 0x2029, u'c', 0xFDD0, u'd', 0x2028, u'e'})
                                            << qsizetype(4) << QList<BreakRun>{{Break::Soft, 2}};
    QTest::newRow("cut would fall inside a surrogate pair")
        << units({u'a', u'b', u'c', 0xD83D, 0xDE00, u'd', u'e'}) << qsizetype(4) << QList<BreakRun>{{Break::Soft, 1}};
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

void TestDocumentText::cutsKeepCharactersWhole_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<QList<qsizetype>>("cuts");
    QTest::newRow("after a space") << QStringLiteral("aaaaa bbbbbb") << qsizetype(8) << QList<qsizetype>{6};
    QTest::newRow("after a tag") << QStringLiteral("<p>ab</p>cdefgh") << qsizetype(10) << QList<qsizetype>{9};
    QTest::newRow("after Japanese punctuation") << QStringLiteral("あいう。えおかきく") << qsizetype(6)
                                                << QList<qsizetype>{4};
    QTest::newRow("no space: at the bound") << QStringLiteral("abcdefghij") << qsizetype(4)
                                            << QList<qsizetype>{4, 8};
    QTest::newRow("before a surrogate pair, not inside")
        << units({u'a', u'b', u'c', 0xD83D, 0xDE00, u'd'}) << qsizetype(4) << QList<qsizetype>{3};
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

QTEST_APPLESS_MAIN(TestDocumentText)
#include "tst_documenttext.moc"
