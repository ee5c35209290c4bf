// The per-paragraph offsets between document and Text positions: edits
// that replace the steps of some paragraphs, across chunk boundaries too,
// give the sums a plain array gives.
#include "platform/text/TextOffsets.h"

#include <QTest>

#include <numeric>
#include <random>

class TestTextOffsets : public QObject
{
    Q_OBJECT
private slots:
    void replaceMatchesAPlainArray_data();
    void replaceMatchesAPlainArray();
    void randomEditsMatchAPlainArray();
};

namespace {
constexpr int C = TextOffsets::ChunkSize;

// Steps of n paragraphs: CR LF, LF and soft breaks in a pattern that does
// not repeat with the chunk size; the first paragraph has none.
std::vector<qint8> pattern(int n, int seed)
{
    std::vector<qint8> s(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = qint8((i * 7 + seed) % 3 - 1);
    return s;
}

// Every sum and step of `offsets` against the plain array.
void compareWith(const TextOffsets &offsets, const std::vector<qint8> &model)
{
    QCOMPARE(offsets.size(), int(model.size()));
    int sum = 0;
    for (int k = 0; k < int(model.size()); ++k) {
        sum += model[size_t(k)];
        if (offsets.excessBefore(k) != sum || offsets.step(k) != model[size_t(k)])
            QFAIL(qPrintable(QStringLiteral("paragraph %1: sum %2, expected %3").arg(k).arg(offsets.excessBefore(k)).arg(sum)));
    }
    std::vector<int> walked;
    offsets.forEachStep(0, int(model.size()) - 1, [&walked](int step) { walked.push_back(step); });
    QVERIFY(std::equal(walked.begin(), walked.end(), model.begin(), model.end()));
}
} // namespace

void TestTextOffsets::replaceMatchesAPlainArray_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("added");
    QTest::newRow("into an empty table") << 0 << 0 << 0 << 5;
    QTest::newRow("everything taken out") << 3 * C << 0 << 3 * C << 0;
    QTest::newRow("one paragraph more, in the first chunk") << 3 * C << 10 << 1 << 2;
    QTest::newRow("one paragraph fewer, at a chunk boundary") << 3 * C << C - 1 << 2 << 1;
    QTest::newRow("appended at the end") << 2 * C << 2 * C << 0 << 3;
    QTest::newRow("inserted at the start") << 2 * C << 0 << 0 << 1;
    QTest::newRow("across three chunks") << 4 * C << C / 2 << 2 * C << 7;
    QTest::newRow("many added, in the middle") << 2 * C << C << 0 << 5 * C + 3;
    QTest::newRow("the same count, kinds changed") << 3 * C << 2 * C - 5 << 10 << 10;
    QTest::newRow("all but the last") << 2 * C + 1 << 0 << 2 * C << 0;
}

void TestTextOffsets::replaceMatchesAPlainArray()
{
    QFETCH(int, size);
    QFETCH(int, first);
    QFETCH(int, removed);
    QFETCH(int, added);
    std::vector<qint8> model = pattern(size, 0);
    TextOffsets offsets;
    offsets.assign(model);
    offsets.excessBefore(size);   // the sums brought up to date before the edit
    const std::vector<qint8> steps = pattern(added, 1);
    offsets.replace(first, removed, steps);
    model.erase(model.begin() + first, model.begin() + first + removed);
    model.insert(model.begin() + first, steps.begin(), steps.end());
    compareWith(offsets, model);
}

void TestTextOffsets::randomEditsMatchAPlainArray()
{
    // Small edits of the kind typing, Enter and Backspace make, and now and
    // then a large one, read back in between as the control does.
    std::mt19937 random(14);
    std::vector<qint8> model = pattern(5 * C, 2);
    TextOffsets offsets;
    offsets.assign(model);
    for (int edit = 0; edit < 400; ++edit) {
        const int size = int(model.size());
        const int first = int(random() % unsigned(size + 1));
        const bool large = random() % 20 == 0;
        const int removed = int(random() % unsigned(std::min(size - first, large ? 3 * C : 3) + 1));
        const std::vector<qint8> steps = pattern(int(random() % unsigned(large ? 2 * C : 4)), edit);
        offsets.replace(first, removed, steps);
        model.erase(model.begin() + first, model.begin() + first + removed);
        model.insert(model.begin() + first, steps.begin(), steps.end());
        if (model.empty())
            continue;
        const int probe = int(random() % model.size());
        QCOMPARE(offsets.excessBefore(probe), std::accumulate(model.begin(), model.begin() + probe + 1, 0));
    }
    compareWith(offsets, model);
}

QTEST_APPLESS_MAIN(TestTextOffsets)
#include "tst_textoffsets.moc"
