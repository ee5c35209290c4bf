// The encodings a file is read and written in. The corpus in
// tests/data/encodings (made by Python's codecs, tests/scripts/
// make_encoding_corpus.py) is read as what each file is, code page 932 files
// of every kind as code page 932, and each saved again is the same bytes and
// the final line end. Bad input keeps its bytes; conversions write what the
// target encoding can hold and references for the rest.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/files/Encoding.h"
#include "platform/files/TextFile.h"
#include "support/FileBytes.h"

namespace {

QString corpus()
{
    return QStringLiteral(VELLORAN_TEST_DATA "/encodings");
}

std::optional<Charset> charsetNamed(const QString &name)
{
    for (const Encoding &e : Encodings::choices()) {
        if (Encodings::name(e) == name)
            return e.charset;
    }
    return std::nullopt;
}

} // namespace

class TestEncodings : public QObject
{
    Q_OBJECT

private slots:
    void corpusReadAsWhatItIsAndSavedUnchanged_data();
    void corpusReadAsWhatItIsAndSavedUnchanged();
    void badInputKeepsItsBytes_data();
    void badInputKeepsItsBytes();
    void convertsWhatTheEncodingHolds_data();
    void convertsWhatTheEncodingHolds();
    void declarationBreaksOnlyATie();
    void chosenIso2022JpCutInAPairKeepsTheText();
};

void TestEncodings::corpusReadAsWhatItIsAndSavedUnchanged_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("encoding");
    QFile manifest(corpus() + QStringLiteral("/MANIFEST.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!manifest.atEnd()) {
        const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        QCOMPARE(parts.size(), 2);
        QTest::newRow(qPrintable(parts[0])) << parts[0] << parts[1];
        ++rows;
    }
    QVERIFY(rows > 40);
}

void TestEncodings::corpusReadAsWhatItIsAndSavedUnchanged()
{
    QFETCH(QString, file);
    QFETCH(QString, encoding);
    const QByteArray original = readBytes(corpus() + QLatin1Char('/') + file);
    Encoding found{Charset::Utf16Be, true};
    TextFile::Error error = TextFile::Error::None;
    const std::optional<QString> text = TextFile::read(corpus() + QLatin1Char('/') + file, &error, {}, &found);
    QVERIFY(text);
    QCOMPARE(Encodings::name(found), encoding);
    // The text as the codec that wrote the file reads it (files with bytes
    // no character uses have no such text).
    const QHash<QString, QString> codecs = {
        {QStringLiteral("Shift_JIS"), QStringLiteral("cp932")},     {QStringLiteral("UTF-8"), QStringLiteral("utf-8")},
        {QStringLiteral("UTF-8 (BOM)"), QStringLiteral("utf-8-sig")}, {QStringLiteral("UTF-16 LE"), QStringLiteral("utf-16")},
        {QStringLiteral("UTF-16 BE"), QStringLiteral("utf-16")},    {QStringLiteral("EUC-JP"), QStringLiteral("euc_jp")},
        {QStringLiteral("ISO-2022-JP"), QStringLiteral("iso2022_jp")}};
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nd = open(sys.argv[1], 'rb').read()\n"
                                 "try: t = d.decode(sys.argv[2])\nexcept UnicodeDecodeError: sys.exit(3)\n"
                                 "sys.stdout.buffer.write(t.encode('utf-8', 'surrogatepass'))"),
                  corpus() + QLatin1Char('/') + file, codecs.value(encoding)});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY(python.exitCode() == 0 || file.contains(QLatin1String("undecodable")));
    if (python.exitCode() == 0)
        QCOMPARE(*text, QString::fromUtf8(python.readAllStandardOutput()));
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.html"));
    QVERIFY(TextFile::write(saved, *text, &error, {}, found));
    QCOMPARE(readBytes(saved), original + Encodings::lineEnd(found.charset));
}

