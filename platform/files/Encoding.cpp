#include "platform/files/Encoding.h"

#include "platform/files/Cp932.h"
#include "platform/files/Shares.h"
#include "platform/files/TextFile.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <uchardet.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr char utf8Bom[] = "\xEF\xBB\xBF";

qsizetype bomLength(Encoding e)
{
    if (!e.bom)
        return 0;
    switch (e.charset) {
    case Charset::Utf8:
        return 3;
    case Charset::Utf16Le:
    case Charset::Utf16Be:
        return 2;
    default:
        return 0;
    }
}

bool startsWith(QByteArrayView bytes, const char *prefix, qsizetype n)
{
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, size_t(n)) == 0;
}

// ---- Detection ---------------------------------------------------------

// Where the first byte at or after p that is 0x80 or more stands, or end;
// *escape is set when an ESC was passed on the way. Sixteen bytes at a time.
const unsigned char *firstHighByte(const unsigned char *p, const unsigned char *end, bool *escape)
{
#ifdef __SSE2__
    const __m128i esc = _mm_set1_epi8(0x1B);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int high = _mm_movemask_epi8(v);
        const int escs = _mm_movemask_epi8(_mm_cmpeq_epi8(v, esc));
        if (escs && (!high || __builtin_ctz(unsigned(escs)) < __builtin_ctz(unsigned(high))))
            *escape = true;
        if (high)
            return p + __builtin_ctz(unsigned(high));
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        if (*p >= 0x80)
            return p;
        if (*p == 0x1B)
            *escape = true;
    }
    return end;
}

// The length of the valid UTF-8 sequence at p (of at most end - p bytes),
// or 0: overlong forms, surrogates and code points past U+10FFFF are not
// valid.
int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    const qsizetype left = end - p;
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return left >= 2 && cont(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !cont(p[1]) || !cont(p[2]))
            return 0;
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]))
            return 0;
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// Code page 932 reads these two bytes as two half-width katakana.
bool readsAsHalfWidthKana(const unsigned char *p)
{
    return p[0] >= 0xC2 && p[0] <= 0xDF && p[1] >= 0xA1 && p[1] <= 0xBF;
}

// The length of the EUC-JP character at p, or 0 when it is not one by its
// shape: a pair of 0xA1-0xFE, 0x8E and a half-width katakana, or 0x8F and
// a pair (JIS X 0212).
int eucJpSequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    const qsizetype left = end - p;
    const auto pairByte = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    if (b < 0x80)
        return 1;
    if (pairByte(b))
        return left >= 2 && pairByte(p[1]) ? 2 : 0;
    if (b == 0x8E)
        return left >= 2 && p[1] >= 0xA1 && p[1] <= 0xDF ? 2 : 0;
    if (b == 0x8F)
        return left >= 3 && pairByte(p[1]) && pairByte(p[2]) ? 3 : 0;
    return 0;
}

bool distinctFromKana(const unsigned char *p, int n)
{
    return n > 2 || (n == 2 && !readsAsHalfWidthKana(p));
}

// Whether [p, end) is valid UTF-8; *distinct is set when it holds a
// sequence code page 932 does not read as kana.
bool validUtf8(const unsigned char *p, const unsigned char *end, bool *distinct)
{
    bool ignored = false;
    while ((p = firstHighByte(p, end, &ignored)) != end) {
        const int n = utf8SequenceLength(p, end);
        if (n == 0)
            return false;
        *distinct = *distinct || distinctFromKana(p, n);
        p += n;
    }
    return true;
}

// Where UTF-8 bytes may be cut into `count` shares of about the same size:
// before a byte that is not a continuation byte, so that no sequence, valid
// or not, is read differently than in one pass.
std::vector<qsizetype> utf8Cuts(QByteArrayView bytes, int count)
{
    std::vector<qsizetype> cuts{0};
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    for (int k = 1; k < count; ++k) {
        qsizetype at = qMax(cuts.back(), bytes.size() / count * k);
        while (at < bytes.size() && (b[at] & 0xC0) == 0x80)
            ++at;
        cuts.push_back(at);
    }
    cuts.push_back(bytes.size());
    return cuts;
}

