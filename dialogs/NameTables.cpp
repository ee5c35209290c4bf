#include "dialogs/NameTables.h"

#include <iterator>

namespace {

struct Row {
    const char16_t *label;
    const char *keyword;
};

// Looked up in this order; it is also the order the colour lists offer.
constexpr Row colourTable[] = {
    {u"空色", "aqua"},
    {u"黒色", "black"},
    {u"青色", "blue"},
    {u"青緑色", "cyan"},
    {u"フクシャ", "fuchsia"},
    {u"グレー", "gray"},
    {u"緑色", "green"},
    {u"ライム", "lime"},
    {u"マゼンタ", "magenta"},
    {u"栗色", "maroon"},
    {u"海軍色", "navy"},
    {u"オリーブ", "olive"},
    {u"オレンジ", "orange"},
    {u"ピンク", "pink"},
    {u"紫色", "purple"},
    {u"赤", "red"},
    {u"銀", "silver"},
    {u"コガモ", "teal"},
    {u"白", "white"},
    {u"黄色", "yellow"},
};

constexpr Row alignTable[] = {
    {u"左揃え", "left"},
    {u"センター揃え", "center"},
    {u"右揃え", "right"},
};

constexpr const char16_t *imageFilterPairs[][2] = {
    {u"すべてのファイル (*.*)", u"*.*"},
    {u"GIF (*.gif)", u"*.gif"},
    {u"JPG (*.jpg)", u"*.jpg"},
    {u"BMP (*.bmp)", u"*.bmp"},
};

template <std::size_t N>
QString lookup(const Row (&table)[N], const QString &label)
{
    // First equal label wins; equality is character for character.
    for (const Row &row : table) {
        if (label == QStringView(row.label))
            return QString::fromLatin1(row.keyword);
    }
    return QString();
}

template <std::size_t N>
QStringList listEntries(const Row (&table)[N])
{
    QStringList entries;
    entries.reserve(qsizetype(N) + 1);
    entries << QString();   // "no attribute wanted"
    for (const Row &row : table)
        entries << QString::fromUtf16(row.label);
    return entries;
}

} // namespace

QString Color_Name(const QString &label)
{
    return lookup(colourTable, label);
}

QString Align_Name(const QString &label)
{
    return lookup(alignTable, label);
}

QString Slash_Path(const QString &path)
{
    // One pass over a copy; the length never changes, so positions of any
    // size are fine and long paths are converted like short ones.
    QString out = path;
    for (QChar &c : out) {
        if (c == u'\\')
            c = u'/';
    }
    return out;
}

namespace NameTables {

QStringList colourListEntries()
{
    return listEntries(colourTable);
}

QStringList alignListEntries()
{
    return listEntries(alignTable);
}

QString imageFilter()
{
    QStringList parts;
    for (const auto &pair : imageFilterPairs)
        parts << QString::fromUtf16(pair[0]) << QString::fromUtf16(pair[1]);
    return parts.join(QLatin1Char('|'));
}

} // namespace NameTables
