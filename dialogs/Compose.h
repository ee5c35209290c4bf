#pragma once
#include <QString>
#include <array>

// What each tag dialog writes on OK, as plain functions of its field values.
// Every result is the pair of texts of the pending insertion: the opening
// text (never empty) and the text that follows it directly.

struct TagTexts {
    QString open;
    QString close;
    bool operator==(const TagTexts &) const = default;
};

namespace Compose {

// An attribute value between two double-quote characters, not escaped.
QString quoted(const QString &value);

// Background dialog: the image field and the five colour lists
// (BGCOLOR, TEXT, LINK, VLINK, ALINK), as the user left them.
struct BodyFields {
    QString background;
    std::array<QString, 5> colours;
};
TagTexts body(const BodyFields &f);

// Heading dialog: the level 1 to 6, the alignment list and the heading text.
struct HeadingFields {
    int level = 1;
    QString align;
    QString text;
};
TagTexts heading(const HeadingFields &f);

// Rule dialog: thickness, length, the percentage box, the alignment and
// colour lists and the no-shading box.
struct RuleFields {
    QString size;
    QString width;
    bool widthPercent = false;
    QString align;
    QString colour;
    bool noShade = false;
};
TagTexts rule(const RuleFields &f);

// Image dialog: the eight text fields by index (0 picture address,
// 1 low-resolution address, 2 vertical margin, 3 horizontal margin, 4 width,
// 5 height, 6 border, 7 alternative text), the alignment list and the two
// percentage boxes.
struct ImageFields {
    std::array<QString, 8> text;
    QString align;
    bool widthPercent = false;
    bool heightPercent = false;
};
TagTexts image(const ImageFields &f);

// Link dialog: the option (attribute name), the access method, the address,
// the target and the link text.
struct LinkFields {
    QString option;
    QString scheme;
    QString address;
    QString target;
    QString text;
};
TagTexts link(const LinkFields &f);

} // namespace Compose