// validUtf8 on several threads.
bool validUtf8InShares(QByteArrayView bytes, bool *distinct)
{
    const std::vector<qsizetype> cuts = utf8Cuts(bytes, sharesFor(bytes.size()));
    const int shares = int(cuts.size()) - 1;
    std::vector<char> valid(static_cast<size_t>(shares)), distinctIn(static_cast<size_t>(shares));
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    runShares(shares, [&](int i) {
        bool d = false;
        valid[size_t(i)] = validUtf8(b + cuts[size_t(i)], b + cuts[size_t(i) + 1], &d);
        distinctIn[size_t(i)] = d;
    });
    for (int i = 0; i < shares; ++i) {
        if (!valid[size_t(i)])
            return false;
        *distinct = *distinct || distinctIn[size_t(i)];
    }
    return true;
}

// How far the UTF-8 reading is followed: over every byte (the answer is
// sure), only until its first sequence that tells it from code page 932
// (the answer holds if decoding finds every byte valid: reading a file
// checks them as it decodes), or not at all.
enum class Utf8Rule { Whole, UntilDistinct, Excluded };

// What one pass over the bytes found.
struct Scan {
    bool high = false;           // a byte of 0x80 or more
    bool escape = false;         // an ESC before the first high byte
    bool utf8 = false;           // valid UTF-8 (as far as the rule follows it)
    bool utf8Distinct = false;   // ... with a sequence code page 932 does not read as kana
    bool eucJp = false;          // shaped as EUC-JP throughout
};

// UTF-8 and EUC-JP are followed together from the first high byte; each
// is dropped at its first wrong byte, and the pass ends once both are.
Scan scan(QByteArrayView bytes, Utf8Rule rule)
{
    Scan s;
    auto p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto end = p + bytes.size();
    p = firstHighByte(p, end, &s.escape);
    s.high = p != end;
    if (!s.high)
        return s;
    bool utf8 = rule != Utf8Rule::Excluded, euc = true, distinct = false;
    const unsigned char *u = p, *e = p;   // where each reading stands
    bool ignored = false;
    while (utf8 && euc) {
        // The one behind catches up; ASCII runs are skipped fast.
        if (u <= e) {
            if (u == end)
                break;
            const int n = utf8SequenceLength(u, end);
            if (n == 0) {
                utf8 = false;
            } else {
                distinct = distinct || distinctFromKana(u, n);
                u = firstHighByte(u + n, end, &ignored);
            }
        } else {
            if (e == end)
                break;
            const int n = eucJpSequenceLength(e, end);
            if (n == 0)
                euc = false;
            else
                e = firstHighByte(e + n, end, &ignored);
        }
    }
    if (utf8 && u != end) {
        if (rule == Utf8Rule::Whole) {
            utf8 = validUtf8InShares(QByteArrayView(u, end - u), &distinct);
        } else {
            while (!distinct && utf8 && (u = firstHighByte(u, end, &ignored)) != end) {
                const int n = utf8SequenceLength(u, end);
                utf8 = n != 0;
                distinct = distinctFromKana(u, n);
                u += n;
            }
        }
    }
    while (euc && e != end) {
        const int n = eucJpSequenceLength(e, end);
        if (n == 0)
            euc = false;
        else
            e = firstHighByte(e + n, end, &ignored);
    }
    s.utf8 = utf8;
    s.utf8Distinct = distinct;
    s.eucJp = euc;
    return s;
}

