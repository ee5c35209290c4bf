#pragma once
#include <array>

#include "dialogs/Compose.h"
#include "dialogs/TagDialog.h"
#include "platform/desktop/Desktop.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The background dialog: the BODY start tag with background image and the
// five colours, and the end tag.
class Form2 : public TagDialog
{
    Q_OBJECT
public:
    explicit Form2(QWidget *parent = nullptr);

    // The field values as they stand.
    Compose::BodyFields fields() const;
    void Command1_Click();

    TagTexts compose() override;

protected:
    void reset() override;

private:
    std::array<QLineEdit *, 1> Text1{};   // background image
    QPushButton *Command1 = nullptr;      // browse for the image
    // BGCOLOR, TEXT, LINK, VLINK, ALINK
    std::array<QComboBox *, 5> Combo1{};
    std::array<QPushButton *, 2> Command2{};   // OK, Cancel
    CommonDialog CommonDialog1;
};
