#include "platform/Cp932.h"

#include <QIODevice>
#include <QtGlobal>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Characters that input methods outside Windows type for code page 932's
// own wave dash, double vertical line, minus, em dash, cent, pound and not
// sign. Windows' table knows only the full-width forms of these.
struct ImeChar {
    UChar32 codePoint;
    char bytes[2];
};
constexpr ImeChar imeChars[] = {
    {0x301C, {'\x81', '\x60'}}, // WAVE DASH
    {0x2016, {'\x81', '\x61'}}, // DOUBLE VERTICAL LINE
    {0x2212, {'\x81', '\x7C'}}, // MINUS SIGN
    {0x2014, {'\x81', '\x5C'}}, // EM DASH
    {0x00A2, {'\x81', '\x91'}}, // CENT SIGN
    {0x00A3, {'\x81', '\x92'}}, // POUND SIGN
    {0x00AC, {'\x81', '\xCA'}}, // NOT SIGN
};

// A byte the code page does not define becomes U+DC00 + byte. The second
// byte of an undefined pair that is a character on its own (ASCII or
// half-width katakana) is given as that character, so the text stays as
// readable as it can; either way it is written back as the same byte.
void toUnicodeEscape(const void *, UConverterToUnicodeArgs *args, const char *codeUnits,
                     int32_t length, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) {
        const auto byte = static_cast<unsigned char>(codeUnits[i]);
        UChar c = UChar(0xDC00 + byte);
        if (i > 0 && byte >= 0x20 && byte < 0x7F)
            c = byte;
        else if (i > 0 && byte >= 0xA1 && byte <= 0xDF)
            c = UChar(0xFF61 + (byte - 0xA1));
        ucnv_cbToUWriteUChars(args, &c, 1, 0, err);
    }
}

void writeReference(UConverterFromUnicodeArgs *args, UChar32 codePoint, UErrorCode *err)
{
    char ref[16];
    const int n = std::snprintf(ref, sizeof ref, "&#x%X;", unsigned(codePoint));
    ucnv_cbFromUWriteBytes(args, ref, n, 0, err);
}

// Called for every character the code page lacks, default-ignorable ones
// included (ICU's own callbacks drop those silently), and for lone
// surrogates. Nothing is ever skipped.
void fromUnicodeEscape(const void *, UConverterFromUnicodeArgs *args, const UChar *codeUnits,
                       int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                       UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    if (reason == UCNV_UNASSIGNED) {
        for (const ImeChar &ime : imeChars) {
            if (ime.codePoint == codePoint) {
                ucnv_cbFromUWriteBytes(args, ime.bytes, 2, 0, err);
                return;
            }
        }
        writeReference(args, codePoint, err);
        return;
    }
    // Lone surrogates: the ones that stand for a byte give it back.
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) {
        const UChar c = codeUnits[i];
        if (Cp932::isEscapedByte(c)) {
            const char byte = char(c - 0xDC00);
            ucnv_cbFromUWriteBytes(args, &byte, 1, 0, err);
        } else {
            writeReference(args, 0xFFFD, err);
        }
    }
}

