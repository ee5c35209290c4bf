/*
 * Keeps an append-only log of the changes made to a text and rebuilds the text from it after the
 * program ended without saving. Bases, edits and pieces are framed as records with a length and a
 * checksum; the writer appends them to a locked file, small ones on the caller's thread while the
 * worker is idle, the rest through the worker's queue, and the worker syncs them to disk. Reading
 * goes the other way: parsing keeps the records up to the first one it cannot accept, and recovery
 * finds the base text and replays the edits on it. A base must come before its edits, and edits
 * must keep their order, since each position refers to the text the previous edit left. The mutex
 * guards the current file, the job queue and the dirty flag that both threads use.
 */
#include "platform/files/EditJournal.h"

#include "platform/files/FileIo.h"
#include "platform/files/FileName.h"
#include "platform/files/TextFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace EditJournal {

namespace {

// The headers of the kinds of journal, the one written last.
const char *const magics[] = {"velloran journal 1\n", "velloran journal 2\n", "velloran journal 3\n"};
// Kinds count from 1, so a kind's header is magics[kind - 1].
constexpr int CurrentKind = 3;
// The length of each header without its terminating null, so all three must stay equally long.
constexpr qsizetype MagicSize = 19;
// The highest charset number readBase accepts. A charset numbered above it is refused on reading
// until this moves with it.
constexpr quint8 LastCharset = quint8(Charset::Iso2022Jp);

// The second kind names a base's text by its SHA-256, the third by hashOf.
constexpr qsizetype Sha256Size = 32;
// The 128-bit hash in bytes. The field has no length of its own in the record, so this is part of
// the format.
constexpr qsizetype HashSize = 16;

// Stored as the first byte of a record's body, so the numbers must not change while old journals
// are to be read.
enum Kind : quint8 { BaseKind = 1, EditKind = 2, PieceKind = 3 };

// Records up to this size are written on the caller's thread.
constexpr qsizetype DirectLimit = 64 * 1024;
// How long the worker waits for further jobs before it syncs, so that a burst of records costs one
// sync.
constexpr auto SyncDelay = std::chrono::milliseconds(500);

// CRC-32 (the polynomial of zlib and PNG), eight bytes a step: a record of
// a whole text is checked at some 2 GB/s.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

// Built on the first call; the static's initialisation lets both threads ask at once.
const CrcTables &crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Eight shift steps divide one byte by the reflected polynomial, which gives the table
            // for a byte at a time.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[n][i] is the CRC of byte i followed by n zero bytes, made from the table before it.
        // That lets eight bytes be looked up separately and XORed together.
        for (int n = 1; n < 8; ++n)
            for (quint32 i = 0; i < 256; ++i)
                t[n][i] = (t[n - 1][i] >> 8) ^ t[0][t[n - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

// Takes whole groups of eight, then the remaining zero to seven bytes singly; both ways give the
// same sum. No bytes at all give 0, as the start value and the final inversion cancel out.
quint32 crc32(QByteArrayView bytes)
{
    const CrcTables &t = crcTables();
    quint32 c = 0xFFFFFFFFu;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        // The running CRC is mixed into the first four bytes only. Assembling the words by shifts
        // needs neither alignment nor a certain byte order.
        const quint32 lo = c ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        const quint32 hi = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
        // The first byte has seven more behind it and so uses t[7]; the eighth has none and uses
        // t[0].
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF]
            ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends the low bytes of v, lowest first: 0x0102 in 4 bytes becomes 02 01 00 00. Reader::number
// is its inverse.
void put(QByteArray &out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(quint8(v >> (8 * i))));
}

// Two bytes a UTF-16 unit, low byte first, with no length before them: the reader must know the
// count or take the rest of the payload.
void putText(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size() * 2);
    char *p = out.data() + at;
    for (const QChar c : text) {
        *p++ = char(quint8(c.unicode()));
        *p++ = char(quint8(c.unicode() >> 8));
    }
}

// A record around `payload`, whose first byte is its kind.
QByteArray record(QByteArray kindAndPayload)
{
    // The layout is 8 bytes of payload size, the kind byte, the payload and 4 bytes of CRC. The
    // size leaves out the kind byte while the CRC covers it, so the argument must hold at least
    // that byte. An edit adding two characters has a payload of 24 + 4 = 28 bytes and a record of
    // 41.
    QByteArray out;
    out.reserve(kindAndPayload.size() + 12);
    put(out, quint64(kindAndPayload.size() - 1), 8);
    out += kindAndPayload;
    put(out, crc32(kindAndPayload), 4);
    return out;
}

// Reads the fields of a payload; every read past its end fails.
struct Reader {
    // A view, so the journal's bytes must outlive the reader.
    QByteArrayView bytes;
    qsizetype at = 0;
    // Once false it stays false and later reads fail too, so a caller can read several fields and
    // test it once.
    bool ok = true;

