#include "dialogs/ImageBrowse.h"

#include "platform/files/RegularFile.h"

#include <QFile>
#include <QImageReader>

#include <array>
#include <cstring>

namespace {

// The bytes of a device from where it stands, a piece at a time.
class Bytes
{
public:
    explicit Bytes(QIODevice &in) : m_in(in) {}

    // The next byte, or -1 at the end or on a failed read.
    int next()
    {
        if (m_pos == m_end && !refill())
            return -1;
        return m_buf[m_pos++];
    }

    // Hands the next n bytes to use(const uchar *, qsizetype) in pieces;
    // false when the device ends first.
    template<typename Use>
    bool take(qint64 n, Use &&use)
    {
        while (n > 0) {
            if (m_pos == m_end && !refill())
                return false;
            const qsizetype piece = qsizetype(std::min<qint64>(n, m_end - m_pos));
            use(m_buf.data() + m_pos, piece);
            m_pos += piece;
            n -= piece;
        }
        return true;
    }

    bool skip(qint64 n)
    {
        return take(n, [](const uchar *, qsizetype) {});
    }

    // Passes over everything up to and including the next 0xFF byte; false
    // when there is none.
    bool pastNextFF()
    {
        for (;;) {
            if (m_pos == m_end && !refill())
                return false;
            const void *ff = std::memchr(m_buf.data() + m_pos, 0xFF, size_t(m_end - m_pos));
            if (ff) {
                m_pos = qsizetype(static_cast<const uchar *>(ff) - m_buf.data()) + 1;
                return true;
            }
            m_pos = m_end;
        }
    }

private:
    bool refill()
    {
        const qint64 got = m_in.read(reinterpret_cast<char *>(m_buf.data()), qint64(m_buf.size()));
        m_pos = 0;
        m_end = got > 0 ? qsizetype(got) : 0;
        return m_end > 0;
    }

    QIODevice &m_in;
    std::array<uchar, 64 * 1024> m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
};

quint32 crc32(quint32 crc, const uchar *p, qsizetype n)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t;
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    while (n--)
        crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool readBigEndian(Bytes &in, quint32 &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int b = in.next();
        if (b < 0)
            return false;
        value = value << 8 | quint32(b);
    }
    return true;
}

// The bits of one pixel in a PNG of this colour type and depth; 0 for a
// combination that does not exist.
int pngBitsPerPixel(int colourType, int depth)
{
    switch (colourType) {
    case 0: return depth;       // grey
    case 2: return 3 * depth;   // RGB
    case 3: return depth;       // palette
    case 4: return 2 * depth;   // grey and alpha
    case 6: return 4 * depth;   // RGBA
    default: return 0;
    }
}

// A PNG is sound when every chunk is there, from the signature up to the end
// chunk, and every critical chunk has its checksum right; an ancillary
// chunk (a text, a time) with a wrong one is left out by decoders, as
// browsers do. Its picture data must also be able to hold the pixels the
// header announces: deflate gives at most 1032 bytes for one.
bool soundPng(QIODevice &device, const QSize &size)
{
    Bytes in(device);
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (uchar s : signature) {
        if (in.next() != s)
            return false;
    }
    int bitsPerPixel = 0;
    qint64 data = 0;
    bool header = true;
    for (;;) {
        quint32 length, type, stored;
        if (!readBigEndian(in, length) || length > 0x7FFFFFFF || !readBigEndian(in, type))
            return false;
        const uchar typeBytes[4] = {uchar(type >> 24), uchar(type >> 16), uchar(type >> 8), uchar(type)};
        quint32 crc = crc32(0, typeBytes, 4);
        uchar first[13] = {};
        qsizetype got = 0;
        const auto use = [&](const uchar *p, qsizetype n) {
            crc = crc32(crc, p, n);
            for (qsizetype i = 0; i < n && got < qsizetype(sizeof first); ++i)
                first[got++] = p[i];
        };
        if (!in.take(length, use) || !readBigEndian(in, stored))
            return false;
        const bool critical = !(typeBytes[0] & 0x20);
        if (stored != crc && critical)
            return false;
        if (header) {
            // The reader has taken the size from it; its depth and colour type say the bytes.
            if (std::memcmp(typeBytes, "IHDR", 4) != 0 || length != 13)
                return false;
            bitsPerPixel = pngBitsPerPixel(first[9], first[8]);
            header = false;
        } else if (std::memcmp(typeBytes, "IDAT", 4) == 0) {
            data += length;
        } else if (std::memcmp(typeBytes, "IEND", 4) == 0) {
            const double pixelBytes = double(size.width()) * size.height() * bitsPerPixel / 8;
            return data > 0 && double(data) >= pixelBytes / 1032;
        }
    }
}

