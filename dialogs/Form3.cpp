/*
 * Lets the user pick a heading level, an alignment and a text, and turns them into one heading
 * element. The level is kept in Midashi_Level and not read back from the radio buttons: their
 * toggled signal sets it through Option1_Click(), and fields() hands it to Compose::heading. The
 * constructor checks no button, so it takes reset() to make the buttons show the starting level.
 */
#include "dialogs/Form3.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/NameTables.h"

using namespace Qt::StringLiterals;

Form3::Form3(QWidget *parent)
    : TagDialog(parent, u"見出しタグの設定"_s, 4035, 2460)
{
    setObjectName(u"Form3"_s);
    Frame1 = new QGroupBox(u"文字の大きさ"_s, this);
    place(Frame1, 120, 120, 3735, 615);
    const char16_t *digits[6] = {u"１", u"２", u"３",
                                 u"４", u"５", u"６"};
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        Option1[i] = new QRadioButton(QString::fromUtf16(digits[i]), Frame1);
        place(Option1[i], 120 + 600 * i, 240, 495, 255);
        group->addButton(Option1[i], i);
        // The button being switched off sends toggled too, and that one must not set the level.
        // The exclusive group has unchecked it before the new button reports on, so
        // tabStopOnChosen() finds a single checked button.
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                tabStopOnChosen();
                Option1_Click(i);
            }
        });
    }

    auto *alignLabel = new QLabel(u"表示位置指定"_s, this);
    place(alignLabel, 120, 840, 2895, 255);
    Combo1 = makeList(this, NameTables::alignListEntries());
    place(Combo1, 120, 1200, 2895, 300);
    auto *textLabel = new QLabel(u"見出し文字列"_s, this);
    place(textLabel, 120, 1680, 2895, 255);
    Text1 = makeField(this);
    place(Text1, 120, 1920, 2895, 375);

    Command1 = makeOkCancel(QRect(3120, 960, 855, 495), QRect(3120, 1680, 855, 495));

    name(Frame1, "Frame1");
    name(Option1, "Option1");
    name(Combo1, "Combo1");
    name(Text1, "Text1");
    name(Command1, "Command1");

    setTabOrder(Command1[0], Command1[1]);
    setTabOrder(Command1[1], Option1[0]);
    for (int i = 0; i + 1 < 6; ++i)
        setTabOrder(Option1[i], Option1[i + 1]);
    setTabOrder(Option1[5], Combo1);
    setTabOrder(Combo1, Text1);
    Command1[0]->setFocus();
}

Compose::HeadingFields Form3::fields() const
{
    return {Midashi_Level, Combo1->currentText(), Text1->text()};
}

void Form3::Option1_Click(int index)
{
    // Button indexes 0 to 5 become levels 1 to 6: the third button, index 2, gives H3.
    Midashi_Level = qint16(index + 1);
}

TagTexts Form3::compose()
{
    return Compose::heading(fields());
}

void Form3::tabStopOnChosen()
{
    // Tab enters the group at its chosen button. The buttons move that stop
    // only when one of them gets the focus, so a level chosen by the reset
    // would leave it on the button focused the time before.
    for (QRadioButton *b : Option1) {
        const Qt::FocusPolicy p = b->focusPolicy();
        // The Tab bit alone changes, so a button taken out of the tab order can still get the
        // focus by a click.
        b->setFocusPolicy(b->isChecked() ? Qt::FocusPolicy(p | Qt::TabFocus) : Qt::FocusPolicy(p & ~Qt::TabFocus));
    }
}

void Form3::reset()
{
    Option1[0]->setChecked(true);
    // setChecked() sends no signal when the first button is already checked, so the tab stop is
    // moved here directly.
    tabStopOnChosen();
    toFirstEntry(Combo1);
    // Set even when level 1 was already chosen: each use starts at 1.
    Midashi_Level = 1;
    Text1->clear();
}
