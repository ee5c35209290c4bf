#include <QtTest>

#include "editor/ReplaceAll.h"
#include "support/NaiveReplace.h"

// Replacing every occurrence of a text: one left-to-right pass, exact
// comparison, no overlaps, inserted text never searched again.
class TestReplaceAll : public QObject
{
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void matchesNaiveScan();
};

void TestReplaceAll::cases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("aa by b in aaa") << "aaa" << "aa" << "b" << "ba";
    QTest::newRow("a by aa in aa") << "aa" << "a" << "aa" << "aaaa";
    QTest::newRow("ab by x in abAB") << "abAB" << "ab" << "x" << "xAB";
    QTest::newRow("empty search") << "abc" << "" << "x" << "abc";
    QTest::newRow("empty text") << "" << "a" << "x" << "";
    QTest::newRow("search longer than text") << "ab" << "abc" << "x" << "ab";
    QTest::newRow("whole text") << "abc" << "abc" << "z" << "z";
    QTest::newRow("at both ends") << "xaxbx" << "x" << "<>" << "<>a<>b<>";
    QTest::newRow("overlapping candidates") << "ababa" << "aba" << "X" << "Xba";
    QTest::newRow("near miss then match") << "aaab" << "aab" << "X" << "aX";
    QTest::newRow("restart inside partial") << "abaabab" << "abab" << "X" << "abaX";
    QTest::newRow("partial at end") << "abcab" << "abc" << "X" << "Xab";
    QTest::newRow("deletes") << "a-b-c" << "-" << "" << "abc";
    QTest::newRow("full-width differs")
        << QString::fromUtf16(u"a\uFF41a") << "a" << "b" << QString::fromUtf16(u"b\uFF41b");
    QTest::newRow("kana and CR LF")
        << QString::fromUtf16(u"\u3042\r\n\u3044\u3042\r\n") << QString::fromUtf16(u"\u3042\r\n")
        << "<BR>" << QString::fromUtf16(u"<BR>\u3044<BR>");
    QTest::newRow("surrogate pair")
        << QString::fromUtf16(u"x\U0001F600y\U0001F600") << QString::fromUtf16(u"\U0001F600")
        << "e" << "xeye";
}

void TestReplaceAll::cases()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceAll::replaceAll(text, search, replacement), expected);
}

// The result must equal that of a plain character-by-character scan, for
// every search text over {a, b} up to length 6 in every text up to length 9
// and up to length 8 in long texts that keep almost matching, so that the
// candidate scan and the fallback for texts full of near misses are both
// gone through.
static QStringList allWords(int maxLength)
{
    QStringList words{QString()};
    QStringList last{QString()};
    for (int len = 1; len <= maxLength; ++len) {
        QStringList next;
        for (const QString &w : last)
            next << w + 'a' << w + 'b';
        words += next;
        last = next;
    }
    return words;
}

static QStringList longTexts()
{
    QStringList texts;
    quint32 seed = 12345;
    for (int k = 0; k < 40; ++k) {
        QString t;
        const int bias = k % 8;   // from mostly a to evenly mixed
        for (int i = 0; i < 700; ++i) {
            seed = seed * 1664525u + 1013904223u;
            t += ((seed >> 24) % 16) < 8u + unsigned(bias) ? 'a' : 'b';
        }
        texts << t;
    }
    texts << QString(700, 'a') << QString(350, 'a') + "ab" + QString(350, 'a')
          << QString("aab").repeated(240) << QString("abab").repeated(180);
    return texts;
}

void TestReplaceAll::matchesNaiveScan()
{
    const QStringList texts = allWords(9) + longTexts();
    for (const QString &search : allWords(8)) {
        for (const QString &text : texts) {
            if (search.size() > 6 && text.size() < 10)
                continue;
            const QString got = ReplaceAll::replaceAll(text, search, QStringLiteral("[]"));
            if (got != naiveReplaceAll(text, search, QStringLiteral("[]")))
                QFAIL(qPrintable(QStringLiteral("replacing %1 in %2 gave %3").arg(search, text, got)));
        }
    }
}

QTEST_APPLESS_MAIN(TestReplaceAll)
#include "tst_replaceall.moc"
