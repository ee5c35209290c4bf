/*
 * Gathers the attributes of an image and turns them into one IMG tag, filling in address and size
 * from a picture file when the user browses for one. Browsing runs from Command1_Click() through
 * ImageBrowse::measurePicture() into the text fields, where the user can still change the values.
 * compose() first converts the two addresses in place, then passes the widget values through
 * fields() to Compose::image.
 */
#include "dialogs/Form5.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/ImageBrowse.h"
#include "dialogs/NameTables.h"

using namespace Qt::StringLiterals;

Form5::Form5(QWidget *parent)
    : TagDialog(parent, u"画像タグの設定"_s, 3855, 5175)
{
    setObjectName(u"Form5"_s);
    struct FrameRow {
        const char16_t *caption;
        int left, top, width, height;
    };
    // The row number is the frame index used by the fields, buttons, check boxes and list below,
    // so a new row must not shift the others. The alternative text has index 8 although it stands
    // third from the top.
    const FrameRow frames[9] = {
        {u"表示ｲﾒｰｼﾞのURL", 120, 120, 3615, 615},
        {u"最初に読込まれる画像", 120, 840, 3615, 615},
        {u"ｲﾒｰｼﾞと文字列の位置関係", 120, 2280, 3615, 615},
        {u"上下ﾏｰｼﾞﾝ", 120, 3000, 1695, 615},
        {u"左右ﾏｰｼﾞﾝ", 2040, 3000, 1695, 615},
        {u"画像の幅", 120, 3720, 1695, 615},
        {u"画像の高さ", 2040, 3720, 1695, 615},
        {u"枠の太さ", 120, 4440, 1215, 615},
        {u"テキスト", 120, 1560, 3615, 615},
    };
    for (int i = 0; i < 9; ++i) {
        Frame1[i] = new QGroupBox(QString::fromUtf16(frames[i].caption), this);
        place(Frame1[i], frames[i].left, frames[i].top, frames[i].width, frames[i].height);
    }

    // Field index -> its frame and width; every field is one line, 240 down.
    struct FieldRow {
        int frame, width;
        bool right;
    };
    // Row i places Text1[i]: field 2, the vertical margin, goes into frame 3, and field 7, the
    // alternative text, into frame 8.
    const FieldRow fieldRows[8] = {
        {0, 2775, false}, {1, 2775, false}, {3, 855, true}, {4, 855, true},
        {5, 855, true},   {6, 855, true},   {7, 855, true}, {8, 3255, false},
    };
    for (int i = 0; i < 8; ++i) {
        Text1[i] = makeField(Frame1[fieldRows[i].frame]);
        if (fieldRows[i].right)
            Text1[i]->setAlignment(Qt::AlignRight);
        place(Text1[i], 120, 240, fieldRows[i].width, 270);
    }

    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(Frame1[i]);
        Command1[i]->setAutoDefault(false);
        place(Command1[i], 3000, 240, 495, 255);
        // i is captured by value, since the loop variable is gone by the time a button is clicked.
        connect(Command1[i], &QPushButton::clicked, this, [this, i]() { Command1_Click(i); });
    }

    for (int i = 0; i < 2; ++i) {
        Check1[i] = new QCheckBox(u"％"_s, Frame1[5 + i]);
        place(Check1[i], 1080, 240, 495, 255);
    }

    // These keywords reach the tag unchanged, without the Align_Name() step of the heading and
    // rule dialogs, so an entry has to be the ALIGN value itself. The empty first entry leaves the
    // attribute out.
    Combo1 = makeList(Frame1[2], {QString(), u"left"_s, u"right"_s, u"top"_s, u"texttop"_s,
                                  u"middle"_s, u"absmiddle"_s, u"baseline"_s, u"bottom"_s,
                                  u"absbottom"_s});
    place(Combo1, 120, 240, 3375, 300);

    Command2 = makeOkCancel(QRect(1440, 4560, 1095, 495), QRect(2640, 4560, 1095, 495));

    Picture1 = new QLabel(this);
    place(Picture1, 6240, 1680, 1335, 735);

    name(Frame1, "Frame1");
    name(Text1, "Text1");
    name(Command1, "Command1");
    name(Check1, "Check1");
    name(Combo1, "Combo1");
    name(Command2, "Command2");
    name(Picture1, "Picture1");

    QWidget *order[] = {Text1[0], Command1[0], Command1[1], Text1[1], Combo1, Text1[2], Text1[3], Text1[4],
                        Check1[0], Check1[1], Text1[5], Text1[6], Command2[0], Command2[1], Text1[7]};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Text1[0]->setFocus();
}

Compose::ImageFields Form5::fields() const
{
    Compose::ImageFields f;
    // The index carries over as it is, so the Field enum, Text1 and ImageFields::text must keep
    // the same order.
    for (int i = 0; i < 8; ++i)
        f.text[i] = Text1[i]->text();
    f.align = Combo1->currentText();
    f.widthPercent = Check1[0]->isChecked();
    f.heightPercent = Check1[1]->isChecked();
    return f;
}

void Form5::Command1_Click(int index)
{
    const auto path = browseImage(CommonDialog1);
    if (!path)
        return;
    // Measured before a widget is touched, so a refused file leaves the dialog as it was. Size can
    // be the reason too: 20000 by 6000 keeps within 30000 a side, but its 120,000,000 pixels
    // exceed the limit of 100,000,000.
    const std::optional<QSize> measured = ImageBrowse::measurePicture(*path);
    if (!measured)
        return;
    // The picture's own size as shown, without the box's border. The box
    // takes that size but holds no pixels: nothing else reads them, and a
    // large picture would stay in memory for the rest of the run.
    const QSize size = *measured;
    Picture1->resize(size);
    if (index == 0) {
        // The path as the file dialog gave it; slashes are turned on OK.
        Text1[Src]->setText(*path);
        // The size is the one on display: a picture stored as 4000 by 3000 but shown turned a
        // quarter gives width 3000 and height 4000.
        Text1[Width]->setText(QString::number(size.width()));
        Text1[Height]->setText(QString::number(size.height()));
    } else if (index == 1) {
        Text1[LowSrc]->setText(*path);
    }
}

TagTexts Form5::compose()
{
    // The two addresses are shown converted, as they are written.
    for (int i : {Src, LowSrc}) {
        // Compose::image applies Slash_Path() to this text again, so field and tag agree as long
        // as a second pass changes nothing.
        if (!Text1[i]->text().isEmpty())
            Text1[i]->setText(Slash_Path(Text1[i]->text()));
    }
    return Compose::image(fields());
}

void Form5::reset()
{
    // The percentage boxes keep what the user left in them.
    for (QLineEdit *field : Text1)
        field->clear();
    toFirstEntry(Combo1);
}
