// Opening and saving code page 932 documents of 1, 10 and 50 MB (generated
// Japanese HTML, about half Japanese text and half markup, CR LF), beside
// the bare building blocks and iconv on the same files.
//
//   bench_files                      all timings, then the peak-memory table
//   bench_files --peak=MODE FILE     one peak-memory measurement (used by the above)
#include "platform/files/Cp932.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"
#include "support/FileBytes.h"
#include "support/JapaneseHtml.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextDocument>

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times each stage of opening and saving both alone and combined, so a slow total can be traced to
// decoding, encoding, the editor or the disk. The main function first makes sure the source files
// exist, then runs the registered benchmarks, which read those sources and save only under other
// names in the same folder. Afterwards it starts this same program once for each mode and size,
// and reads one number from each child's output. The benchmarks dereference the result of
// TextFile::read directly, so the files have to be made before they run.
extern char **environ;

namespace {

// Sizes in units of 2^20 bytes. They drive file creation, the benchmark arguments and the memory
// table alike, so a value added here reaches all three.
const int Sizes[] = {1, 10, 50};

// The folder name is fixed rather than unique, so a later run finds the files of an earlier one
// and need not generate them again.
QString benchDir()
{
    return QDir::tempPath() + QStringLiteral("/velloran-bench-files");
}

QString filePath(int mb)
{
    return benchDir() + QStringLiteral("/ja_%1MB.html").arg(mb);
}

// Japanese HTML: markup lines and lines of Japanese text, CR LF.
QByteArray generate(int mb)
{
    // The shift turns the size into bytes: 10 becomes 10 << 20 = 10,485,760.
    return japaneseHtml(qsizetype(mb) << 20, QStringLiteral("\r\n"));
}

void ensureFiles()
{
    QDir().mkpath(benchDir());
    for (int mb : Sizes) {
        // A missing file has size 0 here and a partly written one falls below the limit, so both
        // are generated again. A file that is long enough is kept whatever it contains, so after a
        // change to the generator the old files must be deleted by hand.
        if (QFileInfo(filePath(mb)).size() >= (qint64(mb) << 20))
            continue;
        QFile f(filePath(mb));
        if (!f.open(QIODevice::WriteOnly) || f.write(generate(mb)) < 0)
            qFatal("cannot write %s", qPrintable(filePath(mb)));
    }
}

// One converter is opened on first use and shared by icuDecode and icuEncode, which keeps the cost
// of opening it out of later iterations. A converter carries state while it works, so these
// helpers must stay on one thread.
UConverter *plainConverter()
{
    static UConverter *cnv = [] {
        UErrorCode err = U_ZERO_ERROR;
        return ucnv_open("windows-31j", &err);
    }();
    return cnv;
}

// The bare decode: ICU's converter with its default callbacks.
QString icuDecode(const QByteArray &bytes)
{
    QString out;
    // A character takes one or two bytes in this code page and becomes one UTF-16 unit, so the
    // byte count is enough room. For example, the 5 bytes of one two-byte kana followed by <P>
    // give 4 units, and the truncate below drops the spare one.
    out.resize(bytes.size());
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(plainConverter(), reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                    bytes.constData(), int32_t(bytes.size()), &err);
    out.truncate(n);
    return out;
}

QByteArray icuEncode(const QString &text)
{
    QByteArray out;
    // Two bytes for each UTF-16 unit is the most this encoding needs, and the 16 extra leave room
    // for the terminating NUL: 10 units reserve 36 bytes.
    out.resize(text.size() * 2 + 16);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(plainConverter(), out.data(), int32_t(out.size()),
                                      reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), &err);
    out.truncate(n);
    return out;
}

// Gives the file's size on disk in bytes, the unit SetBytesProcessed expects. Stages that work on
// decoded text use it too, so their rates are all relative to the same file and can be compared
// directly.
double mbOf(int mb)
{
    return double(QFileInfo(filePath(mb)).size());
}

