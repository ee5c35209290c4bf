/*
 * Checks the opening and closing texts that the Compose functions build for the body, heading,
 * rule, image and link tags. Each _data slot fills a table of field values with the exact text
 * expected, and its partner passes the fields on and compares both halves of the TagTexts at once.
 * Blanks, quotes and the order of attributes therefore all count. The rows also pin down which
 * fields are translated from a label to a keyword and which are copied as typed. The tests share
 * nothing but the constant labels.
 */
#include <QTest>

#include "dialogs/Compose.h"

using namespace Qt::StringLiterals;

// The labels the lists offer, as the user picks them.
static const QString kWhite = u"白"_s;
// The spelling is not uniform: kWhite and kRed lack the 色 that the other four colours end in. A
// label that differs in one character would be expected to give an empty value.
static const QString kBlack = u"黒色"_s;
static const QString kBlue = u"青色"_s;
static const QString kRed = u"赤"_s;
static const QString kYellow = u"黄色"_s;
static const QString kAqua = u"空色"_s;
static const QString kLeft = u"左揃え"_s;
static const QString kCenter = u"センター揃え"_s;
static const QString kRight = u"右揃え"_s;
// Means the same as kCenter but is spelled differently, and the heading rows expect it not to be
// recognised.
static const QString kMainCentre = u"中央揃え"_s;

class TestCompose : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the table of a test by its name plus _data, so the two must be renamed
    // together.
    void body_data();
    void body();
    void heading_data();
    void heading();
    void rule_data();
    void rule();
    void image_data();
    void image();
    void link_data();
    void link();
};

// An empty field leaves its attribute out together with its blank. A field with any content writes
// the attribute, and a colour that is not one of the labels gives it an empty value.
void TestCompose::body_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<QStringList>("colours");   // BGCOLOR, TEXT, LINK, VLINK, ALINK
    QTest::addColumn<QString>("open");
    // One entry for each colour, since body() reads the indexes 0 to 4 from every row.
    const QStringList none{"", "", "", "", ""};

    QTest::newRow("all reset") << "" << none << "<BODY>";
    QTest::newRow("text colour only") << "" << QStringList{"", kBlack, "", "", ""}
                                      << "<BODY TEXT=\"black\">";
    // Backslashes in the address become slashes. The empty TEXT between the two colours leaves no
    // gap in the tag.
    QTest::newRow("image, background and link")
        << uR"(C:\img\bg.gif)"_s << QStringList{kWhite, "", kBlue, "", ""}
        << "<BODY BACKGROUND=\"C:/img/bg.gif\" BGCOLOR=\"white\" LINK=\"blue\">";
    QTest::newRow("active link only") << "" << QStringList{"", "", "", "", kRed}
                                      << "<BODY ALINK=\"red\">";
    QTest::newRow("relative image only") << uR"(img\bg.gif)"_s << none
                                         << "<BODY BACKGROUND=\"img/bg.gif\">";
    QTest::newRow("address with slashes unchanged") << "http://example.com/a/bg.gif" << none
                                                    << "<BODY BACKGROUND=\"http://example.com/a/bg.gif\">";
    QTest::newRow("all six in fixed order")
        << "bg.gif" << QStringList{kYellow, kAqua, kRed, kBlue, kBlack}
        << "<BODY BACKGROUND=\"bg.gif\" BGCOLOR=\"yellow\" TEXT=\"aqua\" LINK=\"red\" VLINK=\"blue\" ALINK=\"black\">";
    QTest::newRow("colours without image: one blank each")
        << "" << QStringList{kWhite, "", "", kRed, ""} << "<BODY BGCOLOR=\"white\" VLINK=\"red\">";
    QTest::newRow("typed space is content") << "" << QStringList{"", "", "", " ", ""}
                                            << "<BODY VLINK=\"\">";
    // Only the Japanese label is translated: the keyword "white" is itself no label, so the
    // attribute is written with an empty value.
    QTest::newRow("keyword typed is not a label") << "" << QStringList{"white", "", "", "", ""}
                                                  << "<BODY BGCOLOR=\"\">";
    // The address is no label, so its blanks are kept, while a blank colour above gives an empty
    // value.
    QTest::newRow("image of blanks") << "  " << none << "<BODY BACKGROUND=\"  \">";
    // Only the backslash changes: a"b>\c becomes a"b>/c, with the quote and the bracket copied.
    QTest::newRow("quote not escaped") << R"(a"b>\c)" << none << "<BODY BACKGROUND=\"a\"b>/c\">";
}

