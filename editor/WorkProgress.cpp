#include "editor/WorkProgress.h"
#include "platform/text/RichTextBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// From this long on, work shows that it is working.
constexpr qint64 delayMs = 500;
// Work that reports lets the window system's events in at least this often,
// so the window answers the window manager and repaints.
constexpr qint64 answerEveryMs = 40;

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 now()
{
    if (testClock())
        return testClock()();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// Neither Escape nor the window's close button takes it away: the command
// goes on, and the window must stay closed to other commands until it ends.
// Where the work can stop, Escape is its Cancel button; either asks the work
// to stop, and the dialog stays until it has.
class BusyDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;
    void reject() override
    {
        if (m_cancellable)
            emit canceled();
    }
    bool m_cancellable = false;

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

int &runningWork()
{
    static int count = 0;
    return count;
}

struct Deferred {
    QPointer<QObject> context;
    std::function<void()> then;
};

std::vector<Deferred> &deferred()
{
    static std::vector<Deferred> waiting;
    return waiting;
}

} // namespace

// Input that reaches the program while the progress is shown, or that waits
// in the window system's queue when the work ends, was aimed at a window
// that could not take it: it is dropped, never carried out afterwards.
// Painting, timers and the window system's other events go on, and so does
// a box the work itself shows (a message): it takes its input as ever.
class WorkProgress::InputDiscard : public QObject
{
public:
    InputDiscard(QWidget *window, QWidget *progress, bool progressTakesInput)
        : m_window(window), m_progress(progress), m_progressTakesInput(progressTakesInput)
        , m_heldButtons(QGuiApplication::mouseButtons())
    {
    }

    bool eventFilter(QObject *target, QEvent *event) override
    {
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != m_progress)
            return false;
        if (m_progressTakesInput && inProgress(target) && cancels(event))
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        case QEvent::MouseButtonRelease: {
            // The release of a button held since before the work ends what
            // its press began (a drag that would otherwise scroll on).
            const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
            if (m_heldButtons & button) {
                m_heldButtons &= ~button;
                return false;
            }
            return true;
        }
        case QEvent::Close:
            // The window manager's close button: the window stays, as for a key.
            if (target == m_window) {
                event->ignore();
                return true;
            }
            return false;
        default:
            // Key releases too: a release starts nothing, and its press may
            // have gone in before the work.
            return false;
        }
    }

private:
    bool inProgress(QObject *target) const
    {
        if (!m_progress)
            return false;
        if (auto *w = qobject_cast<QWidget *>(target))
            return w->window() == m_progress;
        // Its Escape shortcut, or its window.
        return target->parent() == m_progress || target == m_progress->windowHandle();
    }

    // What the progress takes: the mouse on its Cancel button and Escape.
    // Any other key, Return and Space included, is dropped: typed ahead or
    // held from a dialog before, it was not aimed at the button.
    static bool cancels(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Shortcut:
            return true;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
        default:
            return false;
        }
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_progress;
    bool m_progressTakesInput;
    Qt::MouseButtons m_heldButtons;
};

// While work that does not show yet lets events in, the window system
// keeps the user's keys and clicks queued; an input method's text comes
// over a connection of its own and would go into the document half-way
// through the work. It is held, and given once the work is over. A drop
// comes as the window system's messages too: it is refused, and the
// dragged text stays where it came from.
class WorkProgress::InputHold : public QObject
{
public:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::InputMethod:
            m_held.push_back({target, std::unique_ptr<QEvent>(event->clone())});
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
        }
    }

    // Given now, in the order it came.
    void release()
    {
        for (Held &h : std::exchange(m_held, {}))
            if (h.target)
                QCoreApplication::postEvent(h.target, h.event.release());
    }

private:
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
};

WorkProgress::WorkProgress(QWidget *window, const QString &label, Stopping stopping)
    : m_window(window), m_label(label), m_start(now()), m_answered(m_start), m_stopping(stopping)
{
    ++runningWork();
}

WorkProgress::~WorkProgress()
{
    if (m_hold)
        m_hold->release();
    if (m_dialog) {
        // What the user gave while the window could not take it is still
        // queued: taken out while it is still dropped, and while the
        // progress still stands in front of the window.
        QCoreApplication::processEvents();
        QCoreApplication::instance()->removeEventFilter(m_discard.get());
        m_dialog.reset();
        QApplication::restoreOverrideCursor();
    }
    if (--runningWork() > 0)
        return;
    for (Deferred &d : std::exchange(deferred(), {}))
        if (d.context)
            QTimer::singleShot(0, d.context.data(), std::move(d.then));
}

void WorkProgress::afterWork(QObject *context, std::function<void()> then)
{
    if (!isRunning()) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    deferred().push_back({context, std::move(then)});
}

bool WorkProgress::isRunning()
{
    return runningWork() > 0;
}

qint64 WorkProgress::elapsed() const
{
    return now() - m_start;
}

