#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>

// Reads a fuzzer's bytes as pieces of text. Awkward characters are made
// likely: a byte below 0xC0 picks one from a small alphabet, so separators,
// line ends and lone surrogates turn up next to each other often; a byte of
// 0xC0 or more takes the next two bytes as any UTF-16 unit at all.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p == m_end; }
    uint8_t byte() { return m_p == m_end ? 0 : *m_p++; }

    char16_t unit(const char16_t *alphabet, size_t alphabetSize)
    {
        const uint8_t b = byte();
        if (b < 0xC0 || m_end - m_p < 2)
            return alphabet[b % alphabetSize];
        const char16_t u = char16_t(m_p[0] | (m_p[1] << 8));
        m_p += 2;
        return u;
    }

    template <size_t N>
    QString text(size_t maxUnits, const char16_t (&alphabet)[N])
    {
        QString s;
        const size_t n = maxUnits ? byte() % (maxUnits + 1) : 0;
        for (size_t i = 0; i < n && !atEnd(); ++i)
            s.append(QChar(unit(alphabet, N)));
        return s;
    }

    // Everything left, as text.
    template <size_t N>
    QString rest(const char16_t (&alphabet)[N])
    {
        QString s;
        while (!atEnd())
            s.append(QChar(unit(alphabet, N)));
        return s;
    }

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};

// Stops the run with a message libFuzzer shows beside the input.
#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);   \
            abort();                                                                   \
        }                                                                              \
    } while (0)
