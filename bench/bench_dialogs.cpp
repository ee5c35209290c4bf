// What the tag dialogs compute on OK and on browsing: the path conversion on
// long paths, the table lookups, composing the longest tag, and refusing a
// picture that declares an absurd size.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include "dialogs/Compose.h"
#include "dialogs/ImageBrowse.h"
#include "dialogs/NameTables.h"

// Times Slash_Path on a path of exactly range(0) characters. The 11-character piece is repeated
// until it is long enough and then cut: for 64, six copies make 66 and two characters go.
static void BM_SlashPath(benchmark::State &state)
{
    QString path;
    while (path.size() < state.range(0))
        path += QStringLiteral("C:\\web\\img\\");
    path.truncate(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Slash_Path(path));
    // Counts UTF-16 bytes, two per character, so the 1 << 20 case adds 2 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0) * qint64(sizeof(QChar)));
}
BENCHMARK(BM_SlashPath)->Arg(64)->Arg(32768)->Arg(1 << 20);

static void BM_ColorNameLastRow(benchmark::State &state)
{
    // The label comes from the list itself, so the benchmark still uses the last row when the
    // table grows.
    const QStringList labels = NameTables::colourListEntries();
    const QString last = labels.last();
    for (auto _ : state)
        benchmark::DoNotOptimize(Color_Name(last));
}
BENCHMARK(BM_ColorNameLastRow);

static void BM_ComposeImageAllFields(benchmark::State &state)
{
    // Filled once outside the loop, so that only composing the tag is timed.
    Compose::ImageFields f;
    f.text = {QStringLiteral("C:\\web\\img\\logo.gif"), QStringLiteral("C:\\web\\img\\small.gif"),
              QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("120"), QStringLiteral("60"),
              QStringLiteral("0"), QStringLiteral("logo")};
    f.align = QStringLiteral("middle");
    f.widthPercent = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(Compose::image(f));
}
BENCHMARK(BM_ComposeImageAllFields);

static void BM_MeasurePicture(benchmark::State &state, const char *name)
{
    // The test fixtures, found beside this source file.
    const QString path = QStringLiteral(__FILE__).section(u'/', 0, -3) + QStringLiteral("/tests/data/")
                         + QLatin1String(name);
    // Checks the expected outcome before timing: bomb50000.png must yield no size, every other
    // picture must yield one. A missing pic120x60.gif gives true != false and is skipped. A
    // missing bomb50000.png also yields no size, so it passes this check.
    if (!ImageBrowse::measurePicture(path).has_value() != (QLatin1String(name) == QLatin1String("bomb50000.png"))) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageBrowse::measurePicture(path));
}
BENCHMARK_CAPTURE(BM_MeasurePicture, gif_120x60, "pic120x60.gif");
BENCHMARK_CAPTURE(BM_MeasurePicture, refused_50000x50000, "bomb50000.png");
BENCHMARK_CAPTURE(BM_MeasurePicture, png_9000x9000, "mono9000.png");

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);   // image readers are plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
