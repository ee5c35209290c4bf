#include "platform/text/ActiveControl.h"

#include "platform/text/RichTextBox.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

ActiveControl::ActiveControl(RichTextBox *editor, QComboBox *combo1, QComboBox *combo2)
    : m_editor(editor), m_combo1(combo1), m_combo2(combo2)
{
}

QComboBox *ActiveControl::focusedCombo() const
{
    // The window's own focus widget: it stays the one the user worked in
    // while a dialog of ours has the keyboard, and when it has just closed.
    for (QWidget *w = m_editor->window()->focusWidget(); w; w = w->parentWidget()) {
        if (w == m_combo1 || w == m_combo2)
            return static_cast<QComboBox *>(w);
        if (w == m_editor)
            return nullptr;
    }
    return nullptr;
}

QWidget *ActiveControl::widget() const
{
    if (QComboBox *c = focusedCombo())
        return c;
    return m_editor;
}

QString ActiveControl::selText() const
{
    if (QComboBox *c = focusedCombo())
        return c->lineEdit() ? c->lineEdit()->selectedText() : QString();
    return m_editor->SelText();
}

void ActiveControl::setSelText(const QString &text)
{
    if (QComboBox *c = focusedCombo()) {
        if (QLineEdit *edit = c->lineEdit())
            edit->insert(text);   // replaces the selection, caret after it
        return;
    }
    m_editor->setSelText(text);
}
