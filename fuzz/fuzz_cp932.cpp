// Code page 932: any bytes decode, and encoding the text gives the bytes back.
// Bytes in the rows of the codes defined twice may come back in Windows'
// preferred form; the text they stand for must not change, and a second
// round trip must give the same bytes.
#include <QBuffer>
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/files/Cp932.h"

namespace {
bool mayBeRewritten(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0x87 || b == 0xED || b == 0xEE || b >= 0xFA)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = Cp932::decode(bytes).value();
    const QByteArray back = Cp932::encode(text);
    if (!mayBeRewritten(data, size))
        FUZZ_CHECK(back == bytes);
    FUZZ_CHECK(Cp932::decode(back) == text);
    FUZZ_CHECK(Cp932::encode(Cp932::decode(back).value()) == back);

    FUZZ_CHECK(Cp932::encodedLength(text) == back.size());
    QByteArray streamed;
    QBuffer out(&streamed);
    out.open(QIODevice::WriteOnly);
    FUZZ_CHECK(Cp932::encode(text, out));
    FUZZ_CHECK(streamed == back);
    return 0;
}