    // Reads a little-endian number of up to 8 bytes. A failed read gives 0 and does not move on.
    quint64 number(int size)
    {
        if (!ok || bytes.size() - at < size) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v |= quint64(quint8(bytes[at + i])) << (8 * i);
        at += size;
        return v;
    }
    // The size comes from the file and is compared unsigned, before the cast, so a huge one fails
    // instead of turning negative.
    QByteArrayView take(quint64 size)
    {
        if (!ok || quint64(bytes.size() - at) < size) {
            ok = false;
            return {};
        }
        const QByteArrayView v = bytes.sliced(at, qsizetype(size));
        at += qsizetype(size);
        return v;
    }
    QString text(quint64 chars)
    {
        // Keeps chars * 2 within qsizetype, so that the doubling cannot wrap to a small size that
        // would pass take.
        if (chars > quint64(std::numeric_limits<qsizetype>::max() / 2)) {
            ok = false;
            return {};
        }
        const QByteArrayView raw = take(chars * 2);
        if (!ok)
            return {};
        QString out(qsizetype(chars), Qt::Uninitialized);
        QChar *d = out.data();
        for (qsizetype i = 0; i < qsizetype(chars); ++i)
            d[i] = QChar(char16_t(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8)));
        return out;
    }
    // Also false after a failed read. The record readers use it to refuse payloads with bytes left
    // over.
    bool atEnd() const { return ok && at == bytes.size(); }
};

// Reads the fields in the order encode(Base) writes them; the two must change together. The first
// kind has no unsaved flag or encoding and leaves those at their defaults.
std::optional<Base> readBase(QByteArrayView payload, int kind)
{
    Reader r{payload};
    Base b;
    b.time = qint64(r.number(8));
    const quint64 nameSize = r.number(4);
    b.fileName = FileName::decode(r.take(nameSize));
    b.length = qint64(r.number(8));
    b.hash = r.take(kind >= 3 ? HashSize : Sha256Size).toByteArray();
    const quint64 hasText = r.number(1);
    if (kind >= 2) {
        const quint64 unsaved = r.number(1);
        const quint64 charset = r.number(1);
        const quint64 bom = r.number(1);
        // Fields that could not be read are 0 and pass here; the test of r.ok below catches them.
        if (unsaved > 1 || charset > LastCharset || bom > 1)
            return std::nullopt;
        b.unsaved = unsaved;
        b.encoding = Encoding{Charset(charset), bom == 1};
    }
    // A negative length must be refused before it is cast to unsigned for reading the text.
    if (!r.ok || hasText > 1 || b.length < 0)
        return std::nullopt;
    if (hasText) {
        b.text = r.text(quint64(b.length));
        if (!r.ok)
            return std::nullopt;
    }
    if (!r.atEnd())
        return std::nullopt;
    return b;
}

// The added text has no stored length: it is what remains after the three numbers, so an odd
// number of bytes cannot be right. Whether the edit fits the text is left to GapText::replace.
std::optional<Edit> readEdit(QByteArrayView payload)
{
    Reader r{payload};
    Edit e;
    e.time = qint64(r.number(8));
    e.position = qint64(r.number(8));
    e.removed = qint64(r.number(8));
    if (!r.ok || e.position < 0 || e.removed < 0 || (payload.size() - r.at) % 2 != 0)
        return std::nullopt;
    e.added = r.text(quint64(payload.size() - r.at) / 2);
    if (!r.atEnd())
        return std::nullopt;
    return e;
}