// --- Opening ---------------------------------------------------------------

void BM_Open(benchmark::State &state)
{
    const QString path = filePath(int(state.range(0)));
    // The editor lives across iterations, so from the second one on the time includes replacing
    // the document that the previous iteration put in.
    RichTextBox box;
    for (auto _ : state) {
        const std::optional<QString> text = TextFile::read(path);
        box.setText(*text);
        benchmark::DoNotOptimize(box.document());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(int(state.range(0)))));
}

// Our file layer into a bare QPlainTextEdit: what reading adds on its own.
void BM_OpenIntoBareEdit(benchmark::State &state)
{
    const QString path = filePath(int(state.range(0)));
    QPlainTextEdit edit;
    for (auto _ : state) {
        const std::optional<QString> text = TextFile::read(path);
        edit.setPlainText(*text);
        benchmark::DoNotOptimize(edit.document());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(int(state.range(0)))));
}

void BM_OurRead(benchmark::State &state)
{
    const QString path = filePath(int(state.range(0)));
    for (auto _ : state) {
        // Covers reading the file and decoding it, with no editor involved. Subtracting
        // BM_OurDecode from this gives roughly the cost of getting the bytes from disk.
        const std::optional<QString> text = TextFile::read(path);
        benchmark::DoNotOptimize(text->constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(int(state.range(0)))));
}