// 7-bit text that switches character sets the way ISO-2022-JP does.
bool hasIso2022JpEscape(QByteArrayView bytes)
{
    static const char *const escapes[] = {"\x1B$B", "\x1B$@", "\x1B(J", "\x1B(B"};
    for (const char *esc : escapes) {
        if (bytes.indexOf(QByteArrayView(esc, 3)) >= 0)
            return true;
    }
    return false;
}

// uchardet's reading of the file's high-byte part: it has seen enough long
// before a large file ends, so it is given at most a few hundred kilobytes,
// from the first high byte on.
QByteArray uchardetGuess(QByteArrayView bytes)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    bool ignored = false;
    const auto *first = firstHighByte(begin, begin + bytes.size(), &ignored);
    // From the start of the line, so that the guesser starts between characters.
    qsizetype from = first - begin;
    while (from > 0 && begin[from - 1] != '\n' && begin[from - 1] != '\r' && (first - begin) - from < 256)
        --from;
    constexpr qsizetype sample = 256 * 1024;
    const QByteArrayView part = bytes.sliced(from, qMin(sample, bytes.size() - from));
    uchardet_t guesser = uchardet_new();
    if (!guesser)
        return {};
    QByteArray name;
    if (uchardet_handle_data(guesser, part.data(), size_t(part.size())) == 0) {
        uchardet_data_end(guesser);
        name = QByteArray(uchardet_get_charset(guesser)).toUpper();
    }
    uchardet_delete(guesser);
    return name;
}

// ---- UTF-8 -------------------------------------------------------------

// Decodes [p, end) into o: every valid sequence gives its character, every
// other byte U+DC00 + byte. Returns where the units end; *invalid counts
// the other bytes. report(p) now and then.
template <typename Report>
char16_t *decodeUtf8Share(const unsigned char *p, const unsigned char *const end, char16_t *o, qsizetype *invalid,
                          Report &&report)
{
    constexpr qsizetype reportEvery = qsizetype(1) << 22;
    auto nextReport = p + qMin<qsizetype>(reportEvery, end - p);
    while (p != end) {
#ifdef __SSE2__
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(v))
                break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
            p += 16;
            o += 16;
        }
        if (p == end)
            break;
#endif
        const unsigned char b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
        } else {
            switch (utf8SequenceLength(p, end)) {
            case 2:
                *o++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
                break;
            case 3:
                *o++ = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
                break;
            case 4: {
                const char32_t c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                *o++ = U16_LEAD(c);
                *o++ = U16_TRAIL(c);
                p += 4;
                break;
            }
            default:
                *o++ = char16_t(0xDC00 + b);
                ++*invalid;
                ++p;
            }
        }
        if (p >= nextReport) {
            report(p);
            nextReport = p + qMin<qsizetype>(reportEvery, end - p);
        }
    }
    return o;
}

// The text of UTF-8 bytes, decoded in shares on several threads; *invalid
// counts the bytes that are not UTF-8.
QString decodeUtf8(QByteArrayView bytes, const Encodings::Progress &progress, qsizetype *invalid)
{
    QString out;
    out.resize(bytes.size());   // never more units than bytes
    auto *const base = reinterpret_cast<char16_t *>(out.data());
    const auto *const b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::vector<qsizetype> cuts = utf8Cuts(bytes, sharesFor(bytes.size()));
    const int shares = int(cuts.size()) - 1;
    std::vector<qsizetype> units(static_cast<size_t>(shares)), bad(static_cast<size_t>(shares));
    std::atomic<qsizetype> done = 0;
    runShares(shares, [&](int i) {
        const auto *from = b + cuts[size_t(i)];
        const auto *reported = from;
        char16_t *const o = base + cuts[size_t(i)];
        qsizetype n = 0;
        char16_t *const oEnd = decodeUtf8Share(from, b + cuts[size_t(i) + 1], o, &n, [&](const unsigned char *at) {
            done += at - reported;
            reported = at;
            if (i == 0 && progress)
                progress(done.load(), bytes.size());
        });
        units[size_t(i)] = oEnd - o;
        bad[size_t(i)] = n;
    });
    qsizetype total = 0;
    *invalid = 0;
    for (int i = 0; i < shares; ++i) {
        if (base + cuts[size_t(i)] != base + total)
            std::memmove(base + total, base + cuts[size_t(i)], size_t(units[size_t(i)]) * sizeof(char16_t));
        total += units[size_t(i)];
        *invalid += bad[size_t(i)];
    }
    out.truncate(total);
    // Given back, the pages past the text no longer count against the
    // memory the document needs.
    out.squeeze();
    if (progress)
        progress(bytes.size(), bytes.size());
    return out;
}