void TestEncodings::badInputKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("chosen");   // empty: found by the bytes
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("lineEnd");
    const QByteArray crlf("\r\n"), le("\r\0\n\0", 4), be("\0\r\0\n", 4);
    QTest::newRow("UTF-16 LE cut at an odd byte") << QByteArray("\xFF\xFE" "a\0b", 5) << QString()
                                                  << QStringLiteral("Shift_JIS") << crlf;
    QTest::newRow("UTF-16 LE chosen, odd count") << QByteArray("\xFF\xFE" "a\0b", 5) << QStringLiteral("UTF-16 LE")
                                                 << QString() << QByteArray();
    QTest::newRow("a UTF-16 LE mark alone") << QByteArray("\xFF\xFE") << QString() << QStringLiteral("UTF-16 LE") << le;
    QTest::newRow("a UTF-16 BE mark alone") << QByteArray("\xFE\xFF") << QString() << QStringLiteral("UTF-16 BE") << be;
    QTest::newRow("a UTF-8 mark alone") << QByteArray("\xEF\xBB\xBF") << QString() << QStringLiteral("UTF-8 (BOM)")
                                        << crlf;
    QTest::newRow("lone surrogates in UTF-16 LE")
        << QByteArray("\xFF\xFE" "\x00\xD8" "a\0" "\x00\xDC" "\x80\xDC" "\r\0\n\0", 14) << QString()
        << QStringLiteral("UTF-16 LE") << le;
    QTest::newRow("lone surrogates in UTF-16 BE") << QByteArray("\xFE\xFF" "\xDB\xFF" "\0\r\0\n", 8) << QString()
                                                  << QStringLiteral("UTF-16 BE") << be;
    QTest::newRow("UTF-8 mark, overlong and surrogate forms")
        << QByteArray("\xEF\xBB\xBF" "\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE3\x81\r\n") << QString()
        << QStringLiteral("UTF-8 (BOM)") << crlf;
    QTest::newRow("overlong UTF-8, found by the bytes") << QByteArray("\xC0\xAF\xE3\x81\x82\r\n") << QString()
                                                        << QStringLiteral("Shift_JIS") << crlf;
    // Valid from its start, so taken for UTF-8 until decoding finds the
    // stray bytes; large enough to be decoded in shares on several threads.
    QByteArray large;
    while (large.size() < 3 << 20)
        large += "<P>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text</P>\r\n";
    const QByteArray stray = large + "\xE6\x97\r\n" + large + "\xC0\xAF\xFF\r\n";
    QTest::newRow("large UTF-8, stray bytes late") << stray << QString() << QStringLiteral("Shift_JIS") << crlf;
    QTest::newRow("large UTF-8, stray bytes late, chosen") << stray << QStringLiteral("UTF-8")
                                                           << QStringLiteral("UTF-8") << crlf;
    QTest::newRow("UTF-8 chosen for code page 932") << QByteArray("\x93\xFA\x96\x7B\x82\xA0\r\n")
                                                    << QStringLiteral("UTF-8") << QStringLiteral("UTF-8") << crlf;
    // Escapes that would not be written back as they are: read as code page 932.
    QTest::newRow("ISO-2022-JP escape cut short") << QByteArray("\x1B$B$\"\x1B$") << QString()
                                                  << QStringLiteral("Shift_JIS") << crlf;
    QTest::newRow("ISO-2022-JP with 8-bit bytes") << QByteArray("\x1B$B$\"\x1B(B\xA1\xA2\r\n") << QString()
                                                  << QStringLiteral("Shift_JIS") << crlf;
    QTest::newRow("ISO-2022-JP, escapes not as written back") << QByteArray("\x1B(Babc\x1B(B\r\n") << QString()
                                                              << QStringLiteral("Shift_JIS") << crlf;
    QTest::newRow("EUC-JP chosen, bytes not EUC-JP") << QByteArray("\x82\xA0\xA4\xA2\x8F\xA1\r\n")
                                                     << QStringLiteral("EUC-JP") << QStringLiteral("EUC-JP") << crlf;
}

// Whatever the bytes, the read ends and a save with no edit writes them
// back, or the read is refused cleanly.
void TestEncodings::badInputKeepsItsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, chosen);
    QFETCH(QString, encoding);
    QFETCH(QByteArray, lineEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.html"));
    QVERIFY(writeBytes(path, bytes));
    Encoding found;
    TextFile::Error error = TextFile::Error::None;
    const std::optional<QString> text =
        TextFile::read(path, &error, {}, &found, chosen.isEmpty() ? std::nullopt : charsetNamed(chosen));
    if (encoding.isEmpty()) {
        QVERIFY(!text);
        QCOMPARE(error, TextFile::Error::DecodeFailed);
        return;
    }
    QVERIFY(text);
    QCOMPARE(Encodings::name(found), encoding);
    const QString saved = dir.filePath(QStringLiteral("out.html"));
    QVERIFY(TextFile::write(saved, *text, &error, {}, found));
    // The line rules add a line end after a last line without one.
    QByteArray expected = bytes;
    const qsizetype bom = found.bom ? (found.charset == Charset::Utf8 ? 3 : 2) : 0;
    if (bytes.size() > bom && !bytes.endsWith(lineEnd))
        expected += lineEnd;
    QCOMPARE(readBytes(saved), expected + lineEnd);
}

