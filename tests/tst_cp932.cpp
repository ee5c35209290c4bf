#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

#include "platform/files/Cp932.h"
#include "support/TestSupport.h"
#include "support/Units.h"

#include <unicode/uchar.h>

namespace {

struct Pair {
    char32_t codePoint;
    QByteArray preferred; // how the character is written back
};

// Every double-byte character of the code page, as Python's cp932 decodes it.
QHash<quint16, Pair> loadPairs()
{
    QHash<quint16, Pair> pairs;
    QFile f(TestSupport::dataPath(QStringLiteral("cp932_pairs.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return pairs;
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().trimmed().split(' ');
        if (cols.size() < 2)
            continue;
        const QByteArray code = QByteArray::fromHex(cols[0]);
        pairs.insert(cols[0].toUShort(nullptr, 16),
                     {char32_t(cols[1].toUInt(nullptr, 16)),
                      cols.size() > 2 ? QByteArray::fromHex(cols[2]) : code});
    }
    return pairs;
}

QString ref(char32_t cp)
{
    return QStringLiteral("&#x") + QString::number(uint(cp), 16).toUpper() + QLatin1Char(';');
}

QString fromCodePoint(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

} // namespace

class TestCp932 : public QObject
{
    Q_OBJECT
private slots:
    void everyPairDecodesAsWindows();
    void everySingleByte();
    void decodes_data();
    void decodes();
    void decodesInPiecesUnderIcuLimit_data();
    void decodesInPiecesUnderIcuLimit();
    void decodesInSharesAsInOnePass_data();
    void decodesInSharesAsInOnePass();
    void encodes_data();
    void encodes();
    void nothingVanishes();
    void randomBytesRoundTrip();
    void lengthMatchesRandomText();
};

void TestCp932::everyPairDecodesAsWindows()
{
    const QHash<quint16, Pair> pairs = loadPairs();
    QCOMPARE(pairs.size(), 9604);
    int rewritten = 0;
    for (int lead = 0; lead < 256; ++lead) {
        for (int trail = 0; trail < 256; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            const QByteArray in(bytes, 2);
            const QString text = Cp932::decode(in).value();
            const QByteArray back = Cp932::encode(text);
            const auto it = pairs.constFind(quint16(lead << 8 | trail));
            if (it != pairs.constEnd()) {
                if (text != fromCodePoint(it->codePoint))
                    QFAIL(qPrintable(QStringLiteral("%1 decodes to %2, not U+%3")
                                         .arg(QString::fromLatin1(in.toHex()), QString::fromLatin1(text.toUtf8().toHex()))
                                         .arg(uint(it->codePoint), 4, 16, QLatin1Char('0'))));
                if (back != it->preferred)
                    QFAIL(qPrintable(QStringLiteral("%1 is written back as %2")
                                         .arg(QString::fromLatin1(in.toHex()), QString::fromLatin1(back.toHex()))));
                rewritten += back != in;
            } else {
                // Not one character: two, one of them possibly a stand-in for
                // a byte, and the bytes come back as they were.
                if (text.size() != 2 || back != in)
                    QFAIL(qPrintable(QStringLiteral("%1 gives %2 chars and back %3")
                                         .arg(QString::fromLatin1(in.toHex())).arg(text.size())
                                         .arg(QString::fromLatin1(back.toHex()))));
            }
        }
    }
    QCOMPARE(rewritten, 398);
}

void TestCp932::everySingleByte()
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray in(1, char(b));
        const QString text = Cp932::decode(in).value();
        QCOMPARE(text.size(), 1);
        const char16_t c = text.at(0).unicode();
        if (b < 0x80)
            QCOMPARE(c, char16_t(b)); // control codes 0x1A, 0x1C, 0x7F included
        else if (b >= 0xA1 && b <= 0xDF)
            QCOMPARE(c, char16_t(0xFF61 + b - 0xA1));
        else
            QCOMPARE(c, char16_t(0xDC00 + b));
        QCOMPARE(Cp932::encode(text), in);
    }
}

void TestCp932::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("controls") << QByteArray("a\x1a\x1c\x7f" "b") << QStringLiteral("a\u001a\u001c\u007fb");
    // Long runs are scanned many units at a time: controls deep inside one.
    QTest::newRow("controls far into the text")
        << QByteArray(37, 'x') + "\x7f" + QByteArray(20, 'y') + "\x1a\x1c"
        << QString(37, QLatin1Char('x')) + QChar(0x7F) + QString(20, QLatin1Char('y')) + QChar(0x1A) + QChar(0x1C);
    QTest::newRow("kanji and kana") << QByteArray("\x8a\xbf\x8e\x9a\xb6\xc5") << QStringLiteral("漢字ｶﾅ");
    QTest::newRow("backslash and tilde stay ASCII") << QByteArray("\\~") << QStringLiteral("\\~");
    QTest::newRow("lead byte before CR LF") << QByteArray("\x81\r\n") << units({0xDC81, u'\r', u'\n'});
    QTest::newRow("lead byte at the end") << QByteArray("a\x88") << units({u'a', 0xDC88});
    QTest::newRow("undefined pair, ASCII second") << QByteArray("\x85\x40") << units({0xDC85, u'@'});
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xef\xbb\xbf") << units({0xDCEF, 0xFF7B, 0xFF7F});
    QTest::newRow("UTF-16LE text") << QByteArray("\xff\xfe" "a\0", 4) << units({0xDCFF, 0xDCFE, u'a', 0});
    QTest::newRow("user-defined area") << QByteArray("\xf0\x40\xf9\xfc") << QStringLiteral("\ue000\ue757");
    QTest::newRow("NEC-selected IBM extension") << QByteArray("\xed\x40") << QStringLiteral("纊");
}