constexpr char replacementReference[] = "&#xFFFD;";

template <typename Sink>
bool encodeUtf8(QStringView text, Sink &&sink, const Encodings::Progress &progress, bool *inexact)
{
    constexpr qsizetype pieceUnits = 16384;
    // At most 3 bytes a unit, or a reference of 8 for a lone surrogate.
    const auto buffer = std::make_unique_for_overwrite<char[]>(pieceUnits * 8 + 16);
    const char16_t *p = text.utf16();
    const char16_t *const begin = p, *const end = p + text.size();
    while (p != end) {
        const char16_t *const pieceEnd = end - p > pieceUnits ? p + pieceUnits : end;
        char *o = buffer.get();
        while (p < pieceEnd) {
            const char16_t c = *p++;
            if (c < 0x80) {
                *o++ = char(c);
            } else if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (!U16_IS_SURROGATE(c)) {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (U16_IS_LEAD(c) && p != end && U16_IS_TRAIL(*p)) {
                const char32_t cp = U16_GET_SUPPLEMENTARY(c, *p);
                ++p;
                *o++ = char(0xF0 | (cp >> 18));
                *o++ = char(0x80 | ((cp >> 12) & 0x3F));
                *o++ = char(0x80 | ((cp >> 6) & 0x3F));
                *o++ = char(0x80 | (cp & 0x3F));
            } else if (Cp932::isEscapedByte(c)) {
                // It may make a character with the bytes beside it.
                if (inexact)
                    *inexact = true;
                *o++ = char(c - 0xDC00);
            } else {
                if (inexact)
                    *inexact = true;
                std::memcpy(o, replacementReference, 8);
                o += 8;
            }
        }
        if (o != buffer.get() && !sink(buffer.get(), qsizetype(o - buffer.get())))
            return false;
        if (progress)
            progress(p - begin, text.size());
    }
    return true;
}

// ---- UTF-16 ------------------------------------------------------------

// Every unit as it stands, lone surrogates too.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2)
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();   // no bytes, perhaps not even a pointer to copy from
    QString out;
    out.resize(bytes.size() / 2);
    auto *o = reinterpret_cast<char16_t *>(out.data());
    std::memcpy(o, bytes.data(), size_t(bytes.size()));
    const bool swap = bigEndian == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    if (swap) {
        for (qsizetype i = 0; i < out.size(); ++i)
            o[i] = char16_t((o[i] >> 8) | (o[i] << 8));
    }
    return out;
}

template <typename Sink>
bool encodeUtf16(QStringView text, bool bigEndian, Sink &&sink, const Encodings::Progress &progress)
{
    constexpr qsizetype pieceUnits = 65536;
    const bool swap = bigEndian == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const auto buffer = std::make_unique_for_overwrite<char16_t[]>(pieceUnits);
    for (qsizetype at = 0; at < text.size(); at += pieceUnits) {
        const qsizetype n = qMin(pieceUnits, text.size() - at);
        const char16_t *src = text.utf16() + at;
        char16_t *const o = buffer.get();
        if (swap) {
            for (qsizetype i = 0; i < n; ++i)
                o[i] = char16_t((src[i] >> 8) | (src[i] << 8));
        } else {
            std::memcpy(o, src, size_t(n) * 2);
        }
        if (!sink(reinterpret_cast<const char *>(o), n * 2))
            return false;
        if (progress)
            progress(at + n, text.size());
    }
    return true;
}

