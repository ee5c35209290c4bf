#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Drives the real program under X for the end-to-end tests: xdotool for real
// keys, clicks and window look-ups, run while this process keeps its event
// loop turning (it may own the X clipboard the program reads).
namespace XDriver {

QString xdotool(const QStringList &args, int timeoutMs = 10000);
// Presses keys ("ctrl+c") on the focused window, modifiers cleared.
void key(const QString &keys);
// The first visible window captioned exactly `caption`, or an empty id.
QString visibleWindow(const QString &caption);
QString waitForWindow(const QString &caption, int timeoutMs = 15000);
// Raises and focuses the window.
void focus(const QString &window);

// The program, started with a runtime directory of its own so no other
// copy's lock gets in its way; killed when the test is done with it, and
// nothing else is.
class App
{
public:
    App();
    ~App();
    // Starts it and waits for its main window; the window id, or empty.
    QString start();
    QProcess &process() { return m_process; }
    // Variables added to the program's environment at the next start.
    QProcessEnvironment &environment() { return m_env; }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    QProcessEnvironment m_env;
};

} // namespace XDriver