void TestCp932::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Cp932::decode(bytes).value(), text);
}

// ICU takes less than 2^30 units in one call; with that limit lowered, a
// decode still gives the whole text, also where a piece ends inside a
// double-byte character, an undefined pair or a run of swapped controls.
void TestCp932::decodesInPiecesUnderIcuLimit_data()
{
    QTest::addColumn<int>("limit");
    for (int limit : {1, 2, 3, 7, 64})
        QTest::addRow("%d units a call", limit) << limit;
}

void TestCp932::decodesInPiecesUnderIcuLimit()
{
    QFETCH(int, limit);
    const QByteArray bytes = QByteArray("\x93\xfa\x96\x7b a\x1a\x1c\x7f\x85\x40\xa0\xb1\x82\r\n\xfc").repeated(40);
    const QString whole = Cp932::decode(bytes).value();
    const qsizetype was = Cp932::setIcuSpanLimitForTesting(limit);
    const std::optional<QString> pieces = Cp932::decode(bytes);
    Cp932::setIcuSpanLimitForTesting(was);
    QCOMPARE(pieces, whole);
}

// A large text is decoded in shares on several threads; each share after
// the first starts between two characters, so the text is the one a single
// pass gives, wherever the shares would be cut: inside a double-byte
// character, an undefined pair, a run of lead bytes whose pairing depends
// on where it started, or a stretch of kanji with nowhere to cut.
void TestCp932::decodesInSharesAsInOnePass_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("threads");
    const QByteArray mixed = QByteArray("\x93\xfa\x96\x7b a\x1a\x1c\x7f\x85\x40\xa0\xb1\x82\r\n\xfc").repeated(40);
    // 0x81 0x81 is a character: an odd or even start pairs the run differently.
    const QByteArray leads = QByteArray(301, '\x81') + " " + QByteArray(300, '\x81') + "\r\n\x81";
    const QByteArray kanji = QByteArray("\x8a\xbf").repeated(500) + "\n" + QByteArray("\x8e\x9a").repeated(20);
    // Every byte followed by every byte, lead bytes before a byte below 0x40 among them.
    QByteArray pairs;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b)
            pairs.append(char(a)).append(char(b));
    }
    for (int threads : {2, 3, 8}) {
        for (int shift = 0; shift < 3; ++shift) {
            const QByteArray before(shift, 'x');
            QTest::addRow("mixed, %d threads, shifted %d", threads, shift) << before + mixed << threads;
            QTest::addRow("lead bytes, %d threads, shifted %d", threads, shift) << before + leads << threads;
        }
        QTest::addRow("kanji with one line end, %d threads", threads) << kanji << threads;
        QTest::addRow("every pair, %d threads", threads) << pairs << threads;
    }
    QTest::newRow("more threads than bytes") << QByteArray("a\x82\xa0 b") << 16;
}