class Converter
{
public:
    Converter()
    {
        UErrorCode err = U_ZERO_ERROR;
        m_cnv = ucnv_open("windows-31j", &err);
        if (U_FAILURE(err))
            qFatal("ICU has no windows-31j converter: %s", u_errorName(err));
        ucnv_setToUCallBack(m_cnv, toUnicodeEscape, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(m_cnv, fromUnicodeEscape, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err))
            qFatal("cannot set the windows-31j callbacks: %s", u_errorName(err));
    }
    ~Converter() { ucnv_close(m_cnv); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    UConverter *get() const { return m_cnv; }

private:
    UConverter *m_cnv = nullptr;
};

// One converter per thread, opened at first use and reset for each call.
UConverter *converter()
{
    thread_local Converter cnv;
    ucnv_reset(cnv.get());
    return cnv.get();
}

// ICU's table follows IBM in swapping the control codes 0x1A, 0x1C and 0x7F
// (0x1A <-> U+001C, 0x1C <-> U+007F, 0x7F <-> U+001A); Windows maps each to
// itself. They only ever occur as single bytes, so the swap is undone on the
// converted output.
constexpr bool isSwappedControl(char16_t c)
{
    return c == 0x1A || c == 0x1C || c == 0x7F;
}

void fixControls(QString &text)
{
    char16_t *p = reinterpret_cast<char16_t *>(text.data());
    char16_t *const end = p + text.size();
    for (; p != end; ++p) {
        const char16_t c = *p;
        if (isSwappedControl(c))
            *p = c == 0x1C ? 0x1A : c == 0x7F ? 0x1C : 0x7F;
    }
}

void fixControls(char *begin, char *end)
{
    char *first = end;
    for (const int b : {0x1A, 0x1C, 0x7F}) {
        if (auto *at = static_cast<char *>(std::memchr(begin, b, size_t(first - begin))))
            first = at;
    }
    for (char *p = first; p != end; ++p) {
        const char b = *p;
        if (b == 0x1A || b == 0x1C || b == 0x7F)
            *p = b == 0x7F ? 0x1A : b == 0x1A ? 0x1C : 0x7F;
    }
}

// ICU writes the private-use characters outside the code page's own
// user-defined area (U+E000 to U+E757) as look-alike codes, whatever the
// fallback setting; they are written as references instead.
constexpr bool isForeignPrivateUse(UChar c)
{
    return c >= 0xE758 && c <= 0xF8FF;
}

// The first such character in [p, end), or end. Every encoded piece is
// searched, so the text is passed over eight units at a time: that makes
// saving a large text measurably faster (bench_files BM_OurEncode).
const UChar *findForeignPrivateUse(const UChar *p, const UChar *end)
{
#ifdef __SSE2__
    // c - 0xE758 <= 0xF8FF - 0xE758 (unsigned): the saturated difference is 0.
    const __m128i low = _mm_set1_epi16(short(0xE758)), span = _mm_set1_epi16(0xF8FF - 0xE758);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, low), span), zero);
        if (_mm_movemask_epi8(hit))
            break;
        p += 8;
    }
#endif
    return std::find_if(p, end, isForeignPrivateUse);
}

// Encodes text piece by piece into a buffer of its own; sink(data, size)
// receives each piece and returns false to stop.
template <typename Sink>
bool encodePieces(QStringView text, Sink &&sink, const Cp932::Progress &progress = {})
{
    // The longest output of one UTF-16 unit is a reference like "&#xFFFF;".
    constexpr qsizetype pieceUnits = 16384;
    const qsizetype bufferSize = qMin(text.size(), pieceUnits) * 8 + 64;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);

    UConverter *cnv = converter();
    const UChar *src = reinterpret_cast<const UChar *>(text.utf16());
    const UChar *const end = src + text.size();
    for (;;) {
        const UChar *pieceEnd = end - src > pieceUnits ? src + pieceUnits : end;
        const UChar *const foreign = findForeignPrivateUse(src, pieceEnd);
        const bool cut = foreign != pieceEnd;
        pieceEnd = foreign;
        char *target = buffer.get();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &target, buffer.get() + bufferSize, &src, pieceEnd, nullptr,
                         cut || pieceEnd == end, &err);
        if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR)
            return false;
        fixControls(buffer.get(), target);
        if (target != buffer.get() && !sink(buffer.get(), qsizetype(target - buffer.get())))
            return false;
        if (progress)
            progress(src - reinterpret_cast<const UChar *>(text.utf16()), text.size());
        if (err == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (cut) {
            char ref[16];
            const int n = std::snprintf(ref, sizeof ref, "&#x%X;", unsigned(*src++));
            if (!sink(ref, n))
                return false;
            continue;
        }
        if (src == end)
            return true;
    }
}

qsizetype encodedSize(const UChar *units, qsizetype count)
{
    qsizetype size = 0;
    encodePieces(QStringView(units, count), [&size](const char *, qsizetype n) {
        size += n;
        return true;
    });
    return size;
}

