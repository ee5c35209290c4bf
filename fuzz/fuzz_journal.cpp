// Reading a journal of unsaved edits from any bytes: nothing is read past
// them, edits replay onto their base as far as they fit, what is read is
// written back to the same records (an edit with the text of the pieces
// before it; a base of an earlier kind with a hash of the current size),
// and a piece of a record after a sound journal is left out as damage.
#include "FuzzInput.h"
#include "platform/files/EditJournal.h"

using namespace EditJournal;

namespace {
QByteArray written(const Contents &c)
{
    QByteArray out = header();
    if (c.base)
        out += encode(*c.base);
    for (const Edit &e : c.edits)
        out += encode(e);
    return out;
}

// The hash of an earlier kind is another size: not compared.
bool same(const Contents &a, const Contents &b, bool sameHash = true)
{
    if (bool(a.base) != bool(b.base) || a.edits.size() != b.edits.size())
        return false;
    if (a.base && (a.base->fileName != b.base->fileName || a.base->length != b.base->length
                   || (sameHash && a.base->hash != b.base->hash) || a.base->text != b.base->text || a.base->time != b.base->time
                   || a.base->encoding != b.base->encoding || a.base->unsaved != b.base->unsaved))
        return false;
    for (qsizetype i = 0; i < a.edits.size(); ++i) {
        const Edit &x = a.edits[i];
        const Edit &y = b.edits[i];
        if (x.time != y.time || x.position != y.position || x.removed != y.removed || x.added != y.added)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Contents c = parse(bytes);
    if (c.base && c.base->text) {
        // The same edits made one at a time on a plain string, up to the
        // first that does not fit.
        QString plain = *c.base->text;
        qsizetype fit = 0;
        for (const Edit &e : c.edits) {
            if (e.position > plain.size() || e.removed > plain.size() - e.position)
                break;
            plain.replace(qsizetype(e.position), qsizetype(e.removed), e.added);
            ++fit;
        }
        qsizetype applied = -1;
        FUZZ_CHECK(replay(*c.base->text, c.edits, &applied) == plain && applied == fit);
    }
    if (!c.base)
        return 0;
    const QByteArray again = written(c);
    const Contents d = parse(again);
    FUZZ_CHECK(!d.damaged && same(c, d, c.kind == d.kind));
    // Fewer bytes than the smallest record after it: left out as damage.
    const Contents longer = parse(again + bytes.left(12));
    FUZZ_CHECK(same(longer, d) && longer.damaged == !bytes.isEmpty());
    return 0;
}
