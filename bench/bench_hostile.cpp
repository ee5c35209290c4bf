// Opening big and hostile files through the open command of the main window,
// shown on screen: the time to open and paint, the time the window then
// takes to close, and the peak memory above what the window held before.
//   bench_hostile --benchmark_filter=BM_OpenHostile
// Files are made in a temporary folder at the start of each case.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include "editor/Form1.h"
#include "platform/text/RichTextBox.h"
#include "support/ProcessMemory.h"
#include "support/TestSupport.h"


namespace {

enum Case { TextLines200MB, OneLine20MB, Nul20MB, Random20MB, Nul2MB };

QByteArray contents(Case c)
{
    const qsizetype mb = 1 << 20;
    switch (c) {
    case TextLines200MB: // an ordinary page, 60 bytes a line
        return QByteArray("<P>\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67 and some text</P>")
            .leftJustified(58, ' ')
            .append("\r\n")
            .repeated(200 * mb / 60);
    case OneLine20MB:
        return QByteArray("\x82\xa0<P>", 5).repeated(4 * mb);
    case Nul20MB:
        return QByteArray(20 * mb, '\0');
    case Nul2MB:
        return QByteArray(2 * mb, '\0');
    case Random20MB: {
        QByteArray b(20 * mb, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(b.data()), b.size() / 4);
        return b;
    }
    }
    return QByteArray();
}

void BM_OpenHostile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.html"));
    {
        QFile f(path);
        const QByteArray bytes = contents(Case(state.range(0)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
        state.counters["file_MB"] = double(bytes.size()) / (1 << 20);
    }
    FakeDesktop desk;
    double peakMb = 0, closeMs = 0, lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<Form1>();
        form->show();
        QApplication::processEvents();
        desk.fileAnswers = {path};
        ProcessMemory::resetPeakRss();
        const qint64 before = ProcessMemory::currentRss();
        state.ResumeTiming();

        form->menuAction(QStringLiteral("Load"))->trigger();
        form->RichTextBox1->viewport()->repaint();
        QApplication::processEvents();

        state.PauseTiming();
        peakMb = double(ProcessMemory::peakRss() - before) / (1 << 20);
        lines = form->RichTextBox1->document()->blockCount();
        // Closing as the user would: the request waits for the event loop.
        QElapsedTimer closing;
        closing.start();
        QMetaObject::invokeMethod(form.get(), "close", Qt::QueuedConnection);
        while (form->isVisible())
            QApplication::processEvents();
        closeMs = closing.elapsed();
        form.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["close_ms"] = closeMs;
    state.counters["lines"] = lines;
}
BENCHMARK(BM_OpenHostile)
    ->ArgName("case")   // 0: 200 MB of lines, 1: one 20 MB line, 2: 20 MB of NUL, 3: 20 MB random, 4: 2 MB of NUL
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