// The line rules on a text: a lone CR becomes CR LF, and a last line
// without a line end gets CR LF.
QString withLineEnds(QString text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return text;
    qsizetype loneCr = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == u'\r' && (i + 1 == n || text.at(i + 1) != u'\n'))
            ++loneCr;
    }
    const QChar last = text.at(n - 1);
    const bool ended = last == u'\r' || (last == u'\n' && n >= 2 && text.at(n - 2) == u'\r');
    if (loneCr) {
        QString out;
        out.reserve(n + loneCr + 2);
        for (qsizetype i = 0; i < n; ++i) {
            out.append(text.at(i));
            if (text.at(i) == u'\r' && (i + 1 == n || text.at(i + 1) != u'\n'))
                out.append(u'\n');
        }
        text = std::move(out);
    }
    if (!ended)
        text.append(QStringLiteral("\r\n"));
    return text;
}

// ---- EUC-JP and ISO-2022-JP, through ICU -------------------------------

// Where the encode running on this thread says it wrote something that
// reads back otherwise.
thread_local bool *t_inexact = nullptr;

// Written as characters, not bytes: ISO-2022-JP first switches back to
// ASCII for them.
void writeReference(UConverterFromUnicodeArgs *args, UChar32 codePoint, UErrorCode *err)
{
    char ref[16];
    const int n = std::snprintf(ref, sizeof ref, "&#x%X;", unsigned(codePoint));
    UChar units[16];
    for (int i = 0; i < n; ++i)
        units[i] = UChar(ref[i]);
    const UChar *source = units;
    ucnv_cbFromUWriteUChars(args, &source, units + n, 0, err);
}

// A byte the encoding does not define becomes U+DC00 + byte; a 7-bit one
// (ISO-2022-JP cut inside a pair) stays the character it is, so the text
// keeps it.
void toUnicodeStandIn(const void *, UConverterToUnicodeArgs *args, const char *codeUnits, int32_t length,
                      UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) {
        const auto byte = static_cast<unsigned char>(codeUnits[i]);
        const UChar c = byte < 0x80 ? UChar(byte) : UChar(0xDC00 + byte);
        ucnv_cbToUWriteUChars(args, &c, 1, 0, err);
    }
}

// A character the encoding lacks becomes a reference, a stand-in its byte.
void fromUnicodeReference(const void *, UConverterFromUnicodeArgs *args, const UChar *codeUnits, int32_t length,
                          UChar32 codePoint, UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    if (t_inexact)
        *t_inexact = true;
    if (reason == UCNV_UNASSIGNED) {
        writeReference(args, codePoint, err);
        return;
    }
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) {
        if (Cp932::isEscapedByte(codeUnits[i])) {
            const char byte = char(codeUnits[i] - 0xDC00);
            ucnv_cbFromUWriteBytes(args, &byte, 1, 0, err);
        } else {
            writeReference(args, 0xFFFD, err);
        }
    }
}

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openIcu(Charset charset)
{
    UErrorCode err = U_ZERO_ERROR;
    // ICU's EUC-JP and ISO-2022-JP (version 0: JIS X 0208 and JIS-Roman).
    ConverterPtr cnv(ucnv_open(charset == Charset::EucJp ? "EUC-JP" : "ISO_2022,locale=ja,version=0", &err));
    if (U_FAILURE(err))
        return nullptr;
    ucnv_setToUCallBack(cnv.get(), toUnicodeStandIn, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv.get(), fromUnicodeReference, nullptr, nullptr, nullptr, &err);
    return U_SUCCESS(err) ? std::move(cnv) : nullptr;
}