void TestCompose::body()
{
    QFETCH(QString, background);
    QFETCH(QStringList, colours);
    QFETCH(QString, open);
    Compose::BodyFields f;
    f.background = background;
    for (int i = 0; i < 5; ++i)
        f.colours[i] = colours[i];
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(Compose::body(f), (TagTexts{open, "</BODY>"}));
}

// The level goes into both tags, and the text follows the opening tag, so the closing half is the
// bare end tag.
void TestCompose::heading_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("align");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");

    QTest::newRow("level 3, text") << 3 << "" << u"はじめに"_s << u"<H3>はじめに"_s << "</H3>";
    QTest::newRow("centre, Title") << 1 << kCenter << "Title" << "<H1 ALIGN=\"center\">Title" << "</H1>";
    QTest::newRow("nothing changed") << 1 << "" << "" << "<H1>" << "</H1>";
    QTest::newRow("level 6 in both tags") << 6 << "" << "x" << "<H6>x" << "</H6>";
    QTest::newRow("level 2 digit right after H") << 2 << "" << "" << "<H2>" << "</H2>";
    QTest::newRow("left") << 5 << kLeft << "" << "<H5 ALIGN=\"left\">" << "</H5>";
    QTest::newRow("right") << 4 << kRight << "a" << "<H4 ALIGN=\"right\">a" << "</H4>";
    QTest::newRow("no alignment, no blank") << 4 << "" << "a" << "<H4>a" << "</H4>";
    // Markup characters and the blank at the end of the text come through unchanged.
    QTest::newRow("markup characters unchanged") << 1 << "" << "a<b&c> \"d\" " << "<H1>a<b&c> \"d\" " << "</H1>";
    QTest::newRow("main window's centre word") << 2 << kMainCentre << "" << "<H2 ALIGN=\"\">" << "</H2>";
    QTest::newRow("blank alignment") << 2 << " " << "" << "<H2 ALIGN=\"\">" << "</H2>";
}

void TestCompose::heading()
{
    QFETCH(int, level);
    QFETCH(QString, align);
    QFETCH(QString, text);
    QFETCH(QString, open);
    QFETCH(QString, close);
    // The fields are given by position, and align and text are both strings: swapping them would
    // still compile.
    QCOMPARE(Compose::heading({level, align, text}), (TagTexts{open, close}));
}

// The opening text starts as "<HR " and each attribute brings a blank of its own, so two blanks
// stand before the first one. A size of 3 gives "<HR " and then " SIZE="3"". The closing bracket
// is the second half of the pair.
void TestCompose::rule_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<QString>("align");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("noShade");
    QTest::addColumn<QString>("open");

    QTest::newRow("nothing") << "" << "" << false << "" << "" << false << "<HR ";
    QTest::newRow("thickness only: two blanks") << "3" << "" << false << "" << "" << false << "<HR  SIZE=\"3\"";
    // The percent sign goes inside the quotes, right after the number: 80 becomes "80%". NOSHADE
    // stands last and takes no value.
    QTest::newRow("worked example") << "2" << "80" << true << kCenter << kRed << true
                                    << "<HR  SIZE=\"2\" WIDTH=\"80%\" ALIGN=\"center\" COLOR=\"red\" NOSHADE";
    // The percent flag counts only when there is a width, so alone it writes nothing.
    QTest::newRow("percent without length") << "" << "" << true << "" << "" << false << "<HR ";
    QTest::newRow("length percent") << "" << "50" << true << "" << "" << false << "<HR  WIDTH=\"50%\"";
    QTest::newRow("length plain") << "" << "50" << false << "" << "" << false << "<HR  WIDTH=\"50\"";
    QTest::newRow("blank thickness") << " " << "" << false << "" << "" << false << "<HR  SIZE=\" \"";
    QTest::newRow("typed alignment") << "" << "" << false << "middle" << "" << false << "<HR  ALIGN=\"\"";
    QTest::newRow("typed colour") << "" << "" << false << "" << "red" << false << "<HR  COLOR=\"\"";
    QTest::newRow("no shade only") << "" << "" << false << "" << "" << true << "<HR  NOSHADE";
    QTest::newRow("left and white") << "" << "" << false << kLeft << kWhite << false
                                    << "<HR  ALIGN=\"left\" COLOR=\"white\"";
    // Size and width are copied without any check, so the percent sign lands behind the typed
    // quote: 9" gives "9"%".
    QTest::newRow("line break and quote copied") << "1\r\n2" << "9\"" << true << "" << "" << false
                                                 << "<HR  SIZE=\"1\r\n2\" WIDTH=\"9\"%\"";
}

