// The five dialog launchers: record the caret, show the dialog modally (it is
// created at its first showing and only hidden afterwards), make what its OK
// composed pending and perform it; after Cancel nothing is pending.
#include "dialogs/Form2.h"
#include "dialogs/Form3.h"
#include "dialogs/Form4.h"
#include "dialogs/Form5.h"
#include "dialogs/Form6.h"
#include "editor/Form1.h"
#include "editor/PendingInsertion.h"
#include "platform/text/RichTextBox.h"

namespace {
template <typename Form>
void runDialog(Form1 *main, Form *&form)
{
    Module1::Set_Pos = main->RichTextBox1->SelStart();
    if (!form)
        form = new Form(main);
    if (const std::optional<TagTexts> texts = form->showModal()) {
        Module1::Html_Tag[0] = texts->open;
        Module1::Html_Tag[1] = texts->close;
    }
    main->Return_SetUp();
}
} // namespace

void Form1::Html_Body()
{
    runDialog(this, m_form2);
}

void Form1::Html_Midashi()
{
    runDialog(this, m_form3);
}

void Form1::Html_Hr()
{
    runDialog(this, m_form4);
}

void Form1::Html_Img()
{
    runDialog(this, m_form5);
}

void Form1::Html_A()
{
    runDialog(this, m_form6);
}