std::optional<QString> decodeIcu(QByteArrayView bytes, Charset charset, const Encodings::Progress &progress)
{
    ConverterPtr cnv = openIcu(charset);
    if (!cnv)
        return std::nullopt;
    QString out;
    // EUC-JP gives at most a unit a byte; ISO-2022-JP too (an escape gives none).
    out.resize(bytes.size());
    UChar *const begin = reinterpret_cast<UChar *>(out.data());
    UChar *target = begin;
    const char *src = bytes.data();
    const char *const srcEnd = src + bytes.size();
    // ICU takes spans of less than 2^30 units a call.
    constexpr qsizetype piece = qsizetype(1) << 22;
    for (;;) {
        const char *const pieceEnd = srcEnd - src > piece ? src + piece : srcEnd;
        UErrorCode err = U_ZERO_ERROR;
        UChar *const limit = begin + out.size() - target > piece * 2 ? target + piece * 2 : begin + out.size();
        ucnv_toUnicode(cnv.get(), &target, limit, &src, pieceEnd, nullptr, pieceEnd == srcEnd, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            if (target == begin + out.size())
                return std::nullopt;   // more units than bytes: not a converter we know
            continue;
        }
        if (U_FAILURE(err))
            return std::nullopt;
        if (progress)
            progress(src - bytes.data(), bytes.size());
        if (pieceEnd == srcEnd)
            break;
    }
    out.truncate(target - begin);
    return out;
}

// ICU's ISO-2022-JP writes this private-use character as the numero sign
// (whatever the fallback setting), which reads back as U+2116: it is
// written as a reference instead.
constexpr char16_t iso2022JpLookAlike = 0xF86F;

template <typename Sink>
bool encodeIcu(QStringView text, Charset charset, Sink &&sink, const Encodings::Progress &progress)
{
    ConverterPtr cnv = openIcu(charset);
    if (!cnv)
        return false;
    constexpr qsizetype pieceUnits = 16384;
    // A unit gives at most a reference of 10 bytes, or a character and two escapes.
    constexpr qsizetype bufferSize = pieceUnits * 10 + 64;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    const UChar *src = reinterpret_cast<const UChar *>(text.utf16());
    const UChar *const begin = src, *const end = src + text.size();
    for (;;) {
        const UChar *pieceEnd = end - src > pieceUnits ? src + pieceUnits : end;
        const UChar *const lookAlike = charset == Charset::Iso2022Jp
            ? std::find(src, pieceEnd, UChar(iso2022JpLookAlike)) : pieceEnd;
        const bool cut = lookAlike != pieceEnd;
        pieceEnd = lookAlike;
        char *target = buffer.get();
        UErrorCode err = U_ZERO_ERROR;
        // Flushed before a cut: the reference goes out in ASCII.
        ucnv_fromUnicode(cnv.get(), &target, buffer.get() + bufferSize, &src, pieceEnd, nullptr,
                         cut || pieceEnd == end, &err);
        if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR)
            return false;
        if (target != buffer.get() && !sink(buffer.get(), qsizetype(target - buffer.get())))
            return false;
        if (progress)
            progress(src - begin, text.size());
        if (err == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (cut) {
            if (t_inexact)
                *t_inexact = true;
            ++src;
            if (!sink("&#xF86F;", 8))
                return false;
            continue;
        }
        if (src == end)
            return true;
    }
}

// Whether writing text in the encoding gives exactly `bytes`, compared a
// piece at a time as it is written.
bool writesBack(QStringView text, Charset charset, QByteArrayView bytes)
{
    qsizetype at = 0;
    const bool whole = Encodings::encode(text, Encoding{charset, false}, [&](const char *data, qsizetype n) {
        if (n > bytes.size() - at || std::memcmp(data, bytes.data() + at, size_t(n)) != 0)
            return false;
        at += n;
        return true;
    });
    return whole && at == bytes.size();
}

} // namespace