// A JPEG is sound when its segments run from the start mark to a scan, with
// a frame before it. The coded data carries no length: a file that ends in
// it, without the end mark, is shown as far as it goes, by browsers as by
// Qt. It must be able to hold the blocks the frame announces, though: in a
// Huffman-coded picture each block takes at least one bit.
bool soundJpeg(QIODevice &device)
{
    Bytes in(device);
    if (in.next() != 0xFF || in.next() != 0xD8)
        return false;
    // The next mark: bytes before it (the coded data of a scan, or stray
    // bytes decoders pass over too), a stuffed 0xFF 0x00 and restart marks
    // inside a scan are passed over.
    const auto nextMark = [&in]() {
        for (;;) {
            if (!in.pastNextFF())
                return -1;
            int c;
            do
                c = in.next();
            while (c == 0xFF);
            if (c != 0 && !(c >= 0xD0 && c <= 0xD7))
                return c;
        }
    };
    qint64 blocks = -1;   // in the frame, every component's; -1 before the frame
    bool huffman = true;
    bool scan = false;
    for (;;) {
        const int mark = nextMark();
        if (mark < 0 || mark == 0xD9)
            return scan && (!huffman || device.size() * 8 >= blocks);
        if (mark == 0x01)   // a mark without a segment
            continue;
        const int high = in.next(), low = in.next();
        const int length = high << 8 | low;
        if (high < 0 || low < 0 || length < 2)
            return false;
        // Start of frame: C0 to CF but for the tables C4, C8 and CC.
        if (mark >= 0xC0 && mark <= 0xCF && mark != 0xC4 && mark != 0xC8 && mark != 0xCC) {
            uchar f[6 + 3 * 255];
            const int n = length - 2;
            if (n < 6 || n > int(sizeof f) || !in.take(n, [&f, at = 0](const uchar *p, qsizetype k) mutable {
                    std::memcpy(f + at, p, size_t(k));
                    at += int(k);
                }))
                return false;
            const int height = f[1] << 8 | f[2], width = f[3] << 8 | f[4], components = f[5];
            if (n < 6 + 3 * components || components == 0)
                return false;
            int hMax = 1, vMax = 1;
            for (int c = 0; c < components; ++c) {
                hMax = qMax(hMax, f[7 + 3 * c] >> 4);
                vMax = qMax(vMax, f[7 + 3 * c] & 15);
            }
            blocks = 0;
            for (int c = 0; c < components; ++c) {
                const int h = qMax(1, f[7 + 3 * c] >> 4), v = qMax(1, f[7 + 3 * c] & 15);
                const qint64 w = (qint64(width) * h + hMax - 1) / hMax, ht = (qint64(height) * v + vMax - 1) / vMax;
                blocks += ((w + 7) / 8) * ((ht + 7) / 8);
            }
            huffman = mark < 0xC8;   // C9 to CF are coded arithmetically
            continue;
        }
        if (!in.skip(length - 2))
            return false;
        if (mark == 0xDA) {
            if (blocks < 0)
                return false;
            scan = true;
        }
    }
}

// A BMP is sound when the file holds the pixel data its header announces:
// Qt reads the header alone, and gives a picture cut short filled up.
bool soundBmp(QIODevice &device, const QSize &size)
{
    const QByteArray h = device.read(54);
    if (h.size() < 26)
        return false;
    const auto le = [&h](int at, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | uchar(h[at + i]);
        return v;
    };
    const qint64 dataAt = le(10, 4);
    const quint32 headerSize = le(14, 4);
    qint64 bits = 0, compression = 0, stored = 0;
    if (headerSize == 12) {
        bits = le(24, 2);
    } else if (h.size() >= 38) {
        bits = le(28, 2);
        compression = le(30, 4);
        stored = le(34, 4);
    } else {
        return false;
    }
    // Run-length coded pixels are as long as the header says; plain
    // rows are padded to four bytes.
    const bool runLength = compression == 1 || compression == 2;
    const double rowBytes = double((qint64(size.width()) * bits + 31) / 32 * 4);
    const double pixels = runLength ? double(stored) : rowBytes * size.height();
    return dataAt >= 14 + qint64(headerSize) && double(device.size()) >= double(dataAt) + pixels;
}

