#include <QTest>

#include "dialogs/NameTables.h"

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
    const QString labels[] = {u"空色"_qs, u"黒色"_qs, u"青色"_qs, u"青緑色"_qs,
                              u"フクシャ"_qs, u"グレー"_qs, u"緑色"_qs, u"ライム"_qs,
                              u"マゼンタ"_qs, u"栗色"_qs, u"海軍色"_qs, u"オリーブ"_qs,
                              u"オレンジ"_qs, u"ピンク"_qs, u"紫色"_qs, u"赤"_qs,
                              u"銀"_qs, u"コガモ"_qs, u"白"_qs, u"黄色"_qs};
    for (int i = 0; i < 20; ++i)
        QTest::addRow("%s", keywords[i]) << labels[i] << QString::fromLatin1(keywords[i]);

    const QString white = u"白"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("keyword typed") << u"white"_qs << QString();
    QTest::newRow("keyword other case") << u"White"_qs << QString();
    QTest::newRow("trailing space") << white + u' ' << QString();
    QTest::newRow("leading space") << u' ' + white << QString();
    QTest::newRow("ideographic space") << white + QChar(0x3000) << QString();
    QTest::newRow("two labels") << white + white << QString();
    QTest::newRow("one space") << u" "_qs << QString();
}

void TestNameTables::colorName()
{
    QFETCH(QString, label);
    QFETCH(QString, keyword);
    const QString before = label;
    QCOMPARE(Color_Name(label), keyword);
    QCOMPARE(label, before);
}

void TestNameTables::alignName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("left") << u"左揃え"_qs << u"left"_qs;
    QTest::newRow("center") << u"センター揃え"_qs << u"center"_qs;
    QTest::newRow("right") << u"右揃え"_qs << u"right"_qs;
    QTest::newRow("main window's centre word") << u"中央揃え"_qs << QString();
    QTest::newRow("keyword typed") << u"center"_qs << QString();
    QTest::newRow("colour label") << u"白"_qs << QString();
    QTest::newRow("label with space") << u"左揃え "_qs << QString();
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
    QTest::newRow("drive path") << uR"(C:\img\bg.gif)"_qs << u"C:/img/bg.gif"_qs;
    QTest::newRow("relative") << uR"(img\bg.gif)"_qs << u"img/bg.gif"_qs;
    QTest::newRow("network share") << uR"(\\server\share\a.gif)"_qs << u"//server/share/a.gif"_qs;
    QTest::newRow("three in a row") << uR"(a\\\b)"_qs << u"a///b"_qs;
    QTest::newRow("only backslashes") << uR"(\\)"_qs << u"//"_qs;
    QTest::newRow("trailing backslash") << uR"(dir\)"_qs << u"dir/"_qs;
    QTest::newRow("no backslash") << u"http://example.com/a b.gif"_qs << u"http://example.com/a b.gif"_qs;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("others pass through")
        << uR"(D:\ロゴ "x"\<y>\é)"_qs << u"D:/ロゴ \"x\"/<y>/é"_qs;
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
    QCOMPARE(colours.size(), 21);
    QCOMPARE(colours.first(), QString());
    // Each offered label translates, and in keyword order as the table is.
    QStringList keywords;
    for (qsizetype i = 1; i < colours.size(); ++i)
        keywords << Color_Name(colours[i]);
    QVERIFY(!keywords.contains(QString()));
    QStringList sorted = keywords;
    sorted.sort();
    QCOMPARE(keywords, sorted);

    const QStringList aligns = NameTables::alignListEntries();
    QCOMPARE(aligns, (QStringList{QString(), u"左揃え"_qs, u"センター揃え"_qs, u"右揃え"_qs}));
}

void TestNameTables::imageFilter()
{
    QCOMPARE(NameTables::imageFilter(),
             u"すべてのファイル (*.*)|*.*|GIF (*.gif)|*.gif|JPG (*.jpg)|*.jpg|BMP (*.bmp)|*.bmp"_qs);
}

QTEST_APPLESS_MAIN(TestNameTables)
#include "tst_nametables.moc"
