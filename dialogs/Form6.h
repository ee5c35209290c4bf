#pragma once
#include <array>

#include "dialogs/Compose.h"
#include "dialogs/TagDialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The link dialog: an A element with one address attribute (HREF or NAME)
// built from access method and address, an optional target and the link text.
class Form6 : public TagDialog
{
    Q_OBJECT
public:
    explicit Form6(QWidget *parent = nullptr);

    Compose::LinkFields fields() const;

    TagTexts compose() override;

protected:
    void reset() override;

private:
    std::array<QGroupBox *, 3> Frame1{};   // option, access method, target
    std::array<QComboBox *, 3> Combo1{};   // attribute name, access method, TARGET
    QGroupBox *Frame2 = nullptr;           // address
    QLineEdit *Text1 = nullptr;            // address after the access method
    QPushButton *Command1 = nullptr;       // beside the address; does nothing
    QGroupBox *Frame3 = nullptr;           // link text
    QLineEdit *Text2 = nullptr;            // link text
    std::array<QPushButton *, 2> Command2{};   // OK, Cancel
};
