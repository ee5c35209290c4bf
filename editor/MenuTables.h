#pragma once
#include "platform/KeyedToolBar.h"

class Form1;

// The main window's menus, toolbars and key dispatch as data, walked in
// order; the first equal key wins.
namespace MenuTables {

// One menu control: depth 0 is a menu of the bar, 1 an entry (or a submenu
// when the rows after it are deeper), 2 an entry of a submenu. A caption
// "-" is a separator line.
struct MenuRow {
    int depth;
    const char *name;
    const char *caption;   // UTF-8
    const char *shortcut;
};

// A menu entry that wraps the selection in an element.
struct ElementRow {
    const char *menu;
    const char *element;
};

using Command = void (Form1::*)();

// A key of the tag toolbar: an element to wrap the selection in, or a command.
struct KeyRow {
    const char *key;
    const char *element;
    Command command;
};

struct ButtonRow {
    const char *key;
    const char *tooltip;   // UTF-8
    KeyedToolBar::Kind kind;
    int picture;
    int width;   // placeholders only
};

// Menu entries that run a command of their own.
struct MenuCommandRow {
    const char *menu;
    Command command;
};

extern const MenuRow menuRows[];
extern const int menuRowCount;
extern const ElementRow elementRows[];
extern const int elementRowCount;
extern const char *const docTypeIds[];
extern const int docTypeCount;
extern const KeyRow toolbar2Rows[];
extern const int toolbar2RowCount;
extern const ButtonRow toolbar1Buttons[];
extern const int toolbar1ButtonCount;
extern const ButtonRow toolbar2Buttons[];
extern const int toolbar2ButtonCount;
extern const MenuCommandRow menuCommandRows[];
extern const int menuCommandRowCount;

} // namespace MenuTables