void WorkProgress::show()
{
    auto dialog = std::make_unique<BusyDialog>(m_label, QString(), 0, 100, m_window);
    dialog->setWindowTitle(m_window ? m_window->windowTitle() : QString());
    dialog->setWindowModality(Qt::WindowModal);
    if (m_stopping == Cancellable) {
        dialog->m_cancellable = true;
        dialog->setCancelButtonText(QStringLiteral("Cancel"));
        // It stays up, the button pressed, until the work has stopped: the
        // window takes nothing meanwhile, and that shows.
        QObject::disconnect(dialog.get(), &QProgressDialog::canceled, dialog.get(), &QProgressDialog::cancel);
        auto *button = dialog->findChild<QPushButton *>();
        if (button) {
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setFocusPolicy(Qt::NoFocus);
        }
        QObject::connect(dialog.get(), &QProgressDialog::canceled, [this, button] {
            m_cancelled = true;
            if (button)
                button->setEnabled(false);
        });
    } else {
        dialog->setCancelButton(nullptr);
    }
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    // Wide enough for the whole caption beside the title bar's buttons.
    const QFontMetrics metrics = dialog->fontMetrics();
    dialog->setMinimumWidth(qMax(dialog->sizeHint().width(),
                                 metrics.horizontalAdvance(dialog->windowTitle()) * 5 / 4 + 8 * metrics.height()));
    // From here on the window is seen to be busy. Input given before, while
    // the work looked like none, is taken out of the queue here and dropped
    // too; work that ends sooner leaves what was typed meanwhile to go in
    // after it, as typing ahead does.
    m_hold.reset();
    m_discard = std::make_unique<InputDiscard>(m_window, dialog.get(), m_stopping == Cancellable);
    QCoreApplication::instance()->installEventFilter(m_discard.get());
    dialog->show();
    m_dialog = std::move(dialog);
    m_percent = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    paintNow();
}

// The work that follows may not let the event loop run for seconds: the
// dialog is painted before it goes on, once the window system shows it.
void WorkProgress::paintNow()
{
    QWindow *window = m_dialog->windowHandle();
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    while (window && !window->isExposed() && waited.elapsed() < 250) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    m_dialog->repaint();
}

void WorkProgress::report(qint64 done, qint64 total)
{
    if (!m_dialog) {
        if (elapsed() < delayMs) {
            // Nothing shows yet, and the user's input waits for the work's
            // end as typing ahead does; the rest is let in.
            if (now() - m_answered >= answerEveryMs) {
                holdingInput([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
                m_answered = now();
            }
            return;
        }
        show();
    }
    if (total <= 0) {
        m_dialog->setRange(0, 0);
        QCoreApplication::processEvents();
        return;
    }
    const int percent = int(std::clamp<qint64>(done * 100 / total, 0, 100));
    if (m_dialog->maximum() == 0) {
        m_dialog->setLabelText(m_label);
        m_dialog->setRange(0, 100);
    } else if (percent == m_percent) {
        // A percent of a gigabyte takes longer than the window may wait.
        if (now() - m_answered >= answerEveryMs) {
            QCoreApplication::processEvents();
            m_answered = now();
        }
        return;
    }
    m_percent = percent;
    // A modal progress dialog lets the windows paint as its value moves.
    m_dialog->setValue(percent);
    m_answered = now();
}

void WorkProgress::holdingInput(const std::function<void()> &letIn)
{
    if (!m_hold)
        m_hold = std::make_unique<InputHold>();
    QCoreApplication::instance()->installEventFilter(m_hold.get());
    letIn();
    QCoreApplication::instance()->removeEventFilter(m_hold.get());
}

TextFile::Progress WorkProgress::reporter()
{
    // The callback holds a bare this, so it must not run after this object is gone.
    return [this](qint64 done, qint64 total) { report(done, total); };
}

void WorkProgress::beforeSilentStep(const QString &label, qint64 expectedMs)
{
    if (!m_dialog) {
        if (elapsed() + expectedMs < delayMs)
            return;
        show();
    }
    m_dialog->setLabelText(label);
    m_dialog->setRange(0, 0);
    m_percent = -1;
    paintNow();
}

QString WorkProgress::textOf(const RichTextBox &box, int share, int sliceChars)
{
    const int end = box.document()->characterCount() - 1;
    QString text;
    text.reserve(box.textLength());
    for (int from = 0; from < end;) {
        const int to = end - from > sliceChars ? from + sliceChars : end;
        text += box.textOfDocumentRange(from, to);
        from = to;
        report(qint64(from) * share, qint64(end) * 100);
    }
    return text;
}

void WorkProgress::Aside::report(qint64 done, qint64 total)
{
    m_total = total;
    m_done = done;
    if (!m_told.exchange(true) && m_tell)
        m_tell();
}

void WorkProgress::runAside(const QString &label, Aside &aside, const std::function<void()> &work)
{
    std::atomic<bool> finished{false};
    std::exception_ptr thrown;
    QEventLoop loop;
    m_label = label;
    if (m_dialog) {
        m_dialog->setLabelText(label);
        m_percent = -1;
    }
    // Looks at the work whenever it reports, and on a tick besides: a quit
    // that comes while the loop is not running (the events processed as the
    // indicator shows) is lost.
    const auto look = [&] {
        aside.m_told = false;
        if (m_cancelled)
            aside.stop = true;
        if (finished || (!m_dialog && elapsed() >= delayMs))
            loop.quit();   // shown, the loop takes input for the Cancel button
        else if (m_dialog && !m_cancelled)
            report(aside.m_done, aside.m_total);
    };
    aside.m_tell = [&] { QMetaObject::invokeMethod(&loop, look, Qt::QueuedConnection); };
    QThread *thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, &loop, look);
    thread->start();
    tick.start();
    while (!finished) {
        if (!m_dialog && elapsed() >= delayMs)
            show();
        // Input that comes before the indicator waits in the queue, as it
        // does for work on this thread; the window manager's close too.
        if (m_dialog) {
            loop.exec(QEventLoop::AllEvents);
        } else {
            holdingInput([&loop] { loop.exec(QEventLoop::ExcludeUserInputEvents); });
        }
    }
    thread->wait();
    delete thread;
    // What the work posted and the loop has not taken would find it gone.
    QCoreApplication::removePostedEvents(&loop);
    aside.m_tell = {};
    if (thrown)
        std::rethrow_exception(thrown);
}

void WorkProgress::setClockForTesting(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}
