/*
 * Holds the main window's menu and toolbar contents as constant tables and turns a chosen row into
 * a call on Form1. Form1 builds its menu bar and toolbars from the spans near the end, so the
 * order of the rows is the order on screen. A menu entry hands its stored action straight to
 * perform; a toolbar click arrives as a key, which dispatch looks up in that toolbar's rows before
 * it calls perform too. The tables keep no state: whether a command may run is asked of the window
 * at the moment of the call.
 */
#include "editor/CommandTable.h"

#include "editor/Form1.h"


namespace CommandTable {

namespace {

using Kind = KeyedToolBar::Kind;

// Menus, their entries and submenus in the order they stand. "PrintColor"
// has no action.
const MenuRow menuRows[] = {
    {0, "File", "ﾌｧｲﾙ(&F)", "", nothing},
    {1, "Note_New", "新規(&N)", "", run(&Form1::Html_New)},
    {1, "sen", "-", "", nothing},
    {1, "Load", "読込(&O)", "Ctrl+O", run(&Form1::Html_Load)},
    {1, "Save", "保存(&S)", "Ctrl+S", run(&Form1::Html_Save)},
    {1, "sen2", "-", "", nothing},
    {1, "End", "終了(&X)", "", run(&Form1::End)},
    {0, "Hensyuu", "編集(&E)", "", nothing},
    {1, "Okikae", "置き換え(&E)", "Ctrl+H", run(&Form1::Okikae_Click)},
    {1, "Cut", "切り取り", "Ctrl+X", run(&Form1::Html_Cut)},
    {1, "Copy", "複写", "Ctrl+C", run(&Form1::Html_Copy)},
    {1, "Paste", "貼り付け", "Ctrl+V", run(&Form1::Html_Paste)},
    {1, "sen4", "-", "", nothing},
    {1, "Find", "検索", "Ctrl+F", run(&Form1::Html_Fi)},
    {0, "Option", "設定(&O)", "", nothing},
    {1, "PrintColor", "表示色", "", nothing},
    {0, "Tagu", "タグ(&I)", "", nothing},
    {1, "TitleTagu", "タイトルタグ(&T)", "", element("TITLE")},
    {1, "Body_Tagu", "背景の設定(&K)", "", run(&Form1::Html_Body)},
    {1, "Midashi_Tagu", "見出しﾀｸﾞ(&M)", "", run(&Form1::Html_Midashi)},
    {1, "Tagu4", "罫線", "", run(&Form1::Html_Hr)},
    {1, "Sutairu", "文字スタイル", "", nothing},
    {2, "Bold", "太字", "", element("B")},
    {2, "Ital", "斜体", "", element("I")},
    {2, "Ulne", "下線", "", element("U")},
    {2, "Xlne", "取消線", "", element("S")},
    {2, "Tt", "ﾀｲﾌﾟﾗｲﾀｰ", "", element("TT")},
    {2, "sen1", "-", "", nothing},
    {2, "Big", "大きく", "", element("BIG")},
    {2, "Small", "小さく", "", element("SMALL")},
    {2, "sen3", "-", "", nothing},
    {2, "Teigi", "定義", "", element("DFN")},
    {2, "Em", "強調", "", element("EM")},
    {2, "Cite", "タイトル名", "", element("CITE")},
    {2, "Code", "ﾌﾟﾛｸﾞﾗﾑｺｰﾄﾞ", "", element("CODE")},
    {2, "Kbd", "入力文字表示", "", element("KBD")},
    {2, "Samp", "ｽﾃｰﾀｽﾒｯｾｰｼﾞ", "", element("SAMP")},
    {2, "sen5", "-", "", nothing},
    {2, "Strong", "強調", "", element("STRONG")},
    {2, "Var", "入力部分表示", "", element("VAR")},
    {2, "Sub", "下付文字", "", element("SUB")},
    {2, "Sup", "上付文字", "", element("SUP")},
    {2, "Tr", "ﾀｲﾑｽﾞﾛｰﾏﾝ書体", "", element("TR")},
    {2, "Hv", "ﾍﾙﾍﾞﾁｶ書体", "", element("HV")},
    {1, "html_file", "HTMLファイルの仕様", "", nothing},
    {2, "html(0)", "HTML4.0 Frameset", "", docType(0)},
    {2, "html(1)", "HTML4.0 Transitional", "", docType(1)},
    {2, "html(2)", "HTML4.0 Strict(1)", "", docType(2)},
    {2, "html(3)", "HTML4.0 Strict(2)", "", docType(3)},
    {2, "html(4)", "HTML3.2(1)", "", docType(4)},
    {2, "html(5)", "HTML3.2(2)", "", docType(5)},
    {2, "html(6)", "HTML3.0", "", docType(6)},
    {2, "html(7)", "HTML2.X", "", docType(7)},
    {2, "html(8)", "HTML2.0(1)", "", docType(8)},
    {2, "html(9)", "HTML2.0(2)", "", docType(9)},
    {1, "Hoka", "その他", "", nothing},
    {2, "Center", "中央揃え", "", element("CENTER")},
    {2, "Tenmetu", "点滅", "", element("BLINK")},
};

// Form1::buildToolbars takes the two placeholders in row order: the first (150 wide) becomes the
// parent of Combo1, the second (50 wide) of Combo2. Swapping them would put the boxes on the wrong
// slots, and its array has room for exactly two across both toolbars, so a further placeholder
// needs a change there as well.
const ButtonRow toolbar1Rows[] = {
    {"html_new", "新規作成", Kind::Button, 1, 0, run(&Form1::Html_New)},
    {"html_save", "保存", Kind::Button, 2, 0, run(&Form1::Html_Save)},
    {"html_open", "読込", Kind::Button, 3, 0, run(&Form1::Html_Load)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"cut", "カット", Kind::Button, 4, 0, run(&Form1::Html_Cut)},
    {"copy", "コピー", Kind::Button, 5, 0, run(&Form1::Html_Copy)},
    {"paste", "貼り付け", Kind::Button, 6, 0, run(&Form1::Html_Paste)},
    {"html_fi", "検索", Kind::Button, 7, 0, run(&Form1::Html_Fi)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"str_left", "左揃え", Kind::Button, 13, 0, run(&Form1::alignLeft)},
    {"str_center", "中央揃え", Kind::Button, 14, 0, run(&Form1::alignCenter)},
    {"str_right", "右揃え", Kind::Button, 15, 0, run(&Form1::alignRight)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"str_bold", "太字", Kind::Check, 16, 0, run(&Form1::toggleBold)},
    {"str_ital", "斜字", Kind::Check, 17, 0, run(&Form1::toggleItalic)},
    {"str_ulne", "下線", Kind::Check, 18, 0, run(&Form1::toggleUnderline)},
    {"", "", Kind::Placeholder, 0, 150, nothing},
    {"", "", Kind::Placeholder, 0, 50, nothing},
};

// Where a tag also has a menu entry, the row carries the same action as that entry, so both ways
// give the same result; a change to one belongs in the other too. Keys must be unique within the
// table, since a second row with the same key would never be reached.
const ButtonRow toolbar2Rows[] = {
    {"html_br", "改行をする", Kind::Button, 8, 0, run(&Form1::Html_Br)},
    {"html_p", "新しい段落", Kind::Button, 9, 0, run(&Form1::Html_P)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"html_title", "Titleﾀﾌﾞ", Kind::Button, 11, 0, element("TITLE")},
    {"html_body", "Bodyﾀﾌﾞ", Kind::Button, 10, 0, run(&Form1::Html_Body)},
    {"html_midashi", "見出しﾀﾌﾞ", Kind::Button, 12, 0, run(&Form1::Html_Midashi)},
    {"html_hr", "水平線タグ", Kind::Button, 19, 0, run(&Form1::Html_Hr)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"html_bold", "太字タグ", Kind::Button, 16, 0, element("B")},
    {"html_ital", "斜体タグ", Kind::Button, 17, 0, element("I")},
    {"html_ulne", "下線タグ", Kind::Button, 18, 0, element("U")},
    {"html_xlne", "取消線タグ", Kind::Button, 20, 0, element("S")},
    {"html_tt", "ﾀｲﾌﾟﾗｲﾀｰﾀｸﾞ", Kind::Button, 21, 0, element("TT")},
    {"html_big", "BIGﾀﾌﾞ", Kind::Button, 22, 0, element("BIG")},
    {"html_small", "SMALLﾀﾌﾞ", Kind::Button, 23, 0, element("SMALL")},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"html_a", "リンクタグ", Kind::Button, 24, 0, run(&Form1::Html_A)},
    {"html_img", "画像タグ", Kind::Button, 25, 0, run(&Form1::Html_Img)},
    {"", "", Kind::Separator, 0, 0, nothing},
    {"html_center", "センタータグ", Kind::Button, 26, 0, element("CENTER")},
    {"html_blink", "ブリンクタブ", Kind::Button, 27, 0, element("BLINK")},
    {"html_coment", "コメントタグ", Kind::Button, 28, 0, run(&Form1::Html_Coment)},
};

// The position is the number the menu rows pass to docType(), so entries must not be reordered or
// removed without renumbering those rows. For example "HTML3.2(1)" carries docType(4) and means
// the fifth entry, "-//W3C//DTD HTML 3.2//EN". The highest number in use is 9, the last entry.
const char *const docTypeIdRows[] = {
    "-//W3C//DTD HTML 4.0 Frameset//EN",
    "-//W3C//DTD HTML 4.0 Transitional//EN",
    "-//W3C//DTD HTML 4.0//EN",
    "-//W3C//DTD HTML 4.0 Strict//EN",
    "-//W3C//DTD HTML 3.2//EN",
    "-//W3C//DTD HTML 3.2 Final//EN",
    "-//W3C//DTD HTML 3.0//EN",
    "-//IETF//DTD HTML i18n//EN",
    "-//IETF//DTD HTML//EN",
    "-//IETF//DTD HTML 2.0//EN",
};

} // namespace