namespace Encodings {

QString name(Encoding e)
{
    switch (e.charset) {
    case Charset::Cp932:
        return QStringLiteral("Shift_JIS");
    case Charset::Utf8:
        return e.bom ? QStringLiteral("UTF-8 (BOM)") : QStringLiteral("UTF-8");
    case Charset::Utf16Le:
        return QStringLiteral("UTF-16 LE");
    case Charset::Utf16Be:
        return QStringLiteral("UTF-16 BE");
    case Charset::EucJp:
        return QStringLiteral("EUC-JP");
    case Charset::Iso2022Jp:
        return QStringLiteral("ISO-2022-JP");
    }
    return {};
}

QList<Encoding> choices()
{
    return {{Charset::Cp932, false},   {Charset::Utf8, false},  {Charset::Utf8, true},
            {Charset::Utf16Le, true},  {Charset::Utf16Be, true}, {Charset::EucJp, false},
            {Charset::Iso2022Jp, false}};
}

namespace {

Encoding detect(QByteArrayView bytes, Utf8Rule rule)
{
    if (startsWith(bytes, utf8Bom, 3))
        return {Charset::Utf8, true};
    // UTF-16 with a mark, when its bytes can be units (a file cut at an odd
    // byte is left to the rules below, which keep every byte).
    if (bytes.size() % 2 == 0 && startsWith(bytes, "\xFF\xFE", 2))
        return {Charset::Utf16Le, true};
    if (bytes.size() % 2 == 0 && startsWith(bytes, "\xFE\xFF", 2))
        return {Charset::Utf16Be, true};
    const Scan s = scan(bytes, rule);
    if (!s.high)
        return {s.escape && hasIso2022JpEscape(bytes) ? Charset::Iso2022Jp : Charset::Cp932, false};
    if (s.utf8 && s.utf8Distinct)
        return {Charset::Utf8, false};
    if (s.eucJp) {
        const QByteArray guess = uchardetGuess(bytes);
        if (guess == "EUC-JP")
            return {Charset::EucJp, false};
        // Where uchardet cannot tell the two apart, the page's own word may.
        const QByteArray declared = declaredCharset(bytes);
        if (guess != "SHIFT_JIS" && (declared == "euc-jp" || declared == "x-euc-jp"))
            return {Charset::EucJp, false};
    }
    return {};
}

} // namespace

Encoding detect(QByteArrayView bytes)
{
    return detect(bytes, Utf8Rule::Whole);
}

Encoding chosenFor(Charset charset, QByteArrayView bytes)
{
    switch (charset) {
    case Charset::Utf8:
        return {charset, startsWith(bytes, utf8Bom, 3)};
    case Charset::Utf16Le:
        return {charset, startsWith(bytes, "\xFF\xFE", 2)};
    case Charset::Utf16Be:
        return {charset, startsWith(bytes, "\xFE\xFF", 2)};
    default:
        return {charset, false};
    }
}

std::optional<QString> decode(QByteArrayView bytes, Charset charset, const Progress &progress)
{
    switch (charset) {
    case Charset::Cp932:
        return Cp932::decode(bytes, progress);
    case Charset::Utf8: {
        qsizetype invalid = 0;
        return decodeUtf8(bytes, progress, &invalid);
    }
    case Charset::Utf16Le:
    case Charset::Utf16Be:
        return decodeUtf16(bytes, charset == Charset::Utf16Be);
    case Charset::EucJp:
    case Charset::Iso2022Jp:
        return decodeIcu(bytes, charset, progress);
    }
    return std::nullopt;
}

std::optional<QString> decodeFile(QByteArray bytes, std::optional<Charset> chosen, Encoding *encoding,
                                  const Progress &progress)
{
    // Whether UTF-8 bytes are valid is seen as they are decoded.
    Encoding e = chosen ? chosenFor(*chosen, bytes) : detect(bytes, Utf8Rule::UntilDistinct);
    *encoding = e;
    if (const qsizetype bom = bomLength(e))
        bytes.remove(0, bom);
    if (e.charset == Charset::Utf16Le || e.charset == Charset::Utf16Be) {
        std::optional<QString> text = decode(bytes, e.charset, progress);
        return text ? std::optional<QString>(withLineEnds(std::move(*text))) : std::nullopt;
    }
    bytes = TextFile::withLineEnds(std::move(bytes));
    if (e.charset == Charset::Utf8) {
        qsizetype invalid = 0;
        QString text = decodeUtf8(bytes, progress, &invalid);
        if (chosen || e.bom || invalid == 0)
            return text;
        // Not UTF-8 after all: the other rules decide.
        e = detect(bytes, Utf8Rule::Excluded);
        *encoding = e;
    }
    std::optional<QString> text = decode(bytes, e.charset, progress);
    // The bytes' look can deceive where the encodings have more than one
    // way to write a text (escapes, duplicate codes): a file is read in them
    // only when it would be saved as the same bytes.
    const bool checked = e.charset == Charset::EucJp || e.charset == Charset::Iso2022Jp;
    if (text && !chosen && checked && !writesBack(*text, e.charset, bytes)) {
        *encoding = {};
        text.reset();   // not held beside the second decoding: the open checked room for one
        return decode(bytes, Charset::Cp932, progress);
    }
    return text;
}

bool encode(QStringView text, Encoding e, const std::function<bool(const char *, qsizetype)> &sink,
            const Progress &progress, bool *inexact)
{
    switch (e.charset) {
    case Charset::Cp932:
        return Cp932::encode(text, sink, progress, inexact);
    case Charset::Utf8:
        return (!e.bom || sink(utf8Bom, 3)) && encodeUtf8(text, sink, progress, inexact);
    case Charset::Utf16Le:
        return (!e.bom || sink("\xFF\xFE", 2)) && encodeUtf16(text, false, sink, progress);
    case Charset::Utf16Be:
        return (!e.bom || sink("\xFE\xFF", 2)) && encodeUtf16(text, true, sink, progress);
    case Charset::EucJp:
    case Charset::Iso2022Jp: {
        // Put back however the encode ends: a failed allocation throws through it.
        struct Noting {
            bool *outer;
            ~Noting() { t_inexact = outer; }
        } noting{std::exchange(t_inexact, inexact)};
        return encodeIcu(text, e.charset, sink, progress);
    }
    }
    return false;
}

QByteArray encode(QStringView text, Encoding e)
{
    QByteArray out;
    encode(text, e, [&out](const char *data, qsizetype n) {
        out.append(data, n);
        return true;
    });
    return out;
}

QByteArray lineEnd(Charset charset)
{
    switch (charset) {
    case Charset::Utf16Le:
        return QByteArray("\r\0\n\0", 4);
    case Charset::Utf16Be:
        return QByteArray("\0\r\0\n", 4);
    default:
        return QByteArray("\r\n");
    }
}

QByteArray declaredCharset(QByteArrayView bytes)
{
    const QByteArray head = bytes.first(qMin<qsizetype>(1024, bytes.size())).toByteArray().toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        const qsizetype close = head.indexOf('>', at);
        const QByteArray tag = head.mid(at, close < 0 ? -1 : close - at);
        const qsizetype cs = tag.indexOf("charset");
        if (cs < 0)
            continue;
        qsizetype p = cs + 7;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t'))
            ++p;
        if (p >= tag.size() || tag[p] != '=')
            continue;
        ++p;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '"' || tag[p] == '\''))
            ++p;
        qsizetype q = p;
        while (q < tag.size() && tag[q] != '"' && tag[q] != '\'' && tag[q] != ';' && tag[q] != ' ' && tag[q] != '>'
               && tag[q] != '/')
            ++q;
        return tag.mid(p, q - p);
    }
    return {};
}

} // namespace Encodings