// As in readEdit, the text is the rest of the payload. The offset counts characters, and parse
// checks it against the pieces gathered so far.
std::optional<Piece> readPiece(QByteArrayView payload)
{
    Reader r{payload};
    Piece p;
    p.offset = qint64(r.number(8));
    if (!r.ok || p.offset < 0 || (payload.size() - r.at) % 2 != 0)
        return std::nullopt;
    p.text = r.text(quint64(payload.size() - r.at) / 2);
    if (!r.atEnd())
        return std::nullopt;
    return p;
}

// The text with a gap at the place of the last edit, so that edits near each
// other cost what they change, not the length of the text.
class GapText
{
public:
    // Copies the text and starts with an empty gap at its end; the first replacement moves and
    // widens it.
    explicit GapText(const QString &text)
        : m_buffer(text.begin(), text.end())
        , m_gapStart(m_buffer.size())
        , m_gapEnd(m_buffer.size())
    {
    }
    qsizetype length() const { return qsizetype(m_buffer.size()) - (m_gapEnd - m_gapStart); }
    // Returns false and changes nothing when the range runs past the end. Neither number may be
    // negative, which readEdit sees to. On "hello", replace(1, 3, "i") moves the gap to 1, widens
    // it over "ell" and writes "i" at its start, which leaves "hio".
    bool replace(qint64 position, qint64 removed, QStringView added)
    {
        // Subtracting after the position is known to fit avoids position + removed, which could
        // overflow on numbers from a file.
        if (position > length() || removed > length() - position)
            return false;
        moveGap(qsizetype(position));
        // Removing is only widening the gap: the characters stay in the buffer but no longer
        // count.
        m_gapEnd += qsizetype(removed);
        if (m_gapEnd - m_gapStart < added.size())
            grow(added.size());
        std::copy(added.begin(), added.end(), m_buffer.begin() + m_gapStart);
        m_gapStart += added.size();
        return true;
    }
    // Joins the parts on both sides of the gap. The first is m_gapStart characters long, so the
    // second begins there in the result.
    QString text() const
    {
        QString out(length(), Qt::Uninitialized);
        QChar *d = out.data();
        std::copy(m_buffer.begin(), m_buffer.begin() + m_gapStart, d);
        std::copy(m_buffer.begin() + m_gapEnd, m_buffer.end(), d + m_gapStart);
        return out;
    }

private:
    // Moves the characters between the old and the new place across the gap, so the cost is the
    // distance and not the text's length.
    void moveGap(qsizetype to)
    {
        if (to < m_gapStart) {
            const qsizetype n = m_gapStart - to;
            // The ranges overlap when the gap is narrower than the run; copying from the back
            // avoids overwriting characters not yet moved. The other direction copies from the
            // front for the same reason.
            std::copy_backward(m_buffer.begin() + to, m_buffer.begin() + m_gapStart, m_buffer.begin() + m_gapEnd);
            m_gapStart -= n;
            m_gapEnd -= n;
        } else if (to > m_gapStart) {
            const qsizetype n = to - m_gapStart;
            std::copy(m_buffer.begin() + m_gapEnd, m_buffer.begin() + m_gapEnd + n, m_buffer.begin() + m_gapStart);
            m_gapStart += n;
            m_gapEnd += n;
        }
    }
    void grow(qsizetype need)
    {
        // Growing by an eighth of the buffer plus 4096 makes moving the tail rare: with 80000
        // characters, a need of 10 adds 14096. It is at least the whole need, so the gap then fits
        // whatever its width was.
        const qsizetype extra = std::max<qsizetype>(need, qsizetype(m_buffer.size()) / 8 + 4096);
        m_buffer.insert(m_buffer.begin() + m_gapEnd, size_t(extra), QChar());
        m_gapEnd += extra;
    }

