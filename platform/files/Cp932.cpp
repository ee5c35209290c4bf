#include "platform/files/Cp932.h"

#include <QIODevice>
#include <QtGlobal>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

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

// Where the encode running on this thread says it wrote something that
// reads back otherwise; the converter is shared, so not its context.
thread_local bool *t_inexact = nullptr;

void markInexact()
{
    if (t_inexact)
        *t_inexact = true;
}

void writeReference(UConverterFromUnicodeArgs *args, UChar32 codePoint, UErrorCode *err)
{
    markInexact();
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
                markInexact();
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
            // It may make a character with the bytes beside it.
            markInexact();
            const char byte = char(c - 0xDC00);
            ucnv_cbFromUWriteBytes(args, &byte, 1, 0, err);
        } else {
            writeReference(args, 0xFFFD, err);
        }
    }
}

// A windows-31j converter with the callbacks above; nothing (and why in
// *err) when ICU cannot open one.
UConverter *openConverter(UErrorCode *err)
{
    UConverter *cnv = ucnv_open("windows-31j", err);
    if (U_FAILURE(*err))
        return nullptr;
    ucnv_setToUCallBack(cnv, toUnicodeEscape, nullptr, nullptr, nullptr, err);
    ucnv_setFromUCallBack(cnv, fromUnicodeEscape, nullptr, nullptr, nullptr, err);
    if (U_FAILURE(*err)) {
        ucnv_close(cnv);
        return nullptr;
    }
    return cnv;
}

