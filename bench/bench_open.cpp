// Putting a whole opened text into the editing control, at 50 and 200 MB of
// code page 932 Japanese HTML with CR LF and with bare LF line ends, by
// three routes in the same run, each until the first screen is painted:
//   Aside       the open's: DocumentBuilder on a thread of its own, then
//               RichTextBox::adoptDocument on the window's thread
//   SetText     RichTextBox::setText, all on the window's thread
//   QtPlain     the bare Qt route: setPlainText of the same text on a plain
//               QPlainTextEdit
// Besides the time, main_ms is the longest stretch in which the window's
// thread did not get back to its event loop (a timer every 5 ms tells),
// the longest the window stops answering, and peak_mb the most memory the
// route held at once beyond what was in use before it (the text among it).
//
//   bench_open [--sizes_mb=50,200] [google benchmark flags]
#include "platform/text/DocumentBuilder.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"
#include "support/JapaneseHtml.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Doc {
    bool crlf;
    int mb;
    std::string name() const { return std::string(crlf ? "crlf" : "lf") + "/" + std::to_string(mb) + "MB"; }
};

// Decoded once per document, as the open reads it.
const QString &textOf(const Doc &d)
{
    static std::map<std::string, QString> texts;
    QString &t = texts[d.name()];
    if (t.isEmpty()) {
        texts.clear();   // one large text at a time
        QByteArray bytes = japaneseHtml(qsizetype(d.mb) << 20, d.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        texts[d.name()] = *TextFile::read(in);
    }
    return texts[d.name()];
}

// The longest gap between two ticks of a 5 ms timer while it runs.
class Stretches : public QObject
{
public:
    Stretches()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

template <typename Widget>
std::unique_ptr<Widget> shownWidget()
{
    auto w = std::make_unique<Widget>();
    w->resize(1000, 800);
    w->show();
    QApplication::processEvents();
    return w;
}

void paintNow(QPlainTextEdit *w)
{
    QApplication::processEvents();
    w->viewport()->repaint();
}

// The peak from here on, beyond the memory in use now.
class Peak
{
public:
    void start()
    {
        ProcessMemory::resetPeakRss();
        m_base = ProcessMemory::currentRss();
    }
    void stop() { m_sum += double(ProcessMemory::peakRss() - m_base) / double(1 << 20); }
    double sum() const { return m_sum; }

private:
    qint64 m_base = 0;
    double m_sum = 0;
};

void report(benchmark::State &state, const Doc &d, double longestMs, const Peak &peak)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(d.mb) << 20));
    state.counters["main_ms"] = benchmark::Counter(longestMs, benchmark::Counter::kAvgIterations);
    state.counters["peak_mb"] = benchmark::Counter(peak.sum(), benchmark::Counter::kAvgIterations);
}

void BM_Aside(benchmark::State &state, Doc d)
{
    const QString &text = textOf(d);
    auto box = shownWidget<RichTextBox>();
    Stretches stretches;
    Peak peak;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        box->setText(QString());
        paintNow(box.get());
        peak.start();
        state.ResumeTiming();
        stretches.start();
        const DocumentBuilder builder(box->document());
        std::optional<BuiltDocument> built;
        std::atomic<bool> finished{false};
        QEventLoop loop;
        QThread *worker = QThread::create([&] {
            built = builder.build(text, box->thread());
            finished = true;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        worker->start();
        while (!finished)
            loop.exec();
        worker->wait();
        delete worker;
        box->adoptDocument(std::move(*built));
        paintNow(box.get());
        longest += stretches.stop();
        peak.stop();
    }
    report(state, d, longest, peak);
}

// The text set on a shown widget of the window's thread, whole.
template <typename Widget, typename Set>
void measureSetting(benchmark::State &state, Doc d, Set set)
{
    const QString &text = textOf(d);
    auto widget = shownWidget<Widget>();
    Stretches stretches;
    Peak peak;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        set(*widget, QString());
        paintNow(widget.get());
        peak.start();
        state.ResumeTiming();
        stretches.start();
        set(*widget, text);
        paintNow(widget.get());
        longest += stretches.stop();
        peak.stop();
    }
    report(state, d, longest, peak);
}

void BM_SetText(benchmark::State &state, Doc d)
{
    measureSetting<RichTextBox>(state, d, [](RichTextBox &box, const QString &t) { box.setText(t); });
}

void BM_QtPlain(benchmark::State &state, Doc d)
{
    measureSetting<QPlainTextEdit>(state, d, [](QPlainTextEdit &edit, const QString &t) { edit.setPlainText(t); });
}

// Takes --sizes_mb=a,b out of the arguments.
std::vector<int> takeSizes(int &argc, char **argv)
{
    std::vector<int> sizes{50, 200};
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char *flag = "--sizes_mb=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            sizes.clear();
            for (const QByteArray &s : QByteArray(argv[i] + std::strlen(flag)).split(','))
                sizes.push_back(s.toInt());
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return sizes;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::vector<int> sizes = takeSizes(argc, argv);
    QApplication app(argc, argv);
    for (int mb : sizes) {
        for (bool crlf : {true, false}) {
            const Doc d{crlf, mb};
            const std::string n = "/" + d.name();
            using Route = void (*)(benchmark::State &, Doc);
            const std::pair<std::string, Route> routes[] = {
                {"BM_Aside", BM_Aside}, {"BM_SetText", BM_SetText}, {"BM_QtPlain", BM_QtPlain}};
            for (const auto &[name, fn] : routes)
                benchmark::RegisterBenchmark((name + n).c_str(), fn, d)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(3);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