void TestCompose::rule()
{
    QFETCH(QString, size);
    QFETCH(QString, width);
    QFETCH(bool, percent);
    QFETCH(QString, align);
    QFETCH(QString, colour);
    QFETCH(bool, noShade);
    QFETCH(QString, open);
    QCOMPARE(Compose::rule({size, width, percent, align, colour, noShade}), (TagTexts{open, ">"}));
}

void TestCompose::image_data()
{
    // Fields by index: 0 SRC, 1 LOWSRC, 2 VSPACE, 3 HSPACE, 4 WIDTH, 5 HEIGHT, 6 BORDER, 7 ALT.
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QString>("align");
    QTest::addColumn<bool>("widthPercent");
    QTest::addColumn<bool>("heightPercent");
    QTest::addColumn<QString>("open");
    // Eight entries, because with() and image() reach them by index up to 7.
    const QStringList none(8, QString());
    // Builds a row from the few fields that matter: the index picks the field, and the others stay
    // empty.
    auto with = [&](std::initializer_list<std::pair<int, QString>> set) {
        QStringList t = none;
        for (const auto &[i, v] : set)
            t[i] = v;
        return t;
    };

    // Unlike the rule, the tag starts without a blank at its end, so a single blank separates the
    // first attribute.
    QTest::newRow("nothing") << none << "" << false << false << "<IMG";
    QTest::newRow("low resolution only") << with({{1, uR"(C:\img\small.gif)"_s}}) << "" << false << false
                                         << "<IMG LOWSRC=\"C:/img/small.gif\"";
    QTest::newRow("each address converted")
        << with({{0, uR"(a\b.gif)"_s}, {1, uR"(c\d.gif)"_s}}) << "" << false << false
        << "<IMG SRC=\"a/b.gif\" LOWSRC=\"c/d.gif\"";
    QTest::newRow("web address unchanged") << with({{0, "http://example.com/a.gif"}}) << "" << false << false
                                           << "<IMG SRC=\"http://example.com/a.gif\"";
    QTest::newRow("percent without width") << none << "" << true << true << "<IMG";
    QTest::newRow("width percent") << with({{4, "50"}}) << "" << true << false << "<IMG WIDTH=\"50%\"";
    // The two percent flags are independent: here the height gets the sign and the width does not.
    QTest::newRow("height percent, width plain") << with({{4, "10"}, {5, "20"}}) << "" << false << true
                                                 << "<IMG WIDTH=\"10\" HEIGHT=\"20%\"";
    QTest::newRow("absbottom") << none << "absbottom" << false << false << "<IMG ALIGN=\"absbottom\"";
    // The alignment is copied as typed, in its own letter case. In a heading or a rule the same
    // text would be looked up as a label.
    QTest::newRow("typed keyword untranslated") << none << "CENTER" << false << false << "<IMG ALIGN=\"CENTER\"";
    QTest::newRow("worked example")
        << with({{0, uR"(C:\web\img\logo.gif)"_s}, {7, u"ロゴ"_s}, {4, "120"}, {5, "60"}, {6, "0"}})
        << "middle" << false << false
        << u"<IMG SRC=\"C:/web/img/logo.gif\" ALIGN=\"middle\" ALT=\"ロゴ\" WIDTH=\"120\" HEIGHT=\"60\" BORDER=\"0\""_s;
    // The output order is not the index order: ALT, index 7, comes fourth, after the alignment and
    // before VSPACE. The one-letter values show which field landed where.
    QTest::newRow("every field in output order")
        << QStringList{"s", "l", "v", "h", "w", "t", "b", "a"} << "top" << true << true
        << "<IMG SRC=\"s\" LOWSRC=\"l\" ALIGN=\"top\" ALT=\"a\" VSPACE=\"v\" HSPACE=\"h\" WIDTH=\"w%\" HEIGHT=\"t%\" BORDER=\"b\"";
    QTest::newRow("blanks are content, quote not escaped")
        << with({{2, " "}, {7, "say \"hi\""}}) << " " << false << false
        << "<IMG ALIGN=\" \" ALT=\"say \"hi\"\" VSPACE=\" \"";
}

