#pragma once
#include <array>

#include "dialogs/Compose.h"
#include "dialogs/TagDialog.h"
#include "platform/desktop/Desktop.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The image dialog: one IMG tag with addresses, alignment, alternative text,
// margins, size and border. Browsing for the picture also measures it.
class Form5 : public TagDialog
{
    Q_OBJECT
public:
    explicit Form5(QWidget *parent = nullptr);

    // The fields of Text1 by the attribute each gives.
    enum Field { Src, LowSrc, VSpace, HSpace, Width, Height, Border, Alt };

    Compose::ImageFields fields() const;
    // Browse: 0 fills the picture address and its size, 1 the
    // low-resolution address. A file that is not a picture changes nothing.
    void Command1_Click(int index);

    TagTexts compose() override;

protected:
    void reset() override;

private:
    // 0 picture address, 1 low-resolution address, 8 alternative text,
    // 2 alignment, 3 and 4 margins, 5 width, 6 height, 7 border.
    std::array<QGroupBox *, 9> Frame1{};
    std::array<QLineEdit *, 8> Text1{};
    std::array<QPushButton *, 2> Command1{};   // browse beside SRC, beside LOWSRC
    std::array<QCheckBox *, 2> Check1{};       // width, height are percentages
    QComboBox *Combo1 = nullptr;               // ALIGN keyword
    std::array<QPushButton *, 2> Command2{};   // OK, Cancel
    // The measuring box: sized to the last picture browsed for, without its
    // pixels; it stands right of the client area, where the user never sees it.
    QLabel *Picture1 = nullptr;
    CommonDialog CommonDialog1;
};
