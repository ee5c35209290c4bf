#pragma once
#include <QString>

// Shared state of the whole run: the pending insertion through which every
// piece of generated markup enters the document, and the heading level of the
// heading dialog.
namespace Module1 {

// Html_Tag[0] is the opening text, Html_Tag[1] the closing text. An insertion
// is pending exactly while Html_Tag[0] is not empty.
extern QString Html_Tag[2];

// Caret position recorded when a command starts. Kept at full width so that
// every command works anywhere in a large document, not only below 32768.
extern int Set_Pos;

// Element name that Html_SetUp writes; set just before each call.
extern QString Tagu_Name;

// Heading level 1 to 6 of the heading dialog.
extern qint16 Midashi_Level;

// Start procedure: shows the main window modally and returns when it closes.
// A `file` that is not empty is opened once the window is loaded; when
// another copy runs, it is handed to that copy instead.
int Main(const QString &file = QString());

} // namespace Module1
