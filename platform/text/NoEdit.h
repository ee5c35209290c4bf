#pragma once
#include <QAbstractUndoItem>

// An entry of the undo history that changes nothing. At the end of a step it
// is an entry of another kind than the text's own edits: typing after the
// step is not merged into it, and redo leaves the caret at the end of the
// step's changes, not after its last edit.
class NoEdit : public QAbstractUndoItem
{
public:
    void undo() override {}
    void redo() override {}
};
