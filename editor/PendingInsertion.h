#pragma once
#include <QString>

// The pending insertion through which every piece of generated markup enters
// the document: a command records the caret, fills the two texts and runs
// Form1::Return_SetUp, which writes them there and empties them.
namespace Module1 {

// Html_Tag[0] is the opening text, Html_Tag[1] the closing text. An insertion
// is pending exactly while Html_Tag[0] is not empty.
extern QString Html_Tag[2];

// Caret position recorded when a command starts. Kept at full width so that
// every command works anywhere in a large document, not only below 32768.
extern int Set_Pos;

} // namespace Module1