void TestCompose::image()
{
    QFETCH(QStringList, text);
    QFETCH(QString, align);
    QFETCH(bool, widthPercent);
    QFETCH(bool, heightPercent);
    QFETCH(QString, open);
    Compose::ImageFields f;
    for (int i = 0; i < 8; ++i)
        f.text[i] = text[i];
    f.align = align;
    f.widthPercent = widthPercent;
    f.heightPercent = heightPercent;
    QCOMPARE(Compose::image(f), (TagTexts{open, ">"}));
}

// The option names the attribute and the address is its value. Without a scheme the address stands
// alone, otherwise the scheme and its separator come first.
void TestCompose::link_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");

    // The attribute is written even when the address is empty, while an empty target is left out
    // altogether.
    QTest::newRow("as opened") << "HREF" << "" << "" << "" << "" << "<A HREF=\"\">";
    QTest::newRow("worked example") << "HREF" << "http" << "index.html" << "_blank" << u"目次"_s
                                    << u"<A HREF=\"http://index.html\" TARGET=\"_blank\">目次"_s;
    QTest::newRow("relative address, no method") << "HREF" << "" << "index.html" << "" << ""
                                                 << "<A HREF=\"index.html\">";
    QTest::newRow("anchor, no method") << "HREF" << "" << "#top" << "" << "" << "<A HREF=\"#top\">";
    QTest::newRow("anchor name, no method") << "NAME" << "" << "top" << "" << "" << "<A NAME=\"top\">";
    QTest::newRow("method without address") << "HREF" << "http" << "" << "" << "" << "<A HREF=\"http://\">";
    // mailto and news are joined to the address by a colon alone; the other schemes in this table
    // get "://".
    QTest::newRow("mailto") << "HREF" << "mailto" << "a@example.com" << "" << ""
                            << "<A HREF=\"mailto:a@example.com\">";
    QTest::newRow("news") << "HREF" << "news" << "fj.comp" << "" << "" << "<A HREF=\"news:fj.comp\">";
    QTest::newRow("mailto without address") << "HREF" << "mailto" << "" << "" << "" << "<A HREF=\"mailto:\">";
    QTest::newRow("ftp keeps ://") << "HREF" << "ftp" << "f" << "" << "" << "<A HREF=\"ftp://f\">";
    // The comparison respects letter case, so MAILTO counts as any other scheme and gets "://".
    QTest::newRow("typed MAILTO is another method") << "HREF" << "MAILTO" << "a" << "" << ""
                                                    << "<A HREF=\"MAILTO://a\">";
    QTest::newRow("view-source") << "HREF" << "view-source:http" << "x" << "" << ""
                                 << "<A HREF=\"view-source:http://x\">";
    QTest::newRow("NAME") << "NAME" << "http" << "top" << "" << "" << "<A NAME=\"http://top\">";
    QTest::newRow("typed method") << "HREF" << "https" << "a" << "" << "" << "<A HREF=\"https://a\">";
    // The blank after "<A" belongs to the option and goes away with it.
    QTest::newRow("option emptied") << "" << "http" << "a" << "" << "" << "<A=\"http://a\">";
    QTest::newRow("typed target") << "HREF" << "" << "" << "main" << "t" << "<A HREF=\"\" TARGET=\"main\">t";
    // Each field holds one blank. After "<A" come the separating blank and the option's own, then
    // the value made of blank, "://" and blank, and the text's blank ends the tag.
    QTest::newRow("blanks are content") << " " << " " << " " << " " << " " << "<A  =\" :// \" TARGET=\" \"> ";
}

void TestCompose::link()
{
    QFETCH(QString, option);
    QFETCH(QString, scheme);
    QFETCH(QString, address);
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(QString, open);
    // All five fields are strings given by position, so the compiler would not notice a wrong
    // order.
    QCOMPARE(Compose::link({option, scheme, address, target, text}), (TagTexts{open, "</A>"}));
}

// Runs without an application object, so the functions tested here must not come to need one.
QTEST_APPLESS_MAIN(TestCompose)
#include "tst_compose.moc"