// A GIF is sound when its blocks run from the signature to the trailer (or
// to the end of the file after a whole picture), and each picture's coded
// data decodes to at least the pixels its descriptor announces. The codes
// are followed without writing a pixel: each adds a known length.
bool soundGif(QIODevice &device)
{
    Bytes in(device);
    for (const char c : {'G', 'I', 'F', '8'}) {
        if (in.next() != uchar(c))
            return false;
    }
    const int version = in.next();
    if ((version != '7' && version != '9') || in.next() != 'a')
        return false;
    uchar screen[7];
    for (uchar &b : screen) {
        const int c = in.next();
        if (c < 0)
            return false;
        b = uchar(c);
    }
    if ((screen[4] & 0x80) && !in.skip(3 << ((screen[4] & 7) + 1)))
        return false;
    // Passes over a run of sub-blocks, to the empty one that ends it.
    const auto skipSubBlocks = [&in] {
        for (;;) {
            const int n = in.next();
            if (n <= 0)
                return n == 0;
            if (!in.skip(n))
                return false;
        }
    };
    bool picture = false;
    for (;;) {
        const int block = in.next();
        if (block < 0 || block == 0x3B)
            return picture;
        if (block == 0x21) {
            if (in.next() < 0 || !skipSubBlocks())
                return false;
            continue;
        }
        if (block != 0x2C)
            return false;
        uchar d[9];
        for (uchar &b : d) {
            const int c = in.next();
            if (c < 0)
                return false;
            b = uchar(c);
        }
        if ((d[8] & 0x80) && !in.skip(3 << ((d[8] & 7) + 1)))
            return false;
        const int minimum = in.next();
        if (minimum < 1 || minimum > 11)
            return false;
        const qint64 wanted = qint64(d[4] | d[5] << 8) * (d[6] | d[7] << 8);
        // The code stream: a code is a literal below `clear`, or stands for
        // an entry of the table, one longer than the entry before it.
        const int clear = 1 << minimum, end = clear + 1;
        std::array<quint16, 4096> lengths;
        int size = minimum + 1, next = clear + 2, previous = -1;
        quint32 bits = 0;
        int held = 0;
        qint64 pixels = 0;
        bool ended = false, broken = false;
        for (;;) {
            const int n = in.next();
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (!in.take(n, [&](const uchar *p, qsizetype k) {
                    for (qsizetype i = 0; i < k && !ended && !broken; ++i) {
                        bits |= quint32(p[i]) << held;
                        held += 8;
                        while (held >= size && !ended && !broken) {
                            const int code = int(bits & ((1u << size) - 1));
                            bits >>= size;
                            held -= size;
                            if (code == clear) {
                                size = minimum + 1;
                                next = clear + 2;
                                previous = -1;
                                continue;
                            }
                            if (code == end) {
                                ended = true;
                                break;
                            }
                            int length = 0;
                            if (code < clear)
                                length = 1;
                            else if (previous < 0 || code > next || (code == next && next >= 4096))
                                broken = true;
                            else
                                length = code < next ? lengths[code] : previous + 1;
                            if (broken)
                                break;
                            pixels += length;
                            if (previous >= 0 && next < 4096) {
                                lengths[next++] = quint16(qMin(previous + 1, 4096));
                                if (next == 1 << size && size < 12)
                                    ++size;
                            }
                            previous = length;
                        }
                    }
                }))
                return false;
        }
        if (broken || pixels < wanted)
            return false;
        picture = true;
    }
}
} // namespace

std::optional<QSize> ImageBrowse::measurePicture(const QString &path)
{
    const std::unique_ptr<QFile> file = openRegularFile(path);
    if (!file)
        return std::nullopt;

    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    // Only the header is read: no pixel is decoded, so no size is too large.
    QSize size = reader.size();
    const QImageIOHandler::Transformations turned = reader.transformation();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // The header alone does not show a picture cut short or damaged;
    // reading the file through its structure does, without keeping or even
    // decoding a pixel.
    const QByteArray format = reader.format();
    if (!file->seek(0))
        return std::nullopt;
    const bool sound = format == "png"    ? soundPng(*file, size)
                       : format == "jpeg" ? soundJpeg(*file)
                       : format == "bmp"  ? soundBmp(*file, size)
                       : format == "gif"  ? soundGif(*file)
                                          : true;
    if (!sound)
        return std::nullopt;
    // Shown turned a quarter: the width on screen is the stored height.
    if (turned & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}
