#pragma once
#include <array>

#include "dialogs/Compose.h"
#include "dialogs/TagDialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The heading dialog: H1 to H6 with an optional alignment and the heading
// text typed here.
class Form3 : public TagDialog
{
    Q_OBJECT
public:
    explicit Form3(QWidget *parent = nullptr);

    // The field values as they stand, the chosen level among them.
    Compose::HeadingFields fields() const;
    // The chosen heading level, 1 to 6.
    qint16 level() const { return Midashi_Level; }
    void Option1_Click(int index);

    TagTexts compose() override;

protected:
    void reset() override;

private:
    void tabStopOnChosen();

    QGroupBox *Frame1 = nullptr;
    std::array<QRadioButton *, 6> Option1{};   // levels 1 to 6
    QComboBox *Combo1 = nullptr;   // ALIGN
    QLineEdit *Text1 = nullptr;    // heading text
    std::array<QPushButton *, 2> Command1{};   // OK, Cancel

    // Set by the level buttons; each showing starts at 1.
    qint16 Midashi_Level = 1;
};
