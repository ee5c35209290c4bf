/*
 * Holds small per-paragraph steps as chunks of running sums and answers the sum up to a given
 * paragraph. An edit goes through replace(), which rebuilds the chunks it touches and lowers
 * m_upToDate to the first of them. The next read calls update() to redo the totals from there,
 * finds its chunk by binary search and adds one entry of that chunk's sums.
 */
#include "platform/text/TextOffsets.h"

#include <algorithm>

// Steps 0, 1, -1, 1 give the sums 0, 0, 1, 0, 1: the leading 0 lets stepAt() subtract neighbours
// without a special case for the first paragraph.
TextOffsets::Chunk TextOffsets::makeChunk(const qint8 *steps, int count)
{
    Chunk c;
    c.sums.resize(size_t(count) + 1);
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += steps[i];
        c.sums[size_t(i) + 1] = qint16(sum);
    }
    return c;
}

void TextOffsets::assign(const std::vector<qint8> &steps)
{
    m_chunks.clear();
    m_size = 0;
    m_upToDate = 0;
    replace(0, 0, steps);
}

// Const, yet it writes the mutable tables, so reads from two threads need a lock outside.
void TextOffsets::update() const
{
    if (m_upToDate == m_chunks.size())
        return;
    m_firstOf.resize(m_chunks.size());
    m_excessOf.resize(m_chunks.size());
    int first = 0;
    int excess = 0;
    if (m_upToDate > 0) {
        const size_t last = m_upToDate - 1;
        first = m_firstOf[last] + m_chunks[last].count();
        excess = m_excessOf[last] + m_chunks[last].sums.back();
    }
    for (size_t c = m_upToDate; c < m_chunks.size(); ++c) {
        m_firstOf[c] = first;
        m_excessOf[c] = excess;
        first += m_chunks[c].count();
        excess += m_chunks[c].sums.back();
    }
    m_upToDate = m_chunks.size();
}

// Needs update() first. With chunks starting at 0 and 1024, k = 1024 finds the end, index 2, and
// so chunk 1.
int TextOffsets::chunkOf(int k) const
{
    const auto after = std::upper_bound(m_firstOf.begin(), m_firstOf.end(), k);
    return std::max(0, int(after - m_firstOf.begin()) - 1);
}

int TextOffsets::excessBefore(int k) const
{
    if (m_size == 0)
        return 0;
    k = qBound(0, k, m_size - 1);
    update();
    const int c = chunkOf(k);
    return m_excessOf[c] + m_chunks[c].sums[size_t(k - m_firstOf[c]) + 1];
}

int TextOffsets::step(int k) const
{
    update();
    const int c = chunkOf(k);
    return m_chunks[c].stepAt(k - m_firstOf[c]);
}

void TextOffsets::replace(int first, int removed, const std::vector<qint8> &added)
{
    Q_ASSERT(first >= 0 && removed >= 0 && first + removed <= m_size);
    update();
    // The chunks the replaced paragraphs lie in, taken out whole and made
    // again from what is left of them and the added steps; a chunk left
    // small takes in the one before it.
    int c0 = 0;
    int c1 = -1;   // none: nothing to take out
    if (!m_chunks.empty()) {
        c0 = chunkOf(first);
        c1 = removed > 0 ? chunkOf(first + removed - 1) : c0;
        if (c0 > 0 && m_chunks[c0].count() + int(added.size()) - removed < ChunkSize / 4)
            --c0;
    }
    std::vector<qint8> steps;
    if (c1 >= c0) {
        const int start = m_firstOf[c0];
        const int end = m_firstOf[c1] + m_chunks[c1].count();
        steps.reserve(size_t(end - start - removed) + added.size());
        for (int c = c0; c <= c1; ++c) {
            for (int i = 0; i < m_chunks[c].count(); ++i)
                steps.push_back(qint8(m_chunks[c].stepAt(i)));
        }
        // Erasing first leaves the insertion index unchanged for the added steps.
        steps.erase(steps.begin() + (first - start), steps.begin() + (first - start + removed));
        steps.insert(steps.begin() + (first - start), added.begin(), added.end());
    } else {
        steps = added;
    }
    std::vector<Chunk> made;
    const int n = int(steps.size());
    if (n > 0) {
        // Rounds up, then cuts evenly: 1025 steps become pieces of 512 and 513, not a full chunk
        // and a single step. The product is taken in 64 bits so that it cannot overflow.
        const int pieces = std::max(1, (n + ChunkSize - 1) / ChunkSize);
        made.reserve(size_t(pieces));
        for (int p = 0; p < pieces; ++p) {
            const int from = int(qint64(n) * p / pieces);
            const int to = int(qint64(n) * (p + 1) / pieces);
            made.push_back(makeChunk(steps.data() + from, to - from));
        }
    }
    if (c1 >= c0)
        m_chunks.erase(m_chunks.begin() + c0, m_chunks.begin() + c1 + 1);
    m_chunks.insert(m_chunks.begin() + c0, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    m_size += int(added.size()) - removed;
    // Chunks before c0 kept their paragraphs, so their totals still hold.
    m_upToDate = std::min(m_upToDate, size_t(c0));
}