void TestCp932::decodesInSharesAsInOnePass()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, threads);
    const Cp932::DecodeSharing was = Cp932::setDecodeSharingForTesting({1, bytes.size() + 1});
    const QString whole = Cp932::decode(bytes).value();
    Cp932::setDecodeSharingForTesting({threads, 1});
    QList<QPair<qint64, qint64>> seen;
    const std::optional<QString> shared = Cp932::decode(bytes, [&seen](qint64 done, qint64 total) { seen.append({done, total}); });
    Cp932::setDecodeSharingForTesting(was);
    QCOMPARE(shared, whole);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i].first >= seen[i - 1].first);
}

void TestCp932::encodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QStringLiteral("<P>abc</P>\r\n") << QByteArray("<P>abc</P>\r\n");
    QTest::newRow("controls") << QStringLiteral("\u001a\u001c\u007f") << QByteArray("\x1a\x1c\x7f");
    QTest::newRow("controls far into the text")
        << QString(37, QLatin1Char('x')) + QChar(0x7F) + QString(20, QLatin1Char('y')) + QChar(0x1A) + QChar(0x1C)
        << QByteArray(37, 'x') + "\x7f" + QByteArray(20, 'y') + "\x1a\x1c";
    {
        const QString x(20, QLatin1Char('x'));
        QTest::newRow("private use outside the user area, far into the text")
            << QString(130, QLatin1Char('x')) + QChar(0xF86F) + x + QChar(0xE757) + x + QChar(0xE758) + x
                   + QChar(0xF8FF) + x + QChar(0xF900) + x
            << QByteArray(130, 'x') + "&#xF86F;" + x.toLatin1() + "\xf9\xfc" + x.toLatin1() + "&#xE758;"
                   + x.toLatin1() + "&#xF8FF;" + x.toLatin1() + "&#xF900;" + x.toLatin1();
    }
    QTest::newRow("Japanese") << QStringLiteral("漢字ｶﾅ\u301c") << QByteArray("\x8a\xbf\x8e\x9a\xb6\xc5\x81\x60");
    QTest::newRow("input-method forms")
        << QStringLiteral("\u301c\u2016\u2212\u2014\u00a2\u00a3\u00ac")
        << QByteArray("\x81\x60\x81\x61\x81\x7c\x81\x5c\x81\x91\x81\x92\x81\xca");
    QTest::newRow("Windows forms") << QStringLiteral("\uff5e\u2225\uff0d\u2015\uffe0\uffe1\uffe2")
                                   << QByteArray("\x81\x60\x81\x61\x81\x7c\x81\x5c\x81\x91\x81\x92\x81\xca");
    QTest::newRow("duplicate written in preferred form") << QStringLiteral("≒ⅰ") << QByteArray("\x81\xe0\xfa\x40");
    QTest::newRow("emoji, one reference per code point") << QStringLiteral("a😀b") << QByteArray("a&#x1F600;b");
    QTest::newRow("supplementary kanji") << QStringLiteral("𠮷野家") << QByteArray("&#x20BB7;\x96\xec\x89\xc6");
    QTest::newRow("Hangul") << QStringLiteral("한") << QByteArray("&#xD55C;");
    QTest::newRow("accented Latin") << QStringLiteral("café") << QByteArray("caf&#xE9;");
    QTest::newRow("yen sign gets no look-alike") << QStringLiteral("\u00a5") << QByteArray("&#xA5;");
    QTest::newRow("default ignorables")
        << QStringLiteral("\u00ad\u200b\u200d\ufeff\ufe0f")
        << QByteArray("&#xAD;&#x200B;&#x200D;&#xFEFF;&#xFE0F;");
    QTest::newRow("escaped bytes") << units({0xDC81, 0xDCFF}) << QByteArray("\x81\xff");
    QTest::newRow("lone high surrogate") << units({u'a', 0xD83D, u'b'}) << QByteArray("a&#xFFFD;b");
    QTest::newRow("lone high surrogate at the end") << units({u'a', 0xD83D}) << QByteArray("a&#xFFFD;");
    QTest::newRow("lone low surrogate not a byte") << units({0xDC41, 0xDFFF}) << QByteArray("&#xFFFD;&#xFFFD;");
    // The encoder works in pieces of 16384 units: a pair across the seam.
    QTest::newRow("surrogate pair across a piece")
        << QString(16383, QLatin1Char('x')) + QStringLiteral("😀")
        << QByteArray(16383, 'x') + "&#x1F600;";
    QTest::newRow("escape after a piece of text")
        << QString(16384, QChar(0x3042)) + units({0xDC81})
        << QByteArray("\x82\xa0").repeated(16384) + "\x81";
}