// The spans own nothing; they point at the arrays above, which live as long as the program. Their
// lengths come from the arrays, so a new row needs no count changed.
const std::span<const MenuRow> menus{menuRows};
const std::span<const ButtonRow> toolbar1{toolbar1Rows};
const std::span<const ButtonRow> toolbar2{toolbar2Rows};
const std::span<const char *const> docTypeIds{docTypeIdRows};

// An action made by run, element or docType has one field set, so the order of the tests below
// decides nothing for the rows here. The constant nothing has none set and falls through all
// three.
void perform(Form1 &window, const Action &action)
{
    // Menu entries and toolbar keys meet here, so this one test covers both; placed in dispatch it
    // would miss the menus. A refused command is dropped, not queued.
    if (!window.takesCommands())
        return;
    // The outer parentheses are needed because a call binds tighter than .* does. The document
    // type is tested with >= 0 because index 0 is a real entry; -1 stands for none.
    if (action.command)
        (window.*action.command)();
    else if (action.element)
        window.Html_SetUp(QLatin1StringView(action.element));
    else if (action.docType >= 0)
        window.Html_DocType(action.docType);
}

// The rows must be those the clicked toolbar was built from, because its buttons got their keys
// from them. The comparison is exact, including upper and lower case.
void dispatch(Form1 &window, std::span<const ButtonRow> rows, QStringView key)
{
    for (const ButtonRow &row : rows) {
        if (key == QLatin1StringView(row.key)) {
            perform(window, row.action);
            // The walk ends at the first match even when perform refused the command, so one click
            // runs at most one action.
            return;
        }
    }
}

} // namespace CommandTable
