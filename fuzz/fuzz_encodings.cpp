// Any bytes read in the encoding detection finds, or in any one chosen:
// the read ends, and (but for code page 932's codes defined twice, and the
// escapes ISO-2022-JP and EUC-JP may write otherwise when chosen) saving
// the text gives the bytes back, with the line rules applied. A save that
// says it wrote nothing that reads back otherwise reads back as the text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "platform/files/Encoding.h"
#include "platform/files/TextFile.h"

namespace {
// The bytes of the text in e, and whether they read back as the text.
QByteArray encoded(const QString &text, Encoding e, bool *inexact)
{
    QByteArray out;
    *inexact = false;
    Encodings::encode(text, e, [&out](const char *data, qsizetype n) {
        out.append(data, n);
        return true;
    }, {}, inexact);
    return out;
}

bool mayBeRewritten(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b == 0x87 || b == 0xED || b == 0xEE || b >= 0xFA)
            return true;
    }
    return false;
}

// What a save of the text read from `bytes` in `e` must write.
QByteArray expectedBack(const QByteArray &bytes, Encoding e)
{
    const qsizetype bom = !e.bom ? 0 : e.charset == Charset::Utf8 ? 3 : 2;
    return bytes.left(bom) + TextFile::withLineEnds(bytes.mid(bom));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Encoding found;
    const std::optional<QString> text = Encodings::decodeFile(bytes, std::nullopt, &found);
    FUZZ_CHECK(text.has_value());
    const QByteArray back = Encodings::encode(*text, found);
    const bool utf16 = found.charset == Charset::Utf16Le || found.charset == Charset::Utf16Be;
    if (utf16) {
        Encoding again;
        FUZZ_CHECK(Encodings::decodeFile(back, found.charset, &again) == *text);
    } else if (found.charset != Charset::Cp932 || !mayBeRewritten(bytes)) {
        FUZZ_CHECK(back == expectedBack(bytes, found));
    }
    for (const Encoding &e : Encodings::choices()) {
        Encoding chosen;
        const std::optional<QString> t = Encodings::decodeFile(bytes, e.charset, &chosen);
        if (e.charset == Charset::Utf8)
            FUZZ_CHECK(t && Encodings::encode(*t, chosen) == expectedBack(bytes, chosen));
        else if (t) {
            bool inexact = false;
            const QByteArray out = encoded(*t, chosen, &inexact);
            FUZZ_CHECK(!out.isNull() || t->isEmpty());
            Encoding again;
            FUZZ_CHECK(inexact || Encodings::decodeFile(out, e.charset, &again) == *t);
        }
    }
    return 0;
}
