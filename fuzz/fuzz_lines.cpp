// The line rules of opening a file, against a reading written straight from
// them: a line ends at a CR, a CR directly followed by an LF ends it together
// with that LF, a lone LF stays in the line, and every line read is followed
// by CR LF.
#include <QBuffer>
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/files/Cp932.h"
#include "platform/files/Encoding.h"
#include "platform/files/TextFile.h"

namespace {
QByteArray referenceLines(const QByteArray &in)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < in.size()) {
        QByteArray line;
        while (i < in.size() && in[i] != '\r')
            line.append(in[i++]);
        if (i < in.size()) {
            ++i;   // the CR
            if (i < in.size() && in[i] == '\n')
                ++i;
        }
        out += line;
        out += "\r\n";
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray expected = referenceLines(bytes);
    FUZZ_CHECK(TextFile::withLineEnds(bytes) == expected);

    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    FUZZ_CHECK(TextFile::read(in, nullptr, {}, nullptr, Charset::Cp932) == Cp932::decode(expected));
    // The same rules in the encoding the bytes show, where its bytes are
    // ASCII's for CR and LF.
    in.seek(0);
    Encoding found;
    const std::optional<QString> text = TextFile::read(in, nullptr, {}, &found);
    const bool utf16 = found.charset == Charset::Utf16Le || found.charset == Charset::Utf16Be;
    if (!utf16 && !found.bom)
        FUZZ_CHECK(text == Encodings::decode(expected, found.charset));
    return 0;
}