    // The text is what lies before m_gapStart and from m_gapEnd on, with 0 <= m_gapStart <=
    // m_gapEnd <= the buffer's size. Characters inside the gap mean nothing.
    std::vector<QChar> m_buffer;
    qsizetype m_gapStart;
    qsizetype m_gapEnd;
};

} // namespace

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// New journals get the newest header, and the encode functions write that kind's layout; parse
// still takes the older ones.
QByteArray header()
{
    return QByteArray(magics[CurrentKind - 1], MagicSize);
}

// UTF-16LE is how the platform holds the text already.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the journal hashes texts as they are held in memory");

// Feeds the text in parts of 2^20 characters, which does not change the hash, and looks at stop
// before each. A stopped run returns an empty array, which a caller must tell from a hash.
QByteArray hashOf(QStringView text, const std::atomic<bool> *stop)
{
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        throw std::bad_alloc();
    constexpr qsizetype Part = 1 << 20;
    for (qsizetype at = 0; at < text.size(); at += Part) {
        if (stop && stop->load(std::memory_order_relaxed))
            return QByteArray();
        const QStringView part = text.sliced(at, std::min(Part, text.size() - at));
        XXH3_128bits_update(state.get(), part.utf16(), size_t(part.size()) * 2);
    }
    // The canonical form has a fixed byte order, so the stored hash does not depend on the
    // machine.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    static_assert(sizeof canonical.digest == HashSize);
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), HashSize);
}

// Used to check the file against journals of the first two kinds; hashOf serves the third.
QByteArray sha256Of(QStringView text)
{
    return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2),
                                    QCryptographicHash::Sha256);
}

// base.length must be the text's length when a text is given, because readBase takes that many
// characters and refuses a remainder.
QByteArray encode(const Base &base)
{
    QByteArray p;
    const QByteArray name = FileName::encode(base.fileName);
    p.reserve(64 + name.size() + (base.text ? base.text->size() * 2 : 0));
    p.append(char(BaseKind));
    put(p, quint64(base.time), 8);
    put(p, quint64(name.size()), 4);
    p += name;
    put(p, quint64(base.length), 8);
    // The field has a fixed width: a longer hash is cut and a shorter or empty one filled with
    // zeros, or the fields behind it would shift.
    QByteArray hash = base.hash.left(HashSize);
    hash.resize(HashSize, '\0');
    p += hash;
    p.append(char(base.text ? 1 : 0));
    p.append(char(base.unsaved ? 1 : 0));
    p.append(char(base.encoding.charset));
    p.append(char(base.encoding.bom ? 1 : 0));
    if (base.text)
        putText(p, *base.text);
    return record(std::move(p));
}

QByteArray encode(const Edit &edit)
{
    QByteArray p;
    // One byte of kind and three numbers of 8 bytes.
    p.reserve(25 + edit.added.size() * 2);
    p.append(char(EditKind));
    put(p, quint64(edit.time), 8);
    put(p, quint64(edit.position), 8);
    put(p, quint64(edit.removed), 8);
    putText(p, edit.added);
    return record(std::move(p));
}

// Carries part of a long added text ahead of its edit; parse joins the pieces and puts them before
// the text of the next edit.
QByteArray encode(const Piece &piece)
{
    QByteArray p;
    p.reserve(9 + piece.text.size() * 2);
    p.append(char(PieceKind));
    put(p, quint64(piece.offset), 8);
    putText(p, piece.text);
    return record(std::move(p));
}

