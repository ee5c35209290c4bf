// The encodings against code page 932, in the same run: finding a file's
// encoding at 1, 10 and 50 MB (against reading the code page 932 file), and
// reading and saving 50 MB of UTF-8 against 50 MB of code page 932. The
// files are the generated Japanese HTML of bench_files (about half
// Japanese text, half markup), each made to its size in its encoding.
//
//   bench_encodings
#include "platform/files/Cp932.h"
#include "platform/files/Encoding.h"
#include "platform/files/TextFile.h"
#include "support/FileBytes.h"
#include "support/JapaneseHtml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

QString benchDir()
{
    return QDir::tempPath() + QStringLiteral("/velloran-bench-encodings");
}

QString filePath(const char *kind, int mb)
{
    return benchDir() + QStringLiteral("/%1_%2MB.html").arg(QLatin1String(kind)).arg(mb);
}

// The code page 932 page, and the same text in UTF-8 cut (at a line end)
// to the same size.
void ensureFiles()
{
    QDir().mkpath(benchDir());
    for (int mb : {1, 10, 50}) {
        const qsizetype size = qsizetype(mb) << 20;
        if (QFileInfo(filePath("cp932", mb)).size() >= size && QFileInfo(filePath("utf8", mb)).size() >= size - 4096)
            continue;
        const QByteArray sjis = japaneseHtml(size, QStringLiteral("\r\n"));
        QByteArray utf8 = Cp932::decode(japaneseHtml(size, QStringLiteral("\r\n"))).value().toUtf8();
        utf8.truncate(utf8.lastIndexOf('\n', size) + 1);
        for (const auto &[kind, bytes] : {std::pair{"cp932", sjis}, std::pair{"utf8", utf8}}) {
            QFile f(filePath(kind, mb));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(filePath(kind, mb)));
        }
    }
}

const char *kindOf(int64_t k)
{
    return k == 0 ? "cp932" : "utf8";
}

// Finding the encoding of bytes already read, every byte checked as
// Encodings::detect does on its own: range(0) the kind (0 code page 932,
// 1 UTF-8), range(1) the size in MB. (Reading a file checks UTF-8 as it
// decodes it instead: BM_Read shows what detection adds there.)
void BM_Detect(benchmark::State &state)
{
    const QByteArray bytes = readBytes(filePath(kindOf(state.range(0)), int(state.range(1))));
    const Charset expected = state.range(0) == 0 ? Charset::Cp932 : Charset::Utf8;
    for (auto _ : state) {
        const Encoding e = Encodings::detect(bytes);
        if (e.charset != expected)
            state.SkipWithError("detected as another encoding");
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

// The whole read of a file: range(0) the kind, range(1) the size in MB,
// range(2) 0 for the encoding found by the bytes, 1 for it chosen (no
// detection).
void BM_Read(benchmark::State &state)
{
    const QString path = filePath(kindOf(state.range(0)), int(state.range(1)));
    const std::optional<Charset> chosen =
        state.range(2) == 0 ? std::nullopt : std::optional(state.range(0) == 0 ? Charset::Cp932 : Charset::Utf8);
    for (auto _ : state) {
        const std::optional<QString> text = TextFile::read(path, nullptr, {}, nullptr, chosen);
        benchmark::DoNotOptimize(text->constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * QFileInfo(path).size()));
}

// Saving the text of the 50 MB code page 932 file: range(0) 0 in code
// page 932, 1 in UTF-8.
void BM_Save(benchmark::State &state)
{
    const QString text = TextFile::read(filePath("cp932", 50)).value();
    const QString out = benchDir() + QStringLiteral("/saved.html");
    const Encoding encoding{state.range(0) == 0 ? Charset::Cp932 : Charset::Utf8, false};
    for (auto _ : state) {
        if (!TextFile::write(out, text, nullptr, {}, encoding))
            state.SkipWithError("cannot save");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * text.size()));
    QFile::remove(out);
}

} // namespace

BENCHMARK(BM_Detect)->ArgsProduct({{0, 1}, {1, 10, 50}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->ArgsProduct({{0, 1}, {1, 10, 50}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->ArgsProduct({{0, 1}})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ensureFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