void BM_OurDecode(benchmark::State &state)
{
    // The bytes are loaded before the loop, so only the conversion is timed and disk speed has no
    // effect.
    const QByteArray bytes = readBytes(filePath(int(state.range(0))));
    for (auto _ : state) {
        const QString text = Cp932::decode(bytes).value();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void BM_BareIcuDecode(benchmark::State &state)
{
    const QByteArray bytes = readBytes(filePath(int(state.range(0))));
    for (auto _ : state) {
        const QString text = icuDecode(bytes);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void BM_BareSetPlainText(benchmark::State &state)
{
    // Reading and decoding happen before the loop, which leaves the building of the document as
    // the only timed work.
    const QString text = icuDecode(readBytes(filePath(int(state.range(0)))));
    QPlainTextEdit edit;
    for (auto _ : state) {
        edit.setPlainText(text);
        benchmark::DoNotOptimize(edit.document());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(int(state.range(0)))));
}

// Each iteration is a whole process: start, read, convert and exit. The figure therefore includes
// the start-up cost, which weighs most on the smallest file.
void BM_Iconv(benchmark::State &state)
{
    // The argument array below keeps only a pointer into this byte array, so it has to stay alive
    // until the last child has been started.
    const QByteArray path = QFile::encodeName(filePath(int(state.range(0))));
    const char *argv[] = {"iconv", "-f", "CP932", "-t", "UTF-8", path.constData(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child is its standard output. Sending it to /dev/null means no pipe has
    // to be drained and no disk write is timed.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "iconv", &actions, nullptr, const_cast<char **>(argv), environ) != 0) {
            state.SkipWithError("cannot run iconv");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code has a meaning only if the child ended normally, so WIFEXITED is tested
        // first; a child killed by a signal counts as a failure too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("iconv failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(int(state.range(0)))));
}

// --- Saving ----------------------------------------------------------------

void BM_Save(benchmark::State &state)
{
    const int mb = int(state.range(0));
    RichTextBox box;
    box.setText(*TextFile::read(filePath(mb)));
    const QString out = benchDir() + QStringLiteral("/saved.html");
    for (auto _ : state) {
        // Taking the text out of the editor is inside the timing, as it is part of a save.
        // BM_EditorText and BM_OurWrite measure the two halves apart.
        if (!TextFile::write(out, box.Text())) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

// toRawText, ICU's encode and one write (with or without fsync, which the
// atomic save does before it replaces the file).
void bareSave(benchmark::State &state, bool sync)
{
    const int mb = int(state.range(0));
    QPlainTextEdit edit;
    edit.setPlainText(icuDecode(readBytes(filePath(mb))));
    const QString out = benchDir() + QStringLiteral("/saved-bare.html");
    for (auto _ : state) {
        const QByteArray bytes = icuEncode(edit.document()->toRawText());
        // The file object is local to the iteration, so closing it is timed as well, and opening
        // with WriteOnly empties the previous output.
        QFile f(out);
        // The order matters: flush hands Qt's buffer to the system, and fsync can only force out
        // what the system already has. With sync false the last test stops before calling fsync.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()
            || (sync && ::fsync(f.handle()) != 0)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_BareSave(benchmark::State &state) { bareSave(state, false); }
void BM_BareSaveSynced(benchmark::State &state) { bareSave(state, true); }

// The pieces of a save, to see where its time goes.
void BM_EditorText(benchmark::State &state)
{
    const int mb = int(state.range(0));
    RichTextBox box;
    box.setText(*TextFile::read(filePath(mb)));
    for (auto _ : state) {
        const QString text = box.Text();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_BareToRawText(benchmark::State &state)
{
    const int mb = int(state.range(0));
    QPlainTextEdit edit;
    edit.setPlainText(icuDecode(readBytes(filePath(mb))));
    for (auto _ : state) {
        // toRawText leaves paragraph ends as U+2029 and converts nothing, so this is the floor
        // against which BM_EditorText can be judged.
        const QString text = edit.document()->toRawText();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_OurEncode(benchmark::State &state)
{
    const int mb = int(state.range(0));
    const QString text = *TextFile::read(filePath(mb));
    for (auto _ : state) {
        const QByteArray bytes = Cp932::encode(text);
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_BareIcuEncode(benchmark::State &state)
{
    const int mb = int(state.range(0));
    // The text comes through the same reader as in BM_OurEncode, so both encoders get identical
    // input.
    const QString text = *TextFile::read(filePath(mb));
    for (auto _ : state) {
        const QByteArray bytes = icuEncode(text);
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_OurWrite(benchmark::State &state)
{
    const int mb = int(state.range(0));
    const QString text = *TextFile::read(filePath(mb));
    const QString out = benchDir() + QStringLiteral("/saved.html");
    for (auto _ : state) {
        if (!TextFile::write(out, text)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

// A save over a file with another hard link: written in place, its old
// contents first kept in a recovery copy and each piece logged there.
void BM_OurWriteInPlace(benchmark::State &state)
{
    const int mb = int(state.range(0));
    const QString text = *TextFile::read(filePath(mb));
    const QString out = benchDir() + QStringLiteral("/saved-in-place.html");
    const QString link = benchDir() + QStringLiteral("/saved-in-place-link.html");
    QFile::remove(link);
    if (!TextFile::write(out, text) || ::link(QFile::encodeName(out).constData(), QFile::encodeName(link).constData()) != 0) {
        state.SkipWithError("no hard-linked file to save over");
        return;
    }
    for (auto _ : state) {
        if (!TextFile::write(out, text)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void BM_EncodedLength(benchmark::State &state)
{
    const int mb = int(state.range(0));
    const QString text = *TextFile::read(filePath(mb));
    for (auto _ : state)
        benchmark::DoNotOptimize(Cp932::encodedLength(text));
    state.SetBytesProcessed(int64_t(state.iterations() * mbOf(mb)));
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int mb : Sizes)
        b->Arg(mb);
    // Wall-clock time is needed because iconv works in another process and fsync waits for the
    // disk; neither shows up in this process's own CPU time.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_OpenIntoBareEdit)->Apply(sizes);
BENCHMARK(BM_OurRead)->Apply(sizes);
BENCHMARK(BM_OurDecode)->Apply(sizes);
BENCHMARK(BM_BareIcuDecode)->Apply(sizes);
BENCHMARK(BM_BareSetPlainText)->Apply(sizes);
BENCHMARK(BM_Iconv)->Apply(sizes);
BENCHMARK(BM_Save)->Apply(sizes);
BENCHMARK(BM_BareSave)->Apply(sizes);
BENCHMARK(BM_BareSaveSynced)->Apply(sizes);
BENCHMARK(BM_EditorText)->Apply(sizes);
BENCHMARK(BM_BareToRawText)->Apply(sizes);
BENCHMARK(BM_OurEncode)->Apply(sizes);
BENCHMARK(BM_BareIcuEncode)->Apply(sizes);
BENCHMARK(BM_OurWrite)->Apply(sizes);
BENCHMARK(BM_OurWriteInPlace)->Apply(sizes);
BENCHMARK(BM_EncodedLength)->Apply(sizes);

// --- Peak memory -----------------------------------------------------------

// Peak resident memory an open adds, in kB: "ours" opens through the file
// layer into the editor, "file" through the file layer into a bare
// QPlainTextEdit, "bare" reads, decodes with ICU and sets the text of a bare
// QPlainTextEdit.
int measurePeak(const QString &mode, const QString &path)
{
    // Both editors are built before the starting figure is taken, whichever mode is asked for, so
    // their own memory is left out and the modes start from the same state.
    RichTextBox box;
    QPlainTextEdit bare;
    // Start the count here: reset the high-water mark to what we hold now.
    ProcessMemory::resetPeakRss();
    // Divided down to kB. If 40,960 kB are held here and the peak is later 143,360 kB, the child
    // prints 102,400 and the table shows 100.0 MB.
    const long before = long(ProcessMemory::currentRss() / 1024);
    if (mode == QLatin1String("ours")) {
        const std::optional<QString> text = TextFile::read(path);
        box.setText(*text);
    } else if (mode == QLatin1String("file")) {
        const std::optional<QString> text = TextFile::read(path);
        bare.setPlainText(*text);
    } else {
        QString text;
        {
            // The inner block frees the raw bytes before the document is built, so they do not add
            // to the peak of that later step.
            const QByteArray bytes = readBytes(path);
            text = icuDecode(bytes);
        }
        bare.setPlainText(text);
    }
    std::printf("%ld\n", long(ProcessMemory::peakRss() / 1024) - before);
    return 0;
}

// A fresh process is used for each figure, because memory kept by the allocator after earlier work
// would be reused and hide part of the cost. Output that is not a number, or no output at all,
// gives 0.
long peakInChild(const QString &self, const QString &mode, const QString &path)
{
    QProcess p;
    p.start(self, {QStringLiteral("--peak=") + mode, path});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tested before anything else, so a child makes its one measurement without running benchmarks
    // or starting children itself. The 7 is the length of the prefix: --peak=ours leaves the mode
    // ours.
    if (argc == 3 && std::strncmp(argv[1], "--peak=", 7) == 0)
        return measurePeak(QString::fromLatin1(argv[1] + 7), QString::fromLocal8Bit(argv[2]));

    ensureFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const QString self = QCoreApplication::applicationFilePath();
    std::printf("\nPeak memory added by one open (VmHWM, MB):\n%8s %10s %16s %10s %12s %12s\n", "file", "ours",
                "file+bare edit", "bare", "ours/bare", "file/bare");
    for (int mb : Sizes) {
        const long ours = peakInChild(self, QStringLiteral("ours"), filePath(mb));
        const long file = peakInChild(self, QStringLiteral("file"), filePath(mb));
        const long bare = peakInChild(self, QStringLiteral("bare"), filePath(mb));
        // The ratios fall back to 0.00 when the bare figure is not positive, as after a failed
        // child, which avoids a division by zero.
        std::printf("%6dMB %10.1f %16.1f %10.1f %12.2f %12.2f\n", mb, ours / 1024.0, file / 1024.0, bare / 1024.0,
                    bare > 0 ? double(ours) / bare : 0.0, bare > 0 ? double(file) / bare : 0.0);
    }
    return 0;
}
