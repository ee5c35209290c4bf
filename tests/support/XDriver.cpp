/*
 * Sends keys, window searches and focus changes through short-lived xdotool processes, and starts
 * the program under test with its own environment. The helpers go through xdotool(), which returns
 * the trimmed output; a failed or timed-out look-up gives an empty text, and waitForWindow()
 * repeats it until an id appears. Fixed pauses after key() and focus() give the program time to
 * react.
 */
#include "support/XDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace XDriver {

QString xdotool(const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QElapsedTimer clock;
    clock.start();
    // Polls instead of calling waitForFinished(), which would block the event loop. If xdotool
    // cannot be started, the state is NotRunning and the result is empty.
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void key(const QString &keys)
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    QTest::qWait(150);
}

QString visibleWindow(const QString &caption)
{
    // xdotool reads the name as a regular expression: unescaped, the dot in "1.00" would match any
    // character.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

QString waitForWindow(const QString &caption, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString id = visibleWindow(caption);
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

void focus(const QString &window)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QTest::qWait(300);
}

App::App()
{
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

App::~App()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString App::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Inserted last, so a variable set through environment() replaces one of the same name above.
    env.insert(m_env);
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral(VELLORAN_BINARY), {});
    if (!m_process.waitForStarted())
        return QString();
    return waitForWindow(QStringLiteral("Velloran Ver 1.00"));
}

} // namespace XDriver
