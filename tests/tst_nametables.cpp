/*
 * Checks the name tables that turn the Japanese labels of the dialogs into HTML keywords, the
 * lists that offer those labels, the slash conversion for paths and the file dialog filter. Most
 * tests are driven by tables: a data function fills rows and the function of the same name runs
 * once for each row. Lookups must match a label exactly, and anything else gives an empty string.
 * The list test feeds the offered labels back through the lookup, so list and table cannot drift
 * apart unnoticed.
 */
#include <QTest>

#include "dialogs/NameTables.h"

using namespace Qt::StringLiterals;

// Qt Test runs the private slots in the order declared; a slot ending in _data is not a test
// itself but supplies the rows for its namesake.
class TestNameTables : public QObject
{
    Q_OBJECT
private slots:
    void colorName_data();
    void colorName();
    void alignName_data();
    void alignName();
    void slashPath_data();
    void slashPath();
    void slashPathPastShortPositions();
    void lists();
    void imageFilter();
};

void TestNameTables::colorName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("keyword");
    // Every row, so a wrong pairing anywhere in the table shows.
    const char *keywords[] = {"aqua", "black", "blue", "cyan", "fuchsia", "gray", "green",
                              "lime", "magenta", "maroon", "navy", "olive", "orange", "pink",
                              "purple", "red", "silver", "teal", "white", "yellow"};
    const QString labels[] = {u"空色"_s, u"黒色"_s, u"青色"_s, u"青緑色"_s,
                              u"フクシャ"_s, u"グレー"_s, u"緑色"_s, u"ライム"_s,
                              u"マゼンタ"_s, u"栗色"_s, u"海軍色"_s, u"オリーブ"_s,
                              u"オレンジ"_s, u"ピンク"_s, u"紫色"_s, u"赤"_s,
                              u"銀"_s, u"コガモ"_s, u"白"_s, u"黄色"_s};
    // The two arrays are paired by index, so they must keep the same order and length: index 4
    // expects フクシャ to give fuchsia.
    for (int i = 0; i < 20; ++i)
        QTest::addRow("%s", keywords[i]) << labels[i] << QString::fromLatin1(keywords[i]);

    const QString white = u"白"_s;
    // QString compares null and empty as equal, so the rows expecting QString() accept either as
    // the answer for no match.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("keyword typed") << u"white"_s << QString();
    QTest::newRow("keyword other case") << u"White"_s << QString();
    // 白 alone is a valid label, so these rows fail to match only because of what is added: nothing
    // may be trimmed, not even U+3000.
    QTest::newRow("trailing space") << white + u' ' << QString();
    QTest::newRow("leading space") << u' ' + white << QString();
    QTest::newRow("ideographic space") << white + QChar(0x3000) << QString();
    QTest::newRow("two labels") << white + white << QString();
    QTest::newRow("one space") << u" "_s << QString();
}

void TestNameTables::colorName()
{
    QFETCH(QString, label);
    QFETCH(QString, keyword);
    // Kept so that the last comparison shows whether the lookup changed its argument.
    const QString before = label;
    QCOMPARE(Color_Name(label), keyword);
    QCOMPARE(label, before);
}

void TestNameTables::alignName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("left") << u"左揃え"_s << u"left"_s;
    QTest::newRow("center") << u"センター揃え"_s << u"center"_s;
    QTest::newRow("right") << u"右揃え"_s << u"right"_s;
    // Differs from the accepted センター揃え in wording only, and must not be taken for it.
    QTest::newRow("main window's centre word") << u"中央揃え"_s << QString();
    QTest::newRow("keyword typed") << u"center"_s << QString();
    QTest::newRow("colour label") << u"白"_s << QString();
    QTest::newRow("label with space") << u"左揃え "_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestNameTables::alignName()
{
    QFETCH(QString, label);
    QFETCH(QString, keyword);
    QCOMPARE(Align_Name(label), keyword);
}

void TestNameTables::slashPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive path") << uR"(C:\img\bg.gif)"_s << u"C:/img/bg.gif"_s;
    QTest::newRow("relative") << uR"(img\bg.gif)"_s << u"img/bg.gif"_s;
    // Each backslash is converted by itself, so the leading pair stays two characters and runs are
    // not collapsed.
    QTest::newRow("network share") << uR"(\\server\share\a.gif)"_s << u"//server/share/a.gif"_s;
    QTest::newRow("three in a row") << uR"(a\\\b)"_s << u"a///b"_s;
    QTest::newRow("only backslashes") << uR"(\\)"_s << u"//"_s;
    QTest::newRow("trailing backslash") << uR"(dir\)"_s << u"dir/"_s;
    QTest::newRow("no backslash") << u"http://example.com/a b.gif"_s << u"http://example.com/a b.gif"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("others pass through")
        << uR"(D:\ロゴ "x"\<y>\é)"_s << u"D:/ロゴ \"x\"/<y>/é"_s;
}

void TestNameTables::slashPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(Slash_Path(path), expected);
}

void TestNameTables::slashPathPastShortPositions()
{
    // Backslashes at and beyond position 32767 are converted like the rest.
    QString path(70000, u'x');
    // The positions include the first and last index and both sides of 32767 and 65535.
    for (int pos : {0, 32765, 32766, 32767, 32768, 65535, 65536, 69999})
        path[pos] = u'\\';
    QString expected = path;
    expected.replace(u'\\', u'/');
    const QString out = Slash_Path(path);
    QCOMPARE(out.size(), path.size());
    QVERIFY(!out.contains(u'\\'));
    QCOMPARE(out, expected);
}

void TestNameTables::lists()
{
    const QStringList colours = NameTables::colourListEntries();
    // The 20 colours plus the empty entry that comes first.
    QCOMPARE(colours.size(), 21);
    QCOMPARE(colours.first(), QString());
    // Each offered label translates, and in keyword order as the table is.
    QStringList keywords;
    for (qsizetype i = 1; i < colours.size(); ++i)
        keywords << Color_Name(colours[i]);
    // A label the lookup does not know would add an empty keyword here.
    QVERIFY(!keywords.contains(QString()));
    QStringList sorted = keywords;
    sorted.sort();
    QCOMPARE(keywords, sorted);

    const QStringList aligns = NameTables::alignListEntries();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(aligns, (QStringList{QString(), u"左揃え"_s, u"センター揃え"_s, u"右揃え"_s}));
}

void TestNameTables::imageFilter()
{
    // Descriptions and patterns alternate between the bars, four pairs in all.
    QCOMPARE(NameTables::imageFilter(),
             u"すべてのファイル (*.*)|*.*|GIF (*.gif)|*.gif|JPG (*.jpg)|*.jpg|BMP (*.bmp)|*.bmp"_s);
}

// Runs the tests without creating an application object, so nothing called here may depend on one.
QTEST_APPLESS_MAIN(TestNameTables)
#include "tst_nametables.moc"
