/*
 * Carries file names from bytes to UTF-16 and back without changing a byte. decode takes each
 * valid UTF-8 sequence as its code point and any other byte as a lone surrogate. encode picks
 * those surrogates out again and has Qt convert the runs between them.
 */
#include "platform/files/FileName.h"

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at p (and its code point), or 0.
int sequenceAt(const uchar *p, const uchar *end, char32_t &c)
{
    const uchar b = p[0];
    int n;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // min is the least code point that needs this length: C0 80 would give 0, below 0x80, and
        // is refused.
        n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are not UTF-8.
    if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return n;
}

} // namespace

namespace FileName {

QString decode(QByteArrayView name)
{
    QString out;
    out.reserve(name.size());
    const uchar *p = reinterpret_cast<const uchar *>(name.data());
    const uchar *const end = p + name.size();
    while (p != end) {
        char32_t c;
        const int n = sequenceAt(p, end, c);
        if (n == 0) {
            // Byte E9 becomes U+DCE9. Just one byte is passed over, so a valid sequence right
            // after it is still found.
            out.append(QChar(char16_t(EscapeBase + *p)));
            ++p;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        p += n;
    }
    return out;
}

QByteArray encode(QStringView name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to > from)
            out.append(name.sliced(from, to - from).toUtf8());
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // A low surrogate after a high one belongs to a real pair: U+10080 is D800 DC80, and its
        // second half must not turn into byte 80.
        const bool escape = u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF
                            && (i == 0 || !name[i - 1].isHighSurrogate());
        if (escape) {
            flush(i);
            out.append(char(u - EscapeBase));
            from = i + 1;
        }
    }
    flush(name.size());
    return out;
}

} // namespace FileName