void TestCp932::encodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp932::encode(text), bytes);
    QCOMPARE(Cp932::encodedLength(text), qint64(bytes.size()));
}

// Every code point is written as something: a code of the page that reads
// back as the same character (or as the Windows form of an input-method
// character), or its reference.
void TestCp932::nothingVanishes()
{
    const QHash<char32_t, char32_t> imeForms = {{0x301C, 0xFF5E}, {0x2016, 0x2225}, {0x2212, 0xFF0D},
                                                {0x2014, 0x2015}, {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1},
                                                {0x00AC, 0xFFE2}};
    int ignorables = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QString text = fromCodePoint(cp);
        const QByteArray bytes = Cp932::encode(text);
        if (u_hasBinaryProperty(UChar32(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && bytes.startsWith("&#x"))
            ++ignorables;
        bool ok;
        if (bytes.startsWith("&#x"))
            ok = QString::fromLatin1(bytes) == ref(cp);
        else
            ok = Cp932::decode(bytes) == fromCodePoint(imeForms.value(cp, cp));
        if (!ok)
            QFAIL(qPrintable(QStringLiteral("U+%1 written as %2").arg(uint(cp), 4, 16).arg(QString::fromLatin1(bytes.toHex()))));
    }
    // ICU's own callbacks would have dropped each of these.
    QVERIFY2(ignorables >= 66, qPrintable(QString::number(ignorables)));
}

// Bytes that are not code page 932 survive: 2 MB of random bytes come back
// unchanged. The codes defined twice are left out here (they are written in
// their preferred form, checked above).
void TestCp932::randomBytesRoundTrip()
{
    const QHash<quint16, Pair> pairs = loadPairs();
    QVERIFY(!pairs.isEmpty());
    QRandomGenerator rng(932);
    QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        const quint16 code = quint16(uchar(bytes[i]) << 8 | uchar(bytes[i + 1]));
        const auto it = pairs.constFind(code);
        if (it != pairs.constEnd() && it->preferred != bytes.mid(i, 2))
            bytes[i + 1] = ' ';
    }
    const QString text = Cp932::decode(bytes).value();
    const QByteArray back = Cp932::encode(text);
    QCOMPARE(back.size(), bytes.size());
    QVERIFY(back == bytes);
    QCOMPARE(Cp932::encodedLength(text), qint64(bytes.size()));
}

// The length is that of the encoding for any mix of units, lone surrogates
// and pairs included.
void TestCp932::lengthMatchesRandomText()
{
    QRandomGenerator rng(31);
    QString text;
    const char16_t pool[] = {u'a', u'\r', u'\n', u'&', 0x3042, 0x6F22, 0xFF76, 0x301C, 0x00E9, 0x200B,
                             0xD83D, 0xDE00, 0xDC81, 0xDC41, 0xD842, 0xDFB7, 0x001A, 0xFFFF};
    for (int i = 0; i < 200000; ++i)
        text.append(QChar(pool[rng.bounded(int(std::size(pool)))]));
    QCOMPARE(Cp932::encodedLength(text), qint64(Cp932::encode(text).size()));
}

QTEST_GUILESS_MAIN(TestCp932)
#include "tst_cp932.moc"
