#include "dialogs/Compose.h"

#include "dialogs/NameTables.h"

namespace Compose {

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

TagTexts body(const BodyFields &f)
{
    static const char *const names[5] = {"BGCOLOR=", "TEXT=", "LINK=", "VLINK=", "ALINK="};
    QString attrs;
    if (!f.background.isEmpty())
        attrs = QStringLiteral("BACKGROUND=") + quoted(Slash_Path(f.background));
    for (std::size_t i = 0; i < f.colours.size(); ++i) {
        if (f.colours[i].isEmpty())
            continue;
        if (!attrs.isEmpty())
            attrs += QLatin1Char(' ');
        attrs += QLatin1String(names[i]) + quoted(Color_Name(f.colours[i]));
    }
    if (!attrs.isEmpty())
        attrs.prepend(QLatin1Char(' '));
    return {QStringLiteral("<BODY") + attrs + QLatin1Char('>'), QStringLiteral("</BODY>")};
}

TagTexts heading(const HeadingFields &f)
{
    const QString n = QString::number(f.level);
    QString open = QStringLiteral("<H") + n;
    if (!f.align.isEmpty())
        open += QStringLiteral(" ALIGN=") + quoted(Align_Name(f.align));
    open += QLatin1Char('>') + f.text;
    return {open, QStringLiteral("</H") + n + QLatin1Char('>')};
}

TagTexts rule(const RuleFields &f)
{
    // The blank after HR stays even when an attribute brings its own.
    QString open = QStringLiteral("<HR ");
    if (!f.size.isEmpty())
        open += QStringLiteral(" SIZE=") + quoted(f.size);
    if (!f.width.isEmpty())
        open += QStringLiteral(" WIDTH=") + quoted(f.widthPercent ? f.width + QLatin1Char('%') : f.width);
    if (!f.align.isEmpty())
        open += QStringLiteral(" ALIGN=") + quoted(Align_Name(f.align));
    if (!f.colour.isEmpty())
        open += QStringLiteral(" COLOR=") + quoted(Color_Name(f.colour));
    if (f.noShade)
        open += QStringLiteral(" NOSHADE");
    return {open, QStringLiteral(">")};
}

TagTexts image(const ImageFields &f)
{
    struct Attr {
        const char *name;
        QString value;
        bool percent;
    };
    // Output order, which is neither the order on screen nor the field order.
    const Attr attrs[] = {
        {" SRC=", Slash_Path(f.text[0]), false},
        {" LOWSRC=", Slash_Path(f.text[1]), false},
        {" ALIGN=", f.align, false},
        {" ALT=", f.text[7], false},
        {" VSPACE=", f.text[2], false},
        {" HSPACE=", f.text[3], false},
        {" WIDTH=", f.text[4], f.widthPercent},
        {" HEIGHT=", f.text[5], f.heightPercent},
        {" BORDER=", f.text[6], false},
    };
    QString open = QStringLiteral("<IMG");
    for (const Attr &a : attrs) {
        if (a.value.isEmpty())
            continue;
        open += QLatin1String(a.name) + quoted(a.percent ? a.value + QLatin1Char('%') : a.value);
    }
    return {open, QStringLiteral(">")};
}

namespace {
// A mail address and a newsgroup follow their method after ":" alone; every
// other method, typed ones too, is followed by "://". Compared exactly.
QString schemeSeparator(const QString &scheme)
{
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("news"))
        return QStringLiteral(":");
    return QStringLiteral("://");
}
} // namespace

TagTexts link(const LinkFields &f)
{
    QString open = QStringLiteral("<A");
    if (!f.option.isEmpty())
        open += QLatin1Char(' ') + f.option;
    // The value is always written. Without an access method the address is
    // written as typed: a relative link or an anchor.
    QString value = f.address;
    if (!f.scheme.isEmpty())
        value = f.scheme + schemeSeparator(f.scheme) + f.address;
    open += QLatin1Char('=') + quoted(value);
    if (!f.target.isEmpty())
        open += QStringLiteral(" TARGET=") + quoted(f.target);
    open += QLatin1Char('>') + f.text;
    return {open, QStringLiteral("</A>")};
}

} // namespace Compose
