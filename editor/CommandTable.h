#pragma once
#include <QStringView>
#include <span>

#include "platform/desktop/KeyedToolBar.h"

class Form1;

// Every menu entry and toolbar button of the main window as one row that
// carries its action. A toolbar's key dispatch walks its rows in order; the
// first equal key wins and a key no row has does nothing.
namespace CommandTable {

using Command = void (Form1::*)();

// What an entry or a button does: run a command of the window, wrap the
// selection in an element, write a document type declaration, or nothing.
struct Action {
    Command command = nullptr;
    const char *element = nullptr;
    int docType = -1;
};
constexpr Action run(Command command) { return {command, nullptr, -1}; }
constexpr Action element(const char *name) { return {nullptr, name, -1}; }
constexpr Action docType(int index) { return {nullptr, nullptr, index}; }
constexpr Action nothing{};

// One menu control: depth 0 is a menu of the bar, 1 an entry (or a submenu
// when the rows after it are deeper), 2 an entry of a submenu. A caption
// "-" is a separator line.
struct MenuRow {
    int depth;
    const char *name;
    const char *caption;   // UTF-8
    const char *shortcut;
    Action action;
};

// One toolbar slot; a placeholder has a width and no key.
struct ButtonRow {
    const char *key;
    const char *tooltip;   // UTF-8
    KeyedToolBar::Kind kind;
    int picture;
    int width;
    Action action;
};

extern const std::span<const MenuRow> menus;
extern const std::span<const ButtonRow> toolbar1;   // files, clipboard, find, formatting
extern const std::span<const ButtonRow> toolbar2;   // tags

// The public identifiers of the document type declarations, by index.
extern const std::span<const char *const> docTypeIds;

// Performs a row's action on the window; nothing while a modal dialog is up.
void perform(Form1 &window, const Action &action);
// The key dispatch of a toolbar.
void dispatch(Form1 &window, std::span<const ButtonRow> rows, QStringView key);

} // namespace CommandTable