// Bytes written for each UTF-16 unit on its own; every character of the
// code page is written the same way wherever it stands.
const std::array<std::uint8_t, 0x10000> &unitLengths()
{
    static const auto table = [] {
        std::array<std::uint8_t, 0x10000> t{};
        for (unsigned u = 0; u < 0x10000; ++u) {
            if (U16_IS_SURROGATE(u)) {
                t[u] = Cp932::isEscapedByte(char16_t(u)) ? 1 : 8; // the byte, or &#xFFFD;
            } else {
                const UChar c = UChar(u);
                t[u] = std::uint8_t(encodedSize(&c, 1));
            }
        }
        return t;
    }();
    return table;
}

// Bytes handed to ICU in one decoding call: large enough that the calls
// cost nothing, small enough for ICU's limit on one span.
constexpr qsizetype decodePiece = qsizetype(1) << 22;

// ICU refuses a source or target span of 2^30 units or more in one call
// (U_ILLEGAL_ARGUMENT_ERROR); tests lower this to see every piece handled.
qsizetype icuSpanLimit = (qsizetype(1) << 30) - 1;

void toUnicode(UConverter *cnv, UChar **target, const UChar *targetEnd, const char **src,
               const char *srcEnd, bool flush, UErrorCode *err)
{
    if (targetEnd - *target > icuSpanLimit || srcEnd - *src > icuSpanLimit) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return;
    }
    ucnv_toUnicode(cnv, target, targetEnd, src, srcEnd, nullptr, flush, err);
}

} // namespace

namespace Cp932 {

std::optional<QString> decode(QByteArrayView bytes, const Progress &progress)
{
    QString out;
    // Every byte gives at most one UTF-16 unit, so one pass fills it.
    out.resize(bytes.size());
    UConverter *cnv = converter();
    const char *src = bytes.data();
    const char *const srcEnd = src + bytes.size();
    qsizetype done = 0;
    // ICU takes spans of less than 2^30 units in one call; the bytes are
    // handed over a piece at a time, the converter keeping a character cut
    // between two pieces.
    const qsizetype piece = qBound<qsizetype>(1, icuSpanLimit, decodePiece);
    for (;;) {
        const char *const pieceEnd = srcEnd - src > piece ? src + piece : srcEnd;
        const bool last = pieceEnd == srcEnd;
        UChar *const begin = reinterpret_cast<UChar *>(out.data());
        UChar *target = begin + done;
        UChar *const targetEnd = begin + qMin<qsizetype>(out.size(), done + piece);
        UErrorCode err = U_ZERO_ERROR;
        toUnicode(cnv, &target, targetEnd, &src, pieceEnd, last, &err);
        done = target - begin;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            if (done == out.size())
                out.resize(out.size() + (srcEnd - src) + 16);
            continue;
        }
        if (U_FAILURE(err))
            return std::nullopt;
        if (progress)
            progress(src - bytes.data(), bytes.size());
        if (last)
            break;
    }
    out.truncate(done);
    fixControls(out);
    return out;
}

qsizetype setIcuSpanLimitForTesting(qsizetype units)
{
    const qsizetype was = icuSpanLimit;
    icuSpanLimit = units;
    return was;
}

QByteArray encode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 2 + 16);
    encodePieces(text, [&out](const char *data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    return out;
}

bool encode(QStringView text, QIODevice &out)
{
    return encodePieces(text, [&out](const char *data, qsizetype size) {
        return out.write(data, size) == size;
    });
}

bool encode(QStringView text, const std::function<bool(const char *, qsizetype)> &sink, const Progress &progress)
{
    return encodePieces(text, sink, progress);
}

qint64 encodedLength(QStringView text)
{
    const auto &lengths = unitLengths();
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    qint64 total = 0;
    while (p != end) {
        const char16_t c = *p;
        if (U16_IS_LEAD(c) && end - p > 1 && U16_IS_TRAIL(p[1])) [[unlikely]] {
            total += encodedSize(reinterpret_cast<const UChar *>(p), 2);
            p += 2;
            continue;
        }
        total += lengths[c];
        ++p;
    }
    return total;
}

} // namespace Cp932
