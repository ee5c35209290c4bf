/*
 * Lays out the dialog for a page's background image and five colours, and turns its contents into
 * the BODY tag pair. compose() reads the widgets through fields() and leaves the text building to
 * Compose::body. The position in Combo1 ties screen and tag together: it must agree with the label
 * rows here and with the order of attribute names in Compose::body.
 */
#include "dialogs/Form2.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/NameTables.h"

using namespace Qt::StringLiterals;

Form2::Form2(QWidget *parent)
    : TagDialog(parent, u"背景の設定"_s, 5685, 2850)
{
    setObjectName(u"Form2"_s);
    struct LabelRow {
        const char16_t *text;
        int left, top, width, height;
    };
    const LabelRow rows[6] = {
        {u"イメージ画像", 120, 120, 1095, 255},
        {u"背景色", 120, 600, 2055, 255},
        {u"テキスト色", 120, 1080, 2055, 255},
        {u"リンク部分の色", 120, 1560, 2055, 255},
        {u"アクセス後の色", 120, 2040, 2055, 255},
        {u"アクセス中の色", 120, 2520, 2055, 255},
    };
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(QString::fromUtf16(rows[i].text), this);
        place(label, rows[i].left, rows[i].top, rows[i].width, rows[i].height);
    }

    Text1[0] = makeField(this);
    place(Text1[0], 1320, 120, 3255, 375);
    Command1 = new QPushButton(u"参照"_s, this);
    // In a QDialog a push button starts out as auto-default, so Enter could press this one instead
    // of OK.
    Command1->setAutoDefault(false);
    place(Command1, 4800, 120, 855, 375);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);

    const QStringList colours = NameTables::colourListEntries();
    for (int i = 0; i < 5; ++i) {
        Combo1[i] = makeList(this, colours);
        // The tops match label rows 1 to 5: i = 3 gives 600 + 480 * 3 = 2040, the row of the VLINK
        // label.
        place(Combo1[i], 2280, 600 + 480 * i, 1455, 300);
    }

    Command2 = makeOkCancel(QRect(4080, 1080, 855, 495), QRect(4080, 1920, 855, 495));

    name(Text1, "Text1");
    name(Command1, "Command1");
    name(Combo1, "Combo1");
    name(Command2, "Command2");

    setTabOrder(Text1[0], Command1);
    setTabOrder(Command1, Command2[0]);
    setTabOrder(Command2[0], Command2[1]);
    setTabOrder(Command2[1], Combo1[0]);
    for (int i = 0; i + 1 < 5; ++i)
        setTabOrder(Combo1[i], Combo1[i + 1]);
    Text1[0]->setFocus();
}

Compose::BodyFields Form2::fields() const
{
    Compose::BodyFields f;
    f.background = Text1[0]->text();
    for (int i = 0; i < 5; ++i)
        f.colours[i] = Combo1[i]->currentText();
    return f;
}

void Form2::Command1_Click()
{
    // Without a path the field stays as it was. The path goes in unconverted; Compose::body passes
    // it through Slash_Path().
    if (const auto path = browseImage(CommonDialog1))
        Text1[0]->setText(*path);
}

TagTexts Form2::compose()
{
    return Compose::body(fields());
}

void Form2::reset()
{
    for (QComboBox *list : Combo1)
        toFirstEntry(list);
    Text1[0]->clear();
}