class Converter
{
public:
    Converter()
    {
        UErrorCode err = U_ZERO_ERROR;
        m_cnv = openConverter(&err);
        if (!m_cnv)
            qFatal("ICU has no windows-31j converter: %s", u_errorName(err));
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

void fixControls(char16_t *p, char16_t *const end)
{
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
            markInexact();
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

// A large text is decoded in shares, one per thread, each of at least 1 MiB
// (ICU decodes some 250 MB a second, so a thread's start costs less than a
// hundredth of its work); tests change both.
Cp932::DecodeSharing sharing = {0, qsizetype(1) << 20};
constexpr int maxDecodeThreads = 8;
// Decoding needs little stack; the default of 8 MiB a thread would take
// address space that a large document needs.
constexpr size_t decodeStack = size_t(1) << 20;

void toUnicode(UConverter *cnv, UChar **target, const UChar *targetEnd, const char **src,
               const char *srcEnd, bool flush, UErrorCode *err)
{
    if (targetEnd - *target > icuSpanLimit || srcEnd - *src > icuSpanLimit) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return;
    }
    ucnv_toUnicode(cnv, target, targetEnd, src, srcEnd, nullptr, flush, err);
}

enum class Outcome { Done, Overflow, Failed };

// Decodes from *src up to srcEnd into *target up to targetEnd and flushes
// the converter at srcEnd. ICU takes spans of less than 2^30 units in one
// call; the bytes are handed over a piece at a time, the converter keeping
// a character cut between two pieces. Both pointers are left where the
// converter stopped; Overflow when targetEnd was reached first, and then
// the converter holds what it could not write. report(*src) after each piece.
template <typename Report>
Outcome decodeSpan(UConverter *cnv, const char **src, const char *const srcEnd, UChar **target,
                   UChar *const targetEnd, Report &&report)
{
    const qsizetype piece = qBound<qsizetype>(1, icuSpanLimit, decodePiece);
    for (;;) {
        const char *const pieceEnd = srcEnd - *src > piece ? *src + piece : srcEnd;
        const bool last = pieceEnd == srcEnd;
        UChar *const limit = targetEnd - *target > piece ? *target + piece : targetEnd;
        UErrorCode err = U_ZERO_ERROR;
        toUnicode(cnv, target, limit, src, pieceEnd, last, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            if (*target == targetEnd)
                return Outcome::Overflow;
            continue;
        }
        if (U_FAILURE(err))
            return Outcome::Failed;
        report(*src);
        if (last)
            return Outcome::Done;
    }
}

std::optional<QString> decodeInOnePass(QByteArrayView bytes, const Cp932::Progress &progress)
{
    QString out;
    // Every byte gives at most one UTF-16 unit, so one pass fills it.
    out.resize(bytes.size());
    UConverter *cnv = converter();
    const char *src = bytes.data();
    const char *const srcEnd = src + bytes.size();
    qsizetype done = 0;
    const auto report = [&](const char *at) {
        if (progress)
            progress(at - bytes.data(), bytes.size());
    };
    for (;;) {
        UChar *const begin = reinterpret_cast<UChar *>(out.data());
        UChar *target = begin + done;
        const Outcome outcome = decodeSpan(cnv, &src, srcEnd, &target, begin + out.size(), report);
        done = target - begin;
        if (outcome == Outcome::Done)
            break;
        if (outcome == Outcome::Failed)
            return std::nullopt;
        out.resize(out.size() + (srcEnd - src) + 16);
    }
    out.truncate(done);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    fixControls(begin, begin + done);
    return out;
}

// Where a share after the first may start: after the first byte below 0x40
// at or after `from`, or at `end`. Such a byte is never part of a
// double-byte character (a first byte is 0x81 or more, a second 0x40 or
// more); ICU ends an unfinished character before it and reads it on its
// own, so one pass is between characters after it, as a new converter is.
const char *shareStart(const char *from, const char *end)
{
    for (const char *p = from; p != end; ++p) {
        if (static_cast<unsigned char>(*p) < 0x40)
            return p + 1;
    }
    return end;
}

// One share of a decode: its bytes, where its units go (room for one a
// byte), and how it went.
struct Share {
    const char *src;
    const char *srcEnd;
    UChar *out;
    qsizetype units = 0;
    bool done = false;
};

void decodeShare(UConverter *cnv, Share &share, std::atomic<qsizetype> &bytesDone,
                 const std::function<void()> &report = {})
{
    const char *src = share.src;
    UChar *target = share.out;
    const char *reported = src;
    const Outcome outcome = decodeSpan(cnv, &src, share.srcEnd, &target, share.out + (share.srcEnd - share.src),
                                       [&](const char *at) {
                                           bytesDone += at - reported;
                                           reported = at;
                                           if (report)
                                               report();
                                       });
    share.units = target - share.out;
    auto *const units = reinterpret_cast<char16_t *>(share.out);
    fixControls(units, units + share.units);
    share.done = outcome == Outcome::Done;
}

// A thread decoding one share with a converter of its own. The converter is
// opened and closed by the thread that starts it: a thread that allocates
// gets an arena of the allocator's own, 64 MiB of address space kept for
// the rest of the run, which a document under an address-space limit needs.
class ShareThread
{
public:
    ShareThread(Share &share, std::atomic<qsizetype> &bytesDone, UConverter *cnv)
        : m_share(share), m_bytesDone(bytesDone), m_cnv(cnv)
    {
    }
    ~ShareThread()
    {
        join();
        ucnv_close(m_cnv);
    }
    ShareThread(const ShareThread &) = delete;
    ShareThread &operator=(const ShareThread &) = delete;

    // False when no thread could be started: the share is not done.
    bool start()
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        pthread_attr_setstacksize(&attr, decodeStack);
        m_started = pthread_create(&m_thread, &attr, &ShareThread::run, this) == 0;
        pthread_attr_destroy(&attr);
        return m_started;
    }
    void join()
    {
        if (m_started)
            pthread_join(m_thread, nullptr);
        m_started = false;
    }

private:
    static void *run(void *self)
    {
        auto *t = static_cast<ShareThread *>(self);
        decodeShare(t->m_cnv, t->m_share, t->m_bytesDone);
        return nullptr;
    }

    Share &m_share;
    std::atomic<qsizetype> &m_bytesDone;
    UConverter *m_cnv;
    pthread_t m_thread{};
    bool m_started = false;
};

// The text of bytes decoded in shares on several threads, as one pass would
// give it; nothing when a share could not be done (the caller then decodes
// in one pass, which tells a failing converter from a thread that could
// not start).
std::optional<QString> decodeInShares(QByteArrayView bytes, const Cp932::Progress &progress)
{
    const qsizetype n = bytes.size();
    const int wanted = sharing.threads > 0 ? sharing.threads
                                           : qBound(2, int(std::thread::hardware_concurrency()), maxDecodeThreads);
    const int threads = int(qMin<qsizetype>(wanted, n / qMax<qsizetype>(1, sharing.minBytes)));
    if (threads < 2)
        return std::nullopt;
    QString out;
    out.resize(n);
    UChar *const base = reinterpret_cast<UChar *>(out.data());
    const char *const begin = bytes.data();
    const char *const end = begin + n;
    std::vector<Share> shares;
    shares.reserve(threads);
    for (const char *from = begin; from != end;) {
        const qsizetype k = qsizetype(shares.size()) + 1;
        const char *const to = k == threads ? end : shareStart(qMax(from, begin + n / threads * k), end);
        shares.push_back({from, to, base + (from - begin)});
        from = to;
    }
    if (shares.size() < 2)
        return std::nullopt;

    std::atomic<qsizetype> bytesDone = 0;
    std::vector<std::unique_ptr<ShareThread>> workers;
    workers.reserve(shares.size() - 1);
    for (size_t i = 1; i < shares.size(); ++i) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *const own = openConverter(&err);
        if (!own)
            break;   // the shares left are decoded here
        workers.push_back(std::make_unique<ShareThread>(shares[i], bytesDone, own));
        if (!workers.back()->start()) {
            workers.pop_back();
            break;   // the shares left are decoded here
        }
    }
    UConverter *cnv = converter();
    decodeShare(cnv, shares[0], bytesDone, [&] {
        if (progress)
            progress(bytesDone.load(), n);
    });
    for (size_t i = workers.size() + 1; i < shares.size(); ++i) {
        ucnv_reset(cnv);
        decodeShare(cnv, shares[i], bytesDone);
    }
    for (auto &w : workers)
        w->join();

    qsizetype units = 0;
    for (const Share &share : shares) {
        if (!share.done)
            return std::nullopt;
        if (share.out != base + units)
            std::memmove(base + units, share.out, size_t(share.units) * sizeof(UChar));
        units += share.units;
    }
    out.truncate(units);
    // The shares wrote beyond where the text now ends; given back, those
    // pages no longer count against the memory the document needs.
    out.squeeze();
    if (progress)
        progress(n, n);
    return out;
}

} // namespace

namespace Cp932 {

std::optional<QString> decode(QByteArrayView bytes, const Progress &progress)
{
    if (std::optional<QString> text = decodeInShares(bytes, progress))
        return text;
    return decodeInOnePass(bytes, progress);
}

qsizetype setIcuSpanLimitForTesting(qsizetype units)
{
    const qsizetype was = icuSpanLimit;
    icuSpanLimit = units;
    return was;
}

DecodeSharing setDecodeSharingForTesting(DecodeSharing s)
{
    return std::exchange(sharing, s);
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

bool encode(QStringView text, const std::function<bool(const char *, qsizetype)> &sink, const Progress &progress,
            bool *inexact)
{
    // Put back however the encode ends: a failed allocation throws through it.
    struct Noting {
        bool *outer;
        ~Noting() { t_inexact = outer; }
    } noting{std::exchange(t_inexact, inexact)};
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