// Goes record by record and stops at the first that is cut short, has a wrong sum or does not fit,
// keeping what came before. A torn last write therefore costs that record alone.
Contents parse(QByteArrayView bytes)
{
    Contents c;
    for (int kind = 1; kind <= CurrentKind; ++kind) {
        if (bytes.startsWith(QByteArrayView(magics[kind - 1], MagicSize)))
            c.kind = kind;
    }
    if (c.kind == 0) {
        // An empty file was merely never written to; other bytes without a known header are
        // damage.
        c.damaged = !bytes.isEmpty();
        return c;
    }
    // The text the pieces so far give the next edit.
    QString pieces;
    qsizetype at = MagicSize;
    while (at < bytes.size()) {
        Reader r{bytes.sliced(at)};
        const quint64 size = r.number(8);
        // The extra byte is the kind. A size of 2^64 - 1 would wrap to 0 and give an empty body
        // without a kind to read; passed on unchanged, such a size makes take fail.
        const QByteArrayView body = r.take(size < quint64(std::numeric_limits<qsizetype>::max()) ? size + 1 : size);
        const quint32 sum = quint32(r.number(4));
        if (!r.ok || crc32(body) != sum)
            break;
        const QByteArrayView payload = body.sliced(1);
        if (quint8(body[0]) == BaseKind) {
            std::optional<Base> b = readBase(payload, c.kind);
            if (!b)
                break;
            // A later base starts over: edits and pieces before it belong to a text it replaces.
            c.base = std::move(b);
            c.edits.clear();
            pieces.clear();
        } else if (quint8(body[0]) == EditKind && c.base) {
            std::optional<Edit> e = readEdit(payload);
            if (!e)
                break;
            // Pieces "abc" followed by an edit adding "de" make one edit adding "abcde"; the
            // exchange empties the store for the next edit.
            if (!pieces.isEmpty())
                e->added = std::exchange(pieces, QString()) + e->added;
            c.edits.append(std::move(*e));
        } else if (quint8(body[0]) == PieceKind && c.base && c.kind >= 3) {
            std::optional<Piece> p = readPiece(payload);
            // An offset past the gathered text would mean that a piece in between is missing.
            if (!p || p->offset > pieces.size())
                break;
            // A piece may rewrite the end of what is gathered: "abcd" and then "xy" at offset 2
            // give "abxy", and offset 0 starts again.
            pieces.truncate(qsizetype(p->offset));
            pieces += p->text;
        } else {
            break;
        }
        // Reached only by accepted records, so at stays at the start of the first bad one.
        at += r.at;
    }
    // Pieces whose edit never followed are dropped and do not count as damage.
    c.damaged = at < bytes.size();
    return c;
}

// Stops at the first edit that does not fit, since the positions of later ones assume it was made.
// *applied tells how many were.
QString replay(QString text, const QList<Edit> &edits, qsizetype *applied)
{
    qsizetype done = 0;
    if (!edits.isEmpty()) {
        GapText t(text);
        text = QString();   // its memory back before the result is built
        for (const Edit &e : edits) {
            if (!t.replace(e.position, e.removed, e.added))
                break;
            ++done;
        }
        text = t.text();
    }
    if (applied)
        *applied = done;
    return text;
}

// Takes the base text from the journal or through readFile, checks a file's text against the
// base's length and hash, and then replays the edits. Without that check the edits could land at
// wrong places in a changed file.
Recovered recover(const Contents &contents, const ReadFile &readFile)
{
    Recovered r;
    r.damaged = contents.damaged;
    if (!contents.base) {
        // A journal begun whose base was still being made (hashed) when the
        // program ended holds nothing to give back.
        if (!contents.damaged)
            r.outcome = Recovered::Outcome::Nothing;
        return r;
    }
    const Base &b = *contents.base;
    r.fileName = b.fileName;
    r.encoding = b.encoding;
    // Without edits there is still something to give back if the base itself holds unsaved text.
    if (contents.edits.isEmpty() && !(b.unsaved && b.text)) {
        r.outcome = Recovered::Outcome::Nothing;
        return r;
    }
    QString text;
    if (b.text) {
        text = *b.text;
    } else {
        // A journal of the first kind knows no encoding: the file's bytes tell.
        const std::optional<Charset> charset = contents.kind == 1 ? std::nullopt : std::optional(b.encoding.charset);
        std::optional<QString> read = readFile(b.fileName, charset, &r.encoding);
        if (!read) {
            r.outcome = Recovered::Outcome::FileMissing;
            return r;
        }
        text = std::move(*read);
        const auto matches = [&b, &contents](QStringView t) {
            // The length is compared first, so a text of another size is not hashed.
            return t.size() == b.length && (contents.kind >= 3 ? hashOf(t) : sha256Of(t)) == b.hash;
        };
        if (!matches(text)) {
            // The file may end in one line break more than the base had. It is removed before the
            // replay, so that positions at the end fit.
            if (text.endsWith(QStringLiteral("\r\n")) && matches(QStringView(text).chopped(2))) {
                text.chop(2);
            } else {
                r.outcome = Recovered::Outcome::FileChanged;
                return r;
            }
        }
    }
    qsizetype applied = 0;
    r.text = replay(std::move(text), contents.edits, &applied);
    // The edits that fitted are still given back, marked as incomplete.
    if (applied < contents.edits.size())
        r.damaged = true;
    r.lastEdit = applied > 0 ? contents.edits[applied - 1].time : b.time;
    r.outcome = Recovered::Outcome::Recovered;
    return r;
}

