#include "editor/Form1.h"


#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"

#include <QComboBox>
#include <QStringView>
#include <optional>

// The formatting toolbar changes only how the text looks in the editor; none
// of it is markup and none of it is saved with the document.

namespace {

// A toggle clears the attribute from a partly formatted selection.
bool toggled(std::optional<bool> now)
{
    return now.has_value() && !*now;
}

// The click handling of Combo1, given the selection's font as read. Writing
// the font the selection already has would change nothing but still cost a
// pass over the selection and an undo step.
void chooseFontEntry(const QComboBox &fonts, RichTextBox *box, const std::optional<QString> &current)
{
    const int index = fonts.currentIndex();
    if (index < 0)
        return;
    const QString name = fonts.itemText(index);
    if (current == name)
        return;
    RichTextBox::EditBlock guard(box);
    box->setSelFontName(name);
}

} // namespace

void Form1::alignLeft()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelAlignment(RichTextBox::AlignLeft);
}

void Form1::alignCenter()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelAlignment(RichTextBox::AlignCenter);
}

void Form1::alignRight()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelAlignment(RichTextBox::AlignRight);
}

void Form1::toggleBold()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelBold(toggled(RichTextBox1->SelBold()));
}

void Form1::toggleItalic()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelItalic(toggled(RichTextBox1->SelItalic()));
}

void Form1::toggleUnderline()
{
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelUnderline(toggled(RichTextBox1->SelUnderline()));
}

void Form1::Combo1_Click()
{
    chooseFontEntry(*Combo1, RichTextBox1, RichTextBox1->SelFontName());
}

void Form1::Combo2_Click()
{
    bool ok = false;
    const short points = Combo2->currentText().toShort(&ok);
    if (!ok || points <= 0)
        return;
    if (RichTextBox1->SelFontSize() == double(points))
        return;
    RichTextBox::EditBlock guard(RichTextBox1);
    RichTextBox1->setSelFontSize(points);
}

void Form1::RichTextBox1_SelChange()
{
    // Mixed counts as released.
    Toolbar1->setValue(QStringLiteral("str_bold"), RichTextBox1->SelBold().value_or(false));
    Toolbar1->setValue(QStringLiteral("str_ital"), RichTextBox1->SelItalic().value_or(false));
    Toolbar1->setValue(QStringLiteral("str_ulne"), RichTextBox1->SelUnderline().value_or(false));

    // A font that no entry equals, or a mix of fonts, leaves the box as it was.
    if (const std::optional<QString> name = RichTextBox1->SelFontName()) {
        for (int i = 0; i < Combo1->count(); ++i) {
            if (Combo1->itemText(i) == *name) {
                Combo1->setCurrentIndex(i);
                if (Combo1->currentText() != *name)
                    Combo1->setCurrentText(*name);   // text typed over the same entry
                chooseFontEntry(*Combo1, RichTextBox1, name);   // Combo1's click handling
                break;
            }
        }
    }

    // The size as decimal text: 12 shows as 12, 10.5 keeps its decimals.
    if (const std::optional<double> size = RichTextBox1->SelFontSize())
        Combo2->setCurrentText(QString::number(*size));
}
