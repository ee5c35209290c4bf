/*
 * Times work from construction and puts up a busy dialog once it reaches half a second. report()
 * and beforeSilentStep() both go through show() when the dialog is first due; later calls update
 * it until the destructor removes it. These calls process pending events, so other handlers can
 * run inside them.
 */
#include "editor/WorkProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>

namespace {

// From this long on, work shows that it is working.
constexpr qint64 delayMs = 500;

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
class BusyDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

WorkProgress::WorkProgress(QWidget *window, const QString &label)
    : m_window(window), m_label(label), m_start(now())
{
}

WorkProgress::~WorkProgress()
{
    // show() sets the override cursor together with the dialog, so without a dialog there is none
    // to restore.
    if (m_dialog) {
        m_dialog.reset();
        QApplication::restoreOverrideCursor();
    }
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
    dialog->setCancelButton(nullptr);
    // The value can reach 100 before the work ends; auto reset and auto close would hide the
    // dialog then.
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    m_dialog = std::move(dialog);
    m_percent = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
}

void WorkProgress::report(qint64 done, qint64 total)
{
    if (!m_dialog) {
        if (elapsed() < delayMs)
            return;
        show();
    }
    if (total <= 0) {
        m_dialog->setRange(0, 0);
        QCoreApplication::processEvents();
        return;
    }
    const int percent = int(std::clamp<qint64>(done * 100 / total, 0, 100));
    // A maximum of 0 marks the busy bar: label and range come back even when the percentage equals
    // the last one.
    if (m_dialog->maximum() == 0) {
        m_dialog->setLabelText(m_label);
        m_dialog->setRange(0, 100);
    } else if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    // A modal progress dialog lets the windows paint as its value moves.
    m_dialog->setValue(percent);
}

TextFile::Progress WorkProgress::reporter()
{
    // The callback holds a bare this, so it must not run after this object is gone.
    return [this](qint64 done, qint64 total) { report(done, total); };
}

void WorkProgress::beforeSilentStep(const QString &label, qint64 expectedMs)
{
    if (!m_dialog) {
        // With 300 ms gone, a 250 ms step gives 550 and shows the dialog beforehand.
        if (elapsed() + expectedMs < delayMs)
            return;
        show();
    }
    m_dialog->setLabelText(label);
    m_dialog->setRange(0, 0);
    m_percent = -1;
    QCoreApplication::processEvents();
}

void WorkProgress::setClockForTesting(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}
