#pragma once
#include <array>

#include "dialogs/Compose.h"
#include "dialogs/TagDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;

// The rule dialog: one HR tag with thickness, length (also as a percentage),
// alignment, colour and no shading.
class Form4 : public TagDialog
{
    Q_OBJECT
public:
    explicit Form4(QWidget *parent = nullptr);

    Compose::RuleFields fields() const;

    TagTexts compose() override;

protected:
    void reset() override;

private:
    std::array<QGroupBox *, 2> Frame1{};         // thickness, length
    std::array<MultiLineField *, 2> Text1{};     // SIZE, WIDTH
    QCheckBox *Check1 = nullptr;                 // the length is a percentage
    std::array<QGroupBox *, 2> Frame2{};         // alignment, colour
    std::array<QComboBox *, 2> Combo1{};         // ALIGN, COLOR
    QCheckBox *Check2 = nullptr;                 // NOSHADE
    std::array<QPushButton *, 2> Command1{};     // OK, Cancel
};
