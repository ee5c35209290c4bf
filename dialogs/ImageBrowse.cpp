#include "dialogs/ImageBrowse.h"

#include "platform/files/RegularFile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <array>
#include <cstring>

namespace {
constexpr int maxSide = 30000;
constexpr qint64 maxPixels = 100'000'000;

bool allowed(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= maxSide && size.height() <= maxSide
           && qint64(size.width()) * size.height() <= maxPixels;
}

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

// A PNG is whole when every chunk is there with its checksum right, from the
// signature up to the end chunk, with picture data among them.
bool wholePng(QIODevice &device)
{
    Bytes in(device);
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (uchar s : signature) {
        if (in.next() != s)
            return false;
    }
    bool data = false;
    for (;;) {
        quint32 length, type, stored;
        if (!readBigEndian(in, length) || length > 0x7FFFFFFF || !readBigEndian(in, type))
            return false;
        const uchar typeBytes[4] = {uchar(type >> 24), uchar(type >> 16), uchar(type >> 8), uchar(type)};
        quint32 crc = crc32(0, typeBytes, 4);
        if (!in.take(length, [&crc](const uchar *p, qsizetype n) { crc = crc32(crc, p, n); })
            || !readBigEndian(in, stored) || stored != crc)
            return false;
        if (std::memcmp(typeBytes, "IDAT", 4) == 0)
            data = true;
        else if (std::memcmp(typeBytes, "IEND", 4) == 0)
            return data;
    }
}

// A JPEG is whole when its segments run from the start mark to the end mark,
// with a frame and a scan among them. The coded picture data carries no
// checksum: it is passed over up to the next mark.
bool wholeJpeg(QIODevice &device)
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
    bool frame = false, scan = false;
    for (;;) {
        const int mark = nextMark();
        if (mark < 0)
            return false;
        if (mark == 0xD9)
            return scan;
        if (mark == 0x01)   // a mark without a segment
            continue;
        const int high = in.next(), low = in.next();
        if (high < 0 || low < 0 || (high << 8 | low) < 2 || !in.skip((high << 8 | low) - 2))
            return false;
        // Start of frame: C0 to CF but for the tables C4, C8 and CC.
        if (mark >= 0xC0 && mark <= 0xCF && mark != 0xC4 && mark != 0xC8 && mark != 0xCC)
            frame = true;
        else if (mark == 0xDA) {
            if (!frame)
                return false;
            scan = true;
        }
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
    // Enough for the largest picture allowed at four bytes a pixel.
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    QSize size = reader.size();
    const QImageIOHandler::Transformations turned = reader.transformation();
    if (size.isValid()) {
        if (!allowed(size))
            return std::nullopt;
        // The header alone does not show a picture cut short or damaged, which
        // a decoder refuses; reading the file through its structure does,
        // without keeping or even decoding a pixel.
        const QByteArray format = reader.format();
        if (format == "png" || format == "jpeg") {
            if (!file->seek(0) || !(format == "png" ? wholePng(*file) : wholeJpeg(*file)))
                return std::nullopt;
        }
    } else {
        // A reader that cannot tell the size from the header: decode it, and
        // let the picture go at once.
        size = reader.read().size();
        if (!allowed(size))
            return std::nullopt;
    }
    // Shown turned a quarter: the width on screen is the stored height.
    if (turned & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}
