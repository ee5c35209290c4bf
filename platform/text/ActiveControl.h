#pragma once
#include <QString>

class QWidget;
class QComboBox;
class RichTextBox;

// The control of the main window that has the keyboard focus: normally the
// editing control, else one of the two editable combo boxes. Its selected
// text is read and written like the editing control's SelText.
class ActiveControl
{
public:
    ActiveControl(RichTextBox *editor, QComboBox *combo1, QComboBox *combo2);

    // The focused one of the three; the editing control when none has focus.
    QWidget *widget() const;
    QString selText() const;
    void setSelText(const QString &text);

private:
    QComboBox *focusedCombo() const;
    RichTextBox *m_editor;
    QComboBox *m_combo1;
    QComboBox *m_combo2;
};
