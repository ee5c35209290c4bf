// The menu bar and toolbars of the real main window against a list written
// out by hand (tests/data/menus.txt), and every markup command without a
// dialog against the exact text it must write.
#include "editor/Form1.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidgetAction>

namespace {

// The highest picture number, not the length of the list: pictures() returns one entry more
// because index 0 is a filler. A picture added under a higher number would come out as "?" in the
// dumps until this is raised.
constexpr int PictureCount = 28;

// Both sides of a picture comparison pass through here, because QImage equality needs the same
// size and format before it looks at pixels.
QImage rendered(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The button pictures as they are drawn, numbered from 1 (index 0 unused).
QList<QImage> pictures()
{
    QList<QImage> all{QImage()};
    // The number is padded to two digits, so 1 reads 01.svg and 28 reads 28.svg.
    for (int n = 1; n <= PictureCount; ++n)
        all << rendered(QIcon(QStringLiteral(":/pictures/%1.svg").arg(n, 2, 10, QLatin1Char('0'))));
    return all;
}

// Which picture an icon shows: its number, "" for none, "?" for one that is
// not among the pictures.
QString pictureOf(const QIcon &icon, const QList<QImage> &all)
{
    // Asked first, since an icon without a picture would otherwise match nothing below and be
    // listed as "?" instead of an empty field.
    if (icon.isNull())
        return QString();
    const QImage image = rendered(icon);
    // Starts at 1 to pass over the null filler. The first match wins, so the number is only
    // certain while picturesCanBeToldApart holds.
    for (int n = 1; n < all.size(); ++n)
        if (all[n] == image)
            return QString::number(n);
    return QStringLiteral("?");
}

// Callers pass seven fields and leave unused ones empty, so that each column keeps its place:
// container, name, caption, shortcuts, tooltip, picture, kind.
QString line(const QStringList &fields)
{
    return fields.join(QStringLiteral(" | "));
}

// Portable text gives the same key names whatever the platform or language, so the list can be
// compared literally. Several shortcuts share the one field, parted by commas.
QString shortcutsOf(const QAction *a)
{
    QStringList keys;
    for (const QKeySequence &k : a->shortcuts())
        keys << k.toString(QKeySequence::PortableText);
    return keys.join(QStringLiteral(", "));
}

// Walks the menus depth first: a menu's own line comes before those of its entries, and siblings
// keep their order on screen. The order of the lines is part of what is compared.
void dumpMenu(QStringList &out, const QString &where, const QList<QAction *> &actions, const QList<QImage> &all)
{
    for (QAction *a : actions) {
        const QString picture = pictureOf(a->icon(), all);
        if (QMenu *sub = a->menu()) {
            out << line({where, a->objectName(), a->text(), shortcutsOf(a), QString(), picture,
                         where == QLatin1String("MenuBar") ? QStringLiteral("menu") : QStringLiteral("submenu")});
            // The bar's own name is left out of the path: entries of a top menu A are listed under
            // "A", those of a submenu B in it under "A/B".
            dumpMenu(out, where == QLatin1String("MenuBar") ? a->objectName() : where + u'/' + a->objectName(),
                     sub->actions(), all);
        } else if (a->isSeparator()) {
            out << line({where, a->objectName(), QStringLiteral("-"), shortcutsOf(a), QString(), picture,
                         QStringLiteral("separator")});
        } else {
            out << line({where, a->objectName(), a->text(), shortcutsOf(a), QString(), picture,
                         QStringLiteral("entry")});
        }
    }
}

// Buttons show only their picture, so their caption field stays empty.
void dumpToolbar(QStringList &out, KeyedToolBar *bar, const QList<QImage> &all)
{
    const QString where = bar->objectName();
    for (QAction *a : bar->actions()) {
        if (a->isSeparator()) {
            out << line({where, QString(), QString(), QString(), QString(), QString(), QStringLiteral("separator")});
        } else if (qobject_cast<QWidgetAction *>(a)) {
            // The width goes into the line, so a resized placeholder counts as a difference.
            // Without a combo box inside, the name is empty and the line ends in a space, which
            // the list must then have too.
            QWidget *slot = bar->widgetForAction(a);
            const auto *box = slot->findChild<QComboBox *>();
            out << line({where, QString(), QString(), QString(), QString(), QString(),
                         QStringLiteral("placeholder %1 %2").arg(slot->width()).arg(box ? box->objectName() : QString())});
        } else {
            // The second field is the action's data, the key by which the bar's button() and
            // click() find it, where menu lines have the object name.
            out << line({where, a->data().toString(), QString(), shortcutsOf(a), a->toolTip(),
                         pictureOf(a->icon(), all), a->isCheckable() ? QStringLiteral("check") : QStringLiteral("button")});
        }
    }
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test function and, in a data-driven one, around
    // each row, so every markup command gets its own start and stop of the main window.
    void init();
    void cleanup();

    void picturesCanBeToldApart();
    void menusAndToolbarsAsListed();
    void buttonsFitTheirBarsAndAreNamed();
    void commandsWriteTheirMarkup_data();
    void commandsWriteTheirMarkup();

private:
    MainWindow m_main;
    // Fetched anew by init after each start and not reset by cleanup, so it is for use only
    // between the two.
    Form1 *m_form = nullptr;
};

void TestMenus::init()
{
    QVERIFY(m_main.start());
    m_form = m_main.form();
}

void TestMenus::cleanup()
{
    m_main.stop();
}

void TestMenus::picturesCanBeToldApart()
{
    // The golden list names pictures by number; that only works while no two
    // pictures are drawn alike.
    const QList<QImage> all = pictures();
    // Each picture is compared with those of lower number only, which covers every pair once. The
    // null check comes first so that a picture which did not draw is reported by its own number.
    for (int n = 1; n <= PictureCount; ++n) {
        QVERIFY2(!all[n].isNull(), qPrintable(QString::number(n)));
        for (int m = 1; m < n; ++m)
            QVERIFY2(all[n] != all[m], qPrintable(QStringLiteral("%1 and %2").arg(m).arg(n)));
    }
}

void TestMenus::menusAndToolbarsAsListed()
{
    QFile file(TestSupport::dataPath(QStringLiteral("menus.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<std::pair<int, QString>> expected;   // line number in the file, text
    // Lines are split at LF alone and not trimmed, so a stray CR or trailing space in the list
    // shows up as a difference.
    const QStringList fileLines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int i = 0; i < fileLines.size(); ++i)
        if (!fileLines[i].isEmpty() && !fileLines[i].startsWith(u'#'))
            expected.append({i + 1, fileLines[i]});

    const QList<QImage> all = pictures();
    QStringList built;
    dumpMenu(built, QStringLiteral("MenuBar"), m_form->menuBar()->actions(), all);
    dumpToolbar(built, TestSupport::Toolbar1(m_form), all);
    dumpToolbar(built, TestSupport::Toolbar2(m_form), all);

    // Runs to the longer of the two lists, so a missing entry and a surplus one both fail. It
    // stops at the first difference, as one entry put in or left out shifts all that follow.
    for (int i = 0; i < qMax(expected.size(), built.size()); ++i) {
        const QString want = i < expected.size() ? expected[i].second : QStringLiteral("(end of list)");
        const QString got = i < built.size() ? built[i] : QStringLiteral("(nothing more built)");
        if (want != got) {
            const int at = i < expected.size() ? expected[i].first : int(fileLines.size());
            // The two texts go in through a single arg call, so that a percent sign and digit in
            // the first is not taken for a place marker.
            QFAIL(qPrintable(QStringLiteral("menus.txt line %1:\n   listed: %2\n    built: %3").arg(at).arg(want, got)));
        }
    }
}

void TestMenus::buttonsFitTheirBarsAndAreNamed()
{
    for (KeyedToolBar *bar : {TestSupport::Toolbar1(m_form), TestSupport::Toolbar2(m_form)}) {
        QCOMPARE(bar->height(), 28);
        for (QAction *a : bar->actions()) {
            // Actions without a key, such as separators, are passed over. For the rest the lookup
            // must lead back to the same action, so a key given to two buttons fails on one of
            // them.
            const QString key = a->data().toString();
            if (key.isEmpty())
                continue;
            QCOMPARE(bar->button(key), a);
            // Screen readers and GUI test tools find a button by its tooltip.
            QCOMPARE(bar->widgetForAction(a)->accessibleName(), a->toolTip());
        }
    }
}

void TestMenus::commandsWriteTheirMarkup_data()
{
    QTest::addColumn<QString>("menu");   // menu control name, or empty
    QTest::addColumn<QString>("key");    // Toolbar2 key, or empty
    QTest::addColumn<QString>("expected");   // "xabcy" after the command, "abc" selected

    // Exactly one of menu and key is filled; the test triggers the menu action if menu is set and
    // clicks the toolbar button otherwise.
    struct Row {
        const char *menu;
        const char *key;
        const char *expected;
    };
    static const Row rows[] = {
        // The element commands of the menus.
        {"TitleTagu", "", "x<TITLE>abc</TITLE>y"},
        {"Bold", "", "x<B>abc</B>y"},
        {"Ital", "", "x<I>abc</I>y"},
        {"Ulne", "", "x<U>abc</U>y"},
        {"Xlne", "", "x<S>abc</S>y"},
        {"Tt", "", "x<TT>abc</TT>y"},
        {"Big", "", "x<BIG>abc</BIG>y"},
        {"Small", "", "x<SMALL>abc</SMALL>y"},
        {"Teigi", "", "x<DFN>abc</DFN>y"},
        {"Em", "", "x<EM>abc</EM>y"},
        {"Cite", "", "x<CITE>abc</CITE>y"},
        {"Code", "", "x<CODE>abc</CODE>y"},
        {"Kbd", "", "x<KBD>abc</KBD>y"},
        {"Samp", "", "x<SAMP>abc</SAMP>y"},
        {"Strong", "", "x<STRONG>abc</STRONG>y"},
        {"Var", "", "x<VAR>abc</VAR>y"},
        {"Sub", "", "x<SUB>abc</SUB>y"},
        {"Sup", "", "x<SUP>abc</SUP>y"},
        {"Tr", "", "x<TR>abc</TR>y"},
        {"Hv", "", "x<HV>abc</HV>y"},
        {"Center", "", "x<CENTER>abc</CENTER>y"},
        {"Tenmetu", "", "x<BLINK>abc</BLINK>y"},
        // The document types.
        {"html(0)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Frameset//EN\">y"},
        {"html(1)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">y"},
        {"html(2)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">y"},
        {"html(3)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Strict//EN\">y"},
        {"html(4)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">y"},
        {"html(5)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">y"},
        {"html(6)", "", "x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.0//EN\">y"},
        {"html(7)", "", "x<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML i18n//EN\">y"},
        {"html(8)", "", "x<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">y"},
        {"html(9)", "", "x<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">y"},
        // The tag toolbar's keys that need no dialog.
        {"", "html_br", "x<BR>y"},
        {"", "html_p", "x<P>y"},
        {"", "html_title", "x<TITLE>abc</TITLE>y"},
        {"", "html_bold", "x<B>abc</B>y"},
        {"", "html_ital", "x<I>abc</I>y"},
        {"", "html_ulne", "x<U>abc</U>y"},
        {"", "html_xlne", "x<S>abc</S>y"},
        {"", "html_tt", "x<TT>abc</TT>y"},
        {"", "html_big", "x<BIG>abc</BIG>y"},
        {"", "html_small", "x<SMALL>abc</SMALL>y"},
        {"", "html_center", "x<CENTER>abc</CENTER>y"},
        {"", "html_blink", "x<BLINK>abc</BLINK>y"},
        {"", "html_coment", "x<!-- abc -->y"},
    };
    // The row is named after whichever of the two is set, so a failure names the command.
    for (const Row &r : rows)
        QTest::newRow(*r.menu ? r.menu : r.key) << QString::fromLatin1(r.menu) << QString::fromLatin1(r.key)
                                                << QString::fromLatin1(r.expected);
}

// The selection sits between "x" and "y", so a command that wraps it, one that replaces it (as
// html_br does) and one that spills over its ends all give different texts.
void TestMenus::commandsWriteTheirMarkup()
{
    QFETCH(QString, menu);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    m_form->RichTextBox1->setText(QStringLiteral("xabcy"));
    m_form->RichTextBox1->select(1, 3);
    // Something is put on the clipboard beforehand so that the check for an empty one at the end
    // shows that running the command cleared it.
    Clipboard::SetText(QStringLiteral("held before"));
    if (!menu.isEmpty()) {
        QAction *a = m_form->menuAction(menu);
        QVERIFY(a);
        a->trigger();
    } else {
        // An unknown key fails here, before the click, rather than as a puzzling difference in the
        // text.
        QVERIFY(TestSupport::Toolbar2(m_form)->button(key));
        TestSupport::Toolbar2(m_form)->click(key);
    }
    // For Bold the text is "x<B>abc</B>y", twelve characters, so the caret is expected at 11.
    QCOMPARE(m_form->RichTextBox1->Text(), expected);
    // The caret ends after what was written, just before the "y".
    QCOMPARE(m_form->RichTextBox1->SelStart(), int(expected.size()) - 1);
    QCOMPARE(m_form->RichTextBox1->SelLength(), 0);
    QCOMPARE(Clipboard::GetText(), QString());
}

// The generated main creates the application object before the test object, which matters because
// m_main is a member and is constructed with it.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
