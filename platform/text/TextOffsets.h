#pragma once
#include <QtGlobal>
#include <vector>

// Per paragraph of the editing control's document: how many characters of
// Text its break stands for, less the one it takes in the document (see
// DocumentText::textExcess), and the sum of these up to a paragraph, which
// turns a document position into a Text position. An edit replaces the
// steps of the paragraphs it touched in time proportional to their number
// (plus a chunk of ChunkSize), not to the document's: the steps are held in
// chunks, each with its own running sums, and the sums over whole chunks are
// brought up to date lazily, from the first chunk an edit changed, at one
// add per chunk.
class TextOffsets
{
public:
    // Most paragraphs a chunk holds (its running sums fit in 16 bits, see
    // MaxStep). With a quarter of this size an edit and the first read after
    // it cost more in a document of half a million paragraphs, with four
    // times it more at every size.
    static constexpr int ChunkSize = 1024;
    // Largest size of a step, either way: a chunk's running sums fit in 16
    // bits. The breaks' own steps are -1 to 1; a count of JoinedBreaks, the
    // other use, must stay within it too.
    static constexpr int MaxStep = 31;
    static_assert(MaxStep * ChunkSize <= 32767);

    int size() const { return m_size; }
    // The steps of all paragraphs: steps[0] is that of the first, which has
    // no break before it (0).
    void assign(const std::vector<qint8> &steps);
    // The sum of the steps of paragraphs 0 to k, both included: Text
    // characters less document characters before paragraph k.
    int excessBefore(int k) const;
    int step(int k) const;
    // Paragraphs [first, first + removed) become `added`, their steps.
    void replace(int first, int removed, const std::vector<qint8> &added);
    // The steps of paragraphs [first, last], in order, to f.
    template <typename F>
    void forEachStep(int first, int last, F f) const;

private:
    struct Chunk {
        // sums[i]: the steps of the chunk's first i paragraphs; one more
        // entry than the chunk has paragraphs.
        std::vector<qint16> sums{0};
        int count() const { return int(sums.size()) - 1; }
        int stepAt(int i) const { return sums[i + 1] - sums[i]; }
    };
    static Chunk makeChunk(const qint8 *steps, int count);
    // Makes the first paragraph and the excess before every chunk right.
    void update() const;
    // The chunk holding paragraph k (the last one for k == size()).
    int chunkOf(int k) const;

    std::vector<Chunk> m_chunks;
    int m_size = 0;
    mutable std::vector<int> m_firstOf;    // per chunk: number of its first paragraph
    mutable std::vector<int> m_excessOf;   // per chunk: sum of the steps before it
    mutable size_t m_upToDate = 0;         // chunks below this have both right
};

template <typename F>
void TextOffsets::forEachStep(int first, int last, F f) const
{
    if (first > last)
        return;
    update();
    int c = chunkOf(first);
    int i = first - m_firstOf[c];
    for (int k = first; k <= last; ++k, ++i) {
        while (i >= m_chunks[c].count()) {
            ++c;
            i = 0;
        }
        f(m_chunks[c].stepAt(i));
    }
}
