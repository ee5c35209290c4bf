#pragma once
#include <QString>
#include <QStringList>

// Japanese colour label to HTML colour keyword. Labels are compared exactly
// (no case or width folding, no trimming); an unknown label gives "".
QString Color_Name(const QString &label);
// Japanese alignment label to HTML alignment keyword, compared the same way.
QString Align_Name(const QString &label);
// The path with every backslash turned into a forward slash; nothing else
// changes. Works at any length.
QString Slash_Path(const QString &path);

namespace NameTables {
// What a colour list offers: the empty entry, then the 20 labels in table order.
QStringList colourListEntries();
// What an alignment list offers: the empty entry, then the 3 labels.
QStringList alignListEntries();
// The image-file filter of every browse button, "label|pattern|...".
QString imageFilter();
}
