/*
 * Collects the settings of a horizontal rule and turns them into a single HR tag. compose() takes
 * the widget values through fields() and passes them to Compose::rule, which leaves out an
 * attribute whose field or list is empty.
 */
#include "dialogs/Form4.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "dialogs/NameTables.h"

using namespace Qt::StringLiterals;

Form4::Form4(QWidget *parent)
    : TagDialog(parent, u"罫線の設定"_s, 4575, 3060)
{
    setObjectName(u"Form4"_s);
    Frame1[0] = new QGroupBox(u"太さ"_s, this);
    place(Frame1[0], 120, 120, 1215, 735);
    Text1[0] = new MultiLineField(Frame1[0]);
    place(Text1[0], 240, 360, 735, 270);

    Frame1[1] = new QGroupBox(u"長さ"_s, this);
    place(Frame1[1], 1440, 120, 1815, 735);
    Text1[1] = new MultiLineField(Frame1[1]);
    // The same numbers as for the thickness field, because they count from the frame the field
    // sits in.
    place(Text1[1], 240, 360, 735, 270);
    Check1 = new QCheckBox(u"％"_s, Frame1[1]);
    place(Check1, 1200, 240, 495, 375);

    Frame2[0] = new QGroupBox(u"位置"_s, this);
    place(Frame2[0], 120, 960, 3135, 735);
    Combo1[0] = makeList(Frame2[0], NameTables::alignListEntries());
    place(Combo1[0], 360, 240, 2295, 300);

    Frame2[1] = new QGroupBox(u"色"_s, this);
    place(Frame2[1], 120, 1800, 3135, 735);
    Combo1[1] = makeList(Frame2[1], NameTables::colourListEntries());
    place(Combo1[1], 360, 240, 2295, 300);

    Check2 = new QCheckBox(u"彫刻表示 off"_s, this);
    place(Check2, 120, 2640, 3135, 375);

    Command1 = makeOkCancel(QRect(3480, 1320, 975, 495), QRect(3480, 2040, 975, 495));

    name(Frame1, "Frame1");
    name(Text1, "Text1");
    name(Check1, "Check1");
    name(Frame2, "Frame2");
    name(Combo1, "Combo1");
    name(Check2, "Check2");
    name(Command1, "Command1");

    // setTabOrder() links one pair at a time, so the pairs must be chained from first to last;
    // eight widgets give seven calls.
    QWidget *order[] = {Text1[0], Text1[1], Check1, Combo1[0], Combo1[1], Check2, Command1[0], Command1[1]};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Text1[0]->setFocus();
}

Compose::RuleFields Form4::fields() const
{
    // Matched by position to size, width, widthPercent, align, colour and noShade, so two swapped
    // texts would still compile. A length of 50 with the box ticked becomes WIDTH="50%"; with an
    // empty length the box has no effect.
    return {Text1[0]->Text(), Text1[1]->Text(), Check1->isChecked(),
            Combo1[0]->currentText(), Combo1[1]->currentText(), Check2->isChecked()};
}

TagTexts Form4::compose()
{
    return Compose::rule(fields());
}

void Form4::reset()
{
    // The two check boxes keep what the user left in them.
    Text1[0]->clear();
    Text1[1]->clear();
    toFirstEntry(Combo1[0]);
    toFirstEntry(Combo1[1]);
}
