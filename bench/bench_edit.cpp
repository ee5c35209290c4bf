// Costs of the editing commands on large documents: replace-all beside
// QString::replace and Python's str.replace on the same texts, find through
// a whole document, putting a new text into the editor, and the
// selection-change handling (caret move, paragraph selection, select-all) in
// small and large documents.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "editor/Form1.h"
#include "editor/ReplaceAll.h"
#include "platform/files/Cp932.h"
#include "platform/text/RichTextBox.h"

namespace {

constexpr qsizetype LargeChars = 10'000'000;
constexpr int Occurrences = 100'000;

struct Corpus {
    const char16_t *name;
    const char16_t *search;
    const char16_t *replacement;
    std::vector<const char16_t *> words;
};

// Japanese prose with near misses of the search text, HTML source where the
// search text's first character is everywhere, and the Japanese prose with
// its markup taken off again (the replacement shorter than the search text).
const Corpus &corpus(int which)
{
    static const Corpus japanese{
        u"japanese", u"東京都", u"<B>東京都</B>",
        {u"東京", u"京都", u"大阪府", u"こんにちは", u"漢字", u"カタカナ", u"ﾊﾝｶｸ", u"。", u"、",
         u"<P>", u"</P>", u"\r\n", u"HTML ", u"東口", u"府県", u"ＡＢＣ"}};
    static const Corpus html{
        u"html", u"<b>", u"<strong>",
        {u"<br>", u"<p>", u"</p>", u"<a href=\"x.html\">", u"</a>", u"<big>", u"</big>", u"<blink>",
         u"text ", u"more words ", u"\r\n", u"<img src=\"a.gif\">", u"bold ", u"b", u"<"}};
    static const Corpus unmark{u"japanese, shorter", u"<B>東京都</B>", u"東京都", japanese.words};
    return which == 0 ? japanese : which == 1 ? html : unmark;
}

// About `chars` characters of filler from the corpus's words with the search
// text placed `occurrences` times at even distances. The words never join
// into the search text, which the benchmark checks.
QString makeText(const Corpus &c, qsizetype chars, int occurrences)
{
    QString out;
    out.reserve(chars + 64);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    const QStringView search(c.search);
    const qsizetype gap = occurrences > 0 ? chars / occurrences : chars;
    qsizetype nextAt = gap / 2;
    int placed = 0;
    while (out.size() < chars) {
        if (placed < occurrences && out.size() >= nextAt) {
            out += search;
            ++placed;
            nextAt += gap;
            continue;
        }
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        out += QStringView(c.words[(seed >> 33) % c.words.size()]);
    }
    while (placed < occurrences) {
        out += search;
        ++placed;
    }
    return out;
}

// The texts that replace-all is measured on: the first two corpora with
// sparse hits, and Japanese prose thick with them (one hit in every 12
// characters), where QString::replace slows down most when the two lengths
// differ, either way.
struct ReplaceCase {
    int corpus;
    qsizetype chars;
    int occurrences;
    const char *label;
};
constexpr ReplaceCase replaceCases[] = {
    {0, LargeChars, Occurrences, "japanese"},
    {1, LargeChars, Occurrences, "html"},
    {0, 24'000'000, 2'000'000, "japanese, 2M hits in 24M, longer"},
    {2, 24'000'000, 2'000'000, "japanese, 2M hits in 24M, shorter"},
};
constexpr int ReplaceCaseCount = int(std::size(replaceCases));

struct Shared {
    QTemporaryDir dir;
    QString texts[ReplaceCaseCount];
    QString paths[ReplaceCaseCount];
};

Shared &shared()
{
    static Shared s = [] {
        Shared s;
        for (int i = 0; i < ReplaceCaseCount; ++i) {
            const ReplaceCase &rc = replaceCases[i];
            s.texts[i] = makeText(corpus(rc.corpus), rc.chars, rc.occurrences);
            s.paths[i] = s.dir.filePath(QStringLiteral("doc%1.txt").arg(i));
            QFile f(s.paths[i]);
            if (!f.open(QIODevice::WriteOnly) || f.write(s.texts[i].toUtf8()) < 0)
                std::abort();
        }
        return s;
    }();
    return s;
}

// False (and the benchmark skipped) when the filler formed extra
// occurrences of the search text.
bool exactOccurrences(benchmark::State &state, const ReplaceCase &rc, const QString &text)
{
    const Corpus &c = corpus(rc.corpus);
    const qsizetype grown = QStringView(c.replacement).size() - QStringView(c.search).size();
    if (ReplaceAll::replaceAll(text, c.search, c.replacement).size() != text.size() + rc.occurrences * grown) {
        state.SkipWithError("filler formed extra occurrences of the search text");
        return false;
    }
    return true;
}

void BM_ReplaceAll(benchmark::State &state)
{
    const ReplaceCase &rc = replaceCases[state.range(0)];
    const Corpus &c = corpus(rc.corpus);
    const QString &text = shared().texts[state.range(0)];
    if (!exactOccurrences(state, rc, text))
        return;
    for (auto _ : state) {
        QString out = ReplaceAll::replaceAll(text, c.search, c.replacement);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetLabel(rc.label);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ReplaceAll)->DenseRange(0, ReplaceCaseCount - 1)->Unit(benchmark::kMillisecond);

// The baseline that replace-all exists to beat: Qt's own replace on a copy
// of the same text (the copy is taken inside the replace, as replace-all
// also builds a new text).
void BM_QStringReplace(benchmark::State &state)
{
    const ReplaceCase &rc = replaceCases[state.range(0)];
    const Corpus &c = corpus(rc.corpus);
    const QString &text = shared().texts[state.range(0)];
    if (!exactOccurrences(state, rc, text))
        return;
    const QString search = QString::fromUtf16(c.search);
    const QString replacement = QString::fromUtf16(c.replacement);
    for (auto _ : state) {
        QString out = text;
        out.replace(search, replacement);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetLabel(rc.label);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_QStringReplace)->DenseRange(0, ReplaceCaseCount - 1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Python's str.replace on the same text, read from the same file, timed by
// Python itself; each iteration reports one of its own timed runs.
void BM_PythonStrReplace(benchmark::State &state)
{
    const ReplaceCase &rc = replaceCases[state.range(0)];
    const Corpus &c = corpus(rc.corpus);
    const QString script = QStringLiteral(
        "import sys, time\n"
        "s = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
        "a, b, n = sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
        "assert s.count(a) == %1\n"
        "for _ in range(n):\n"
        "    t = time.perf_counter(); r = s.replace(a, b); t = time.perf_counter() - t\n"
        "    print(t)\n").arg(rc.occurrences);
    QProcess py;
    const int runs = 30;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"), script, shared().paths[state.range(0)], QString::fromUtf16(c.search),
              QString::fromUtf16(c.replacement), QString::number(runs)});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        state.SkipWithError("python3 did not run");
        return;
    }
    const QList<QByteArray> lines = py.readAllStandardOutput().split('\n');
    std::vector<double> times;
    for (const QByteArray &l : lines)
        if (!l.isEmpty())
            times.push_back(l.toDouble());
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i % times.size()]);
        ++i;
    }
    state.SetLabel(rc.label);
}
BENCHMARK(BM_PythonStrReplace)->DenseRange(0, ReplaceCaseCount - 1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Putting the replaced text into the editor, measured apart from computing
// it: as replace-all does it (one step the user can undo), and as opening a
// file does (a new history).
void BM_PutTextAfterReplace(benchmark::State &state)
{
    const Corpus &c = corpus(int(state.range(0)));
    const QString &before = shared().texts[state.range(0)];
    const QString after = ReplaceAll::replaceAll(before, c.search, c.replacement);
    const bool undoable = state.range(1) == 1;
    RichTextBox box;
    for (auto _ : state) {
        state.PauseTiming();
        box.setText(before);
        state.ResumeTiming();
        if (undoable)
            box.replaceText(after);
        else
            box.setText(after);
        benchmark::ClobberMemory();
    }
    state.SetLabel(QString::fromUtf16(c.name).toStdString() + (undoable ? " replaceText" : " setText"));
}
BENCHMARK(BM_PutTextAfterReplace)->ArgsProduct({{0, 1}, {1, 0}})->Iterations(3)->Unit(benchmark::kMillisecond);

// Find from the start of the document to an occurrence at its very end, with
// the end position computed from the code page 932 length as the command does.
void BM_FindToLastOccurrence(benchmark::State &state)
{
    QString text = makeText(corpus(0), LargeChars, 0);
    text += QStringLiteral("終わりの印");
    RichTextBox box;
    box.setText(text);
    const QString target = QStringLiteral("終わりの印");
    for (auto _ : state) {
        box.setSelStart(0);
        const qint64 end = Cp932::encodedLength(box.Text());
        const int at = box.Find(target, end);
        if (at != text.size() - target.size()) {
            state.SkipWithError("find missed the last occurrence");
            return;
        }
    }
}
BENCHMARK(BM_FindToLastOccurrence)->Iterations(5)->Unit(benchmark::kMillisecond);

// The two parts of that find: the end position (whole text, then its code
// page 932 length) and the search itself.
void BM_FindEndPosition(benchmark::State &state)
{
    RichTextBox box;
    box.setText(makeText(corpus(0), LargeChars, 0));
    for (auto _ : state) {
        const QString text = box.Text();
        benchmark::DoNotOptimize(Cp932::encodedLength(text));
    }
}
BENCHMARK(BM_FindEndPosition)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FindSearchOnly(benchmark::State &state)
{
    QString text = makeText(corpus(0), LargeChars, 0);
    text += QStringLiteral("終わりの印");
    RichTextBox box;
    box.setText(text);
    const QString target = QStringLiteral("終わりの印");
    for (auto _ : state) {
        box.setSelStart(0);
        benchmark::DoNotOptimize(box.Find(target, qint64(text.size()) * 2));
    }
}
BENCHMARK(BM_FindSearchOnly)->Iterations(5)->Unit(benchmark::kMillisecond);

// The selection-change handling of the main window on documents of 10 KB and
// 10 MB (characters): caret moves, paragraph selections and select-all.
struct Window {
    Form1 form;
    explicit Window(qsizetype chars, bool uniform)
    {
        form.Load();
        RichTextBox *box = form.RichTextBox1;
        box->setText(makeText(corpus(0), chars, 0));
        if (!uniform) {
            // A bold word every few hundred characters.
            for (int p = 100; p + 10 < box->textLength(); p += 400) {
                box->select(p, 5);
                box->setSelBold(true);
            }
        }
        box->setSelStart(0);
    }
};

void BM_SelChangeCaretMove(benchmark::State &state)
{
    Window w(state.range(0), false);
    RichTextBox *box = w.form.RichTextBox1;
    const int mid = box->textLength() / 2;
    int i = 0;
    for (auto _ : state) {
        box->setSelStart(mid + (i++ % 64) * 7);   // raises SelChange, handled by the window
    }
}
BENCHMARK(BM_SelChangeCaretMove)->Arg(10'000)->Arg(LargeChars)->Unit(benchmark::kMicrosecond);

void BM_SelChangeSelectParagraph(benchmark::State &state)
{
    Window w(state.range(0), false);
    RichTextBox *box = w.form.RichTextBox1;
    const int mid = box->textLength() / 2;
    int i = 0;
    for (auto _ : state) {
        box->select(mid + (i++ % 64) * 7, 200);
    }
}
BENCHMARK(BM_SelChangeSelectParagraph)->Arg(10'000)->Arg(LargeChars)->Unit(benchmark::kMicrosecond);

void BM_SelChangeSelectAllUniform(benchmark::State &state)
{
    Window w(state.range(0), true);
    RichTextBox *box = w.form.RichTextBox1;
    const int all = box->textLength();
    int i = 0;
    for (auto _ : state) {
        // Nearly all and all by turns, so every step is a change.
        const int from = i++ % 2;
        box->select(from, all - from);
    }
}
BENCHMARK(BM_SelChangeSelectAllUniform)->Arg(10'000)->Arg(LargeChars)->Unit(benchmark::kMicrosecond);

// The reads the handling makes, one at a time, on a select-all of a
// uniformly formatted document: where the time of the handling goes.
void BM_SelectAllReads(benchmark::State &state)
{
    RichTextBox box;
    box.setText(makeText(corpus(0), state.range(1), 0));
    box.select(0, box.textLength());
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(box.SelBold()); break;
        case 1: benchmark::DoNotOptimize(box.SelFontName()); break;
        case 2: benchmark::DoNotOptimize(box.SelFontSize()); break;
        }
    }
    state.SetLabel(state.range(0) == 0 ? "SelBold" : state.range(0) == 1 ? "SelFontName" : "SelFontSize");
    state.counters["paragraphs"] = box.document()->blockCount();
}
BENCHMARK(BM_SelectAllReads)->ArgsProduct({{0, 1, 2}, {10'000, LargeChars}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