QString folderPath()
{
    // Beside the recovery copies of in-place saves, in the program's state folder.
    return QFileInfo(TextFile::recoveryFolder()).path() + QStringLiteral("/journal");
}

// Returns null on failure, with the reason in *why when given. The open descriptor is kept so that
// journals are reached relative to it, not through the path again.
std::shared_ptr<Folder> Folder::open(const QString &path, FolderProblem *why)
{
    FolderProblem problem = FolderProblem::None;
    FolderProblem *out = why ? why : &problem;
    const int fd = FileIo::makePrivateFolder(QFile::encodeName(path), out);
    if (fd < 0) {
        if (*out == FolderProblem::None)
            *out = FolderProblem::Unwritable;   // gone again as it was made
        return nullptr;
    }
    std::shared_ptr<Folder> f(new Folder);
    f->m_path = path;
    f->m_fd = fd;
    return f;
}

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Each journal returned keeps its descriptor open with an exclusive lock, so another copy skips
// it; the caller ends that with release(). Files locked elsewhere are left out of both counts.
std::vector<Folder::LeftBehind> Folder::leftBehind(int *refused, int *unreadable)
{
    std::vector<LeftBehind> found;
    std::vector<qint64> times;
    int refusedCount = 0;
    int unreadableCount = 0;
    // A regular file of this user with a single name; links to files elsewhere and other users'
    // files are refused.
    const auto ownJournal = [](const struct stat &st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    };
    // A fresh descriptor has its own reading position, and closedir closes it without touching
    // m_fd.
    const int listFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir && listFd >= 0)
        ::close(listFd);
    std::vector<QByteArray> names;
    while (dir) {
        const dirent *e = ::readdir(dir);
        if (!e)
            break;
        const QByteArray name(e->d_name);
        if (name.endsWith(".journal"))
            names.push_back(name);
    }
    if (dir)
        ::closedir(dir);
    for (const QByteArray &name : names) {
        // A symbolic link fails with ELOOP instead of being followed, and O_NONBLOCK keeps a named
        // pipe from holding up the open. The checks then use fstat on the opened file, so the name
        // cannot come to mean another in between.
        const int fd = ::openat(m_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd < 0) {
            // Gone meanwhile (its copy discarded it), or one of the user's own that cannot be opened.
            if (errno != ENOENT) {
                // errno is tested before fstatat can overwrite it.
                const bool own = errno != ELOOP && ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                 && ownJournal(st);
                ++(own ? unreadableCount : refusedCount);
            }
            continue;
        }
        if (::fstat(fd, &st) != 0 || !ownJournal(st)) {
            ::close(fd);
            ++refusedCount;
            continue;
        }
        // Held by a running copy (another host sharing this home): its own.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        bool ok = true;
        // A journal too large for memory counts as unreadable and the others are still returned.
        try {
            bytes.resize(qsizetype(st.st_size));
            qsizetype got = 0;
            while (ok && got < bytes.size()) {
                const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
                if (n < 0 && errno == EINTR)
                    continue;
                // Reading 0 bytes before the expected size means the file became shorter, which
                // also counts as unreadable.
                ok = n > 0;
                got += ok ? n : 0;
            }
        } catch (const std::bad_alloc &) {
            ok = false;
        }
        if (!ok) {
            ::close(fd);
            ++unreadableCount;
            continue;
        }
        found.push_back({name, std::move(bytes), fd});
        times.push_back(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    }
    // Newest first.
    std::vector<size_t> order(found.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indexes because the times stand in a separate list; journals of equal time keep the
    // order of the listing.
    std::stable_sort(order.begin(), order.end(), [&times](size_t a, size_t b) { return times[a] > times[b]; });
    std::vector<LeftBehind> sorted;
    for (size_t i : order)
        sorted.push_back(std::move(found[i]));
    if (refused)
        *refused = refusedCount;
    if (unreadable)
        *unreadable = unreadableCount;
    return sorted;
}

// Not synced: a removal a power cut undoes only offers a journal again.
void Folder::remove(const QByteArray &name)
{
    ::unlinkat(m_fd, name.constData(), 0);
}

// Closing drops the lock leftBehind took. The -1 makes a second call do nothing.
void Folder::release(LeftBehind &journal)
{
    if (journal.fd >= 0)
        ::close(journal.fd);
    journal.fd = -1;
}

// Shared by the writer and its queued jobs, so the descriptor stays open, and the lock held, until
// the last of them lets go.
struct Writer::File {
    std::shared_ptr<Folder> folder;
    QByteArray name;
    int fd = -1;
    bool dead = false;   // discarded or failed: written no more (guarded by the writer's mutex)
    ~File()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The thread starts within the initialisers, so m_worker must be declared after the members run()
// uses.
Writer::Writer(std::shared_ptr<Folder> folder)
    : m_folder(std::move(folder))
    , m_worker([this] { run(); })
{
}

// The worker finishes queued jobs and a pending sync before join returns. The journal stays in the
// folder; only discard() removes it.
Writer::~Writer()
{
    {
        std::lock_guard l(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

// Gives up the journal before and starts a new one with its header. Once writing has failed it
// returns false.
bool Writer::begin()
{
    discard();
    if (m_failed)
        return false;
    auto file = std::make_shared<File>();
    file->folder = m_folder;
    // O_EXCL refuses a name in use, and only that is worth another random name; other errors would
    // come again.
    for (int attempt = 0; attempt < 8 && file->fd < 0; ++attempt) {
        file->name = FileIo::hostTag() + '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".journal";
        file->fd = ::openat(m_folder->fd(), file->name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
        if (file->fd < 0 && errno != EEXIST)
            break;
    }
    // The lock is what makes leftBehind in another copy pass this journal over.
    if (file->fd < 0 || ::flock(file->fd, LOCK_EX) != 0) {
        if (file->fd >= 0)
            m_folder->remove(file->name);
        fail(*file);
        return false;
    }
    // File and header are set up under one lock, so no record can get in before the header.
    std::lock_guard l(m_mutex);
    m_file = file;
    m_syncFd = file->fd;
    if (!writeTo(*file, header()))
        return false;
    m_dirty = true;
    m_wake.notify_one();
    return true;
}

// Keeps records in the order of the calls: one is written directly only when nothing is queued or
// being made, and otherwise joins the queue. Without a live journal a small record is dropped.
void Writer::append(QByteArray record)
{
    if (record.size() > DirectLimit) {
        post([record = std::move(record)] { return record; });
        return;
    }
    std::unique_lock l(m_mutex);
    if (!m_file || m_file->dead)
        return;
    if (!m_jobs.empty() || m_busy) {
        m_jobs.push_back({m_file, [record = std::move(record)] { return record; }});
        l.unlock();
        m_wake.notify_one();
        return;
    }
    if (!writeTo(*m_file, record))
        return;
    // The worker needs waking only when the state turns dirty; further records before its sync
    // share that sync.
    if (!m_dirty) {
        m_dirty = true;
        l.unlock();
        m_wake.notify_one();
    }
}

// make runs on the worker without the mutex, and its bytes go to the journal current at this call.
// An empty result writes nothing.
void Writer::post(std::function<QByteArray()> make)
{
    {
        std::lock_guard l(m_mutex);
        m_jobs.push_back({m_file, std::move(make)});
    }
    m_wake.notify_one();
}

void Writer::postDetached(std::function<void()> work)
{
    {
        std::lock_guard l(m_mutex);
        // With no file the job writes nothing, and discard() leaves it in the queue.
        m_jobs.push_back({nullptr, [work = std::move(work)] {
                              work();
                              return QByteArray();
                          }});
    }
    m_wake.notify_one();
}

// Queued records of this journal are dropped. One being made at the moment cannot be taken back,
// but the dead flag makes writeTo refuse its bytes.
void Writer::discard()
{
    std::shared_ptr<File> file;
    {
        std::lock_guard l(m_mutex);
        file = std::exchange(m_file, nullptr);
        m_syncFd = -1;
        if (file)
            file->dead = true;
        // The test for null keeps jobs without a file, which would otherwise match when there was
        // no journal.
        m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [&file](const Job &j) { return j.file && j.file == file; }),
                     m_jobs.end());
    }
    if (file)
        m_folder->remove(file->name);
}

// Syncs on the calling thread without taking the mutex, so it does not wait for a job. Records
// still queued are not covered.
void Writer::flushNow()
{
    const int fd = m_syncFd.load();
    if (fd >= 0)
        ::fdatasync(fd);
}

// Called with the mutex held.
bool Writer::writeTo(File &file, const QByteArray &bytes)
{
    if (file.dead)
        return false;
    if (FileIo::writeFully(file.fd, bytes.constData(), bytes.size()))
        return true;
    fail(file);
    return false;
}

// The journal is removed and gets no more records. The exchange makes onFailure run once at most;
// that can be on either thread and with the mutex held, so it must not call a Writer method that
// locks.
void Writer::fail(File &file)
{
    file.dead = true;
    if (file.fd >= 0)
        m_folder->remove(file.name);
    if (!m_failed.exchange(true) && onFailure)
        onFailure();
}

// Jobs come first, then a due sync, and stopping last, so nothing queued or unsynced is left at
// the end. The mutex is released while a job runs and while the disk syncs.
void Writer::run()
{
    std::unique_lock l(m_mutex);
    for (;;) {
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Tells append that bytes due before its own are still being made, although the queue
            // may look empty.
            m_busy = true;
            l.unlock();
            QByteArray bytes;
            // Only lack of memory is caught; a job must throw nothing else, as that would leave
            // the thread and end the program.
            try {
                bytes = job.make();
            } catch (const std::bad_alloc &) {
                bytes.clear();
            }
            l.lock();
            m_busy = false;
            if (job.file && !bytes.isEmpty() && writeTo(*job.file, bytes))
                m_dirty = true;
            continue;
        }
        if (m_dirty) {
            // A new job ends the wait, and after it the full delay runs again: with short jobs at
            // 0 and 300 ms the sync comes at about 800 ms. Stopping syncs at once.
            const bool more = m_wake.wait_for(l, SyncDelay, [this] { return m_stop || !m_jobs.empty(); });
            if (!more || m_stop) {
                // Cleared before the mutex is released, so a record written during the sync sets
                // it again and gets a sync of its own.
                m_dirty = false;
                // This copy keeps the descriptor open if discard() lets go of the journal during
                // the sync.
                const std::shared_ptr<File> file = m_file;
                l.unlock();
                // EINVAL means the file system cannot sync this kind of file, which is not taken
                // as a failed write.
                if (file && ::fdatasync(file->fd) != 0 && errno != EINVAL) {
                    l.lock();
                    fail(*file);
                    continue;
                }
                l.lock();
            }
            continue;
        }
        if (m_stop)
            break;
        m_wake.wait(l, [this] { return m_stop || !m_jobs.empty() || m_dirty; });
    }
}

} // namespace EditJournal
