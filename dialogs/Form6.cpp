/*
 * Builds an A element from an attribute name, an access method, an address, a target and the link
 * text. compose() reads them through fields() and leaves the joining to Compose::link. The lists'
 * entries go into the tag as they are, with no name table in between.
 */
#include "dialogs/Form6.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

Form6::Form6(QWidget *parent)
    : TagDialog(parent, u"リンクタグの設定"_s, 6630, 3750)
{
    setObjectName(u"Form6"_s);
    Frame1[0] = new QGroupBox(u"オプション"_s, this);
    place(Frame1[0], 120, 120, 2535, 855);
    // There is no empty entry here: Compose::link writes the equals sign even without an option,
    // which would leave the value with no attribute name.
    Combo1[0] = makeList(Frame1[0], {u"HREF"_s, u"NAME"_s});
    place(Combo1[0], 120, 360, 2175, 300);

    Frame1[1] = new QGroupBox(u"アクセス方法"_s, this);
    place(Frame1[1], 2760, 120, 3735, 855);
    // The empty first entry means the address is written as typed. Compose::link compares the
    // spelling exactly: mailto and news are joined with ":", the others with "://", so mailto and
    // the address info give "mailto:info".
    Combo1[1] = makeList(Frame1[1], {QString(), u"http"_s, u"mailto"_s, u"ftp"_s, u"view-source:http"_s,
                                     u"gopher"_s, u"WAIS"_s, u"news"_s, u"telnet"_s});
    place(Combo1[1], 120, 360, 3375, 300);

    Frame2 = new QGroupBox(u"リンク先"_s, this);
    place(Frame2, 120, 1080, 6375, 735);
    Text1 = makeField(Frame2);
    place(Text1, 120, 240, 5655, 375);
    Command1 = new QPushButton(Frame2);
    Command1->setAutoDefault(false);
    place(Command1, 5880, 240, 375, 375);

    Frame3 = new QGroupBox(u"リンクを張る文章"_s, this);
    place(Frame3, 120, 1920, 6375, 735);
    Text2 = makeField(Frame3);
    place(Text2, 120, 240, 6135, 375);

    Frame1[2] = new QGroupBox(u"ターゲット"_s, this);
    place(Frame1[2], 120, 2760, 2535, 855);
    Combo1[2] = makeList(Frame1[2], {QString(), u"_blank"_s, u"_self"_s, u"_parent"_s, u"_top"_s});
    place(Combo1[2], 120, 360, 2175, 300);

    Command2 = makeOkCancel(QRect(3000, 3000, 1215, 615), QRect(4680, 3000, 1215, 615));

    name(Frame1, "Frame1");
    name(Combo1, "Combo1");
    name(Frame2, "Frame2");
    name(Text1, "Text1");
    name(Command1, "Command1");
    name(Frame3, "Frame3");
    name(Text2, "Text2");
    name(Command2, "Command2");

    QWidget *order[] = {Combo1[0], Combo1[1], Text1, Command1, Text2, Combo1[2], Command2[0], Command2[1]};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Combo1[0]->setFocus();
}

Compose::LinkFields Form6::fields() const
{
    // The order is that of LinkFields, with the target ahead of the link text. All five are
    // QString, so a swapped pair would compile unnoticed.
    return {Combo1[0]->currentText(), Combo1[1]->currentText(), Text1->text(), Combo1[2]->currentText(),
            Text2->text()};
}

TagTexts Form6::compose()
{
    return Compose::link(fields());
}

void Form6::reset()
{
    // The first entries are HREF, no access method and no target.
    for (QComboBox *list : Combo1)
        toFirstEntry(list);
    Text1->clear();
    Text2->clear();
}