void TestEncodings::convertsWhatTheEncodingHolds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("python");   // the codec that writes the same
    const QString ja = QStringLiteral("日本語のテキスト、ｶﾀｶﾅ①\r\n");
    QTest::newRow("UTF-8") << ja + QStringLiteral("한국어 😀\r\n") << QStringLiteral("UTF-8") << QStringLiteral("utf-8");
    QTest::newRow("UTF-8 (BOM)") << ja << QStringLiteral("UTF-8 (BOM)") << QStringLiteral("utf-8-sig");
    QTest::newRow("UTF-16 LE") << ja + QStringLiteral("😀\r\n") << QStringLiteral("UTF-16 LE")
                               << QStringLiteral("utf-16");
    QTest::newRow("UTF-16 BE") << ja << QStringLiteral("UTF-16 BE") << QStringLiteral("utf-16-be-with-bom");
    QTest::newRow("EUC-JP") << QStringLiteral("日本語のテキスト、ｶﾀｶﾅ\r\n") << QStringLiteral("EUC-JP")
                            << QStringLiteral("euc_jp");
    QTest::newRow("ISO-2022-JP") << QStringLiteral("日本語 text のテキスト\r\nabc\r\n") << QStringLiteral("ISO-2022-JP")
                                 << QStringLiteral("iso2022_jp");
    // What the encoding lacks is written as references.
    QTest::newRow("EUC-JP, Hangul and emoji") << QStringLiteral("あ한😀\r\n") << QStringLiteral("EUC-JP")
                                              << QStringLiteral("euc_jp");
    QTest::newRow("ISO-2022-JP, Hangul") << QStringLiteral("あ한\r\n") << QStringLiteral("ISO-2022-JP")
                                         << QStringLiteral("iso2022_jp");
    // ICU would write this one as the numero sign.
    QTest::newRow("ISO-2022-JP, private use") << QStringLiteral("あ\uF86Fい\r\n") << QStringLiteral("ISO-2022-JP")
                                              << QStringLiteral("iso2022_jp");
    QTest::newRow("Shift_JIS") << ja << QStringLiteral("Shift_JIS") << QStringLiteral("cp932");
    QTest::newRow("Shift_JIS, emoji") << QStringLiteral("あ😀\r\n") << QStringLiteral("Shift_JIS") << QStringLiteral("cp932");
}

void TestEncodings::convertsWhatTheEncodingHolds()
{
    QFETCH(QString, text);
    QFETCH(QString, encoding);
    QFETCH(QString, python);
    const std::optional<Charset> charset = charsetNamed(encoding);
    QVERIFY(charset);
    const Encoding e{*charset, encoding.contains(QLatin1String("BOM")) || encoding.startsWith(QLatin1String("UTF-16"))};
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("out.html"));
    TextFile::Error error = TextFile::Error::None;
    bool readsBack = false;
    QVERIFY(TextFile::write(saved, text, &error, {}, e, &readsBack));
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys; t=sys.stdin.buffer.read().decode('utf-8') + '\\r\\n'; c=sys.argv[1]\n"
                            "if c == 'utf-16': out = b'\\xff\\xfe' + t.encode('utf-16-le')\n"
                            "elif c == 'utf-16-be-with-bom': out = b'\\xfe\\xff' + t.encode('utf-16-be')\n"
                            "else: out = t.encode(c, 'xmlcharrefreplace')\n"
                            "sys.stdout.buffer.write(out)"),
             python});
    p.write(text.toUtf8());
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QByteArray expected = p.readAllStandardOutput();
    // Python writes references in decimal; the program in hexadecimal, as code page 932 does.
    expected.replace("&#54620;", "&#xD55C;").replace("&#128512;", "&#x1F600;").replace("&#63599;", "&#xF86F;");
    QCOMPARE(readBytes(saved), expected);
    // And read back as the same text (and the CR LF a save adds), unless
    // the save says it wrote references.
    Encoding found;
    const std::optional<QString> back = TextFile::read(saved, &error, {}, &found, e.charset);
    QVERIFY(back);
    QCOMPARE(found, e);
    QCOMPARE(readsBack, !expected.contains("&#x"));
    QCOMPARE(*back == text + QStringLiteral("\r\n"), readsBack);
}

// A <meta> naming EUC-JP decides only what uchardet cannot: a code page
// 932 page that claims EUC-JP is still code page 932, and one claiming
// UTF-8 that is not is not read as UTF-8.
void TestEncodings::declarationBreaksOnlyATie()
{
    const QByteArray meta = "<META http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">\r\n";
    QCOMPARE(Encodings::declaredCharset(meta), QByteArray("euc-jp"));
    QCOMPARE(Encodings::declaredCharset("<meta charset='utf-8'>"), QByteArray("utf-8"));
    QCOMPARE(Encodings::declaredCharset(QByteArray(1100, ' ') + "<meta charset=euc-jp>"), QByteArray());
    // Two EUC-JP hiragana that are also four half-width katakana of code page 932.
    const QByteArray tie = "\xA4\xA2\xA4\xA4\r\n";
    QCOMPARE(Encodings::detect(tie).charset, Charset::Cp932);
    QCOMPARE(Encodings::detect(meta + tie).charset, Charset::EucJp);
    const QByteArray sjis = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\x91\r\n";
    QCOMPARE(Encodings::detect(meta + sjis).charset, Charset::Cp932);
    QCOMPARE(Encodings::detect("<meta charset=\"utf-8\">\r\n" + sjis).charset, Charset::Cp932);
}

// ISO-2022-JP chosen for a file cut inside a pair: the read ends and keeps
// the byte and the line end, as characters.
void TestEncodings::chosenIso2022JpCutInAPairKeepsTheText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.txt"));
    QVERIFY(writeBytes(path, "\x1B$B$\"$\r\nb\r\n"));
    TextFile::Error error = TextFile::Error::None;
    const std::optional<QString> text = TextFile::read(path, &error, {}, nullptr, Charset::Iso2022Jp);
    QVERIFY(text);
    QCOMPARE(*text, QStringLiteral("あ$\r\nb\r\n"));
}

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
