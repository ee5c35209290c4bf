#include "platform/desktop/StatusPanels.h"

#include <QDateTime>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>

// Each change of a lock lamp, for whoever watches the program from outside
// (QT_LOGGING_RULES="velloran.locks.info=true").
Q_LOGGING_CATEGORY(lcLocks, "velloran.locks", QtWarningMsg)

namespace {
struct PanelRow {
    const char *key;
    const char *initial;   // UTF-8
};
const PanelRow panelRows[] = {
    {"sbrtime", "8:27"},
    {"sbrdate", "99/08/16"},
    {"sbrcaps", "CAPS"},
    {"sbrkana", "\xEF\xBD\xB6\xEF\xBE\x85"},   // ｶﾅ
};
} // namespace

StatusPanels::StatusPanels(QWidget *parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    // Four sunken panels in a bar only 17 pixels high: no room for margins.
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QStatusBar::item { border: none; margin: 0px; }"));
    for (const PanelRow &row : panelRows) {
        auto *label = new QLabel(QString::fromUtf8(row.initial), this);
        label->setObjectName(QString::fromLatin1(row.key));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMinimumWidth(72);
        label->setFixedHeight(16);
        // Left to right from the left edge of the bar.
        addWidget(label);
        m_panels.append(label);
    }
    // The encoding stands apart, at the right end.
    auto *code = new QLabel(QStringLiteral("Shift_JIS"), this);
    code->setObjectName(QStringLiteral("sbrcode"));
    code->setAlignment(Qt::AlignCenter);
    code->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    code->setMinimumWidth(96);
    code->setFixedHeight(16);
    addPermanentWidget(code);
    m_panels.append(code);
    // The panels keep themselves current; the clock and lock states are
    // read twice a second.
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &StatusPanels::refresh);
    m_timer->start();
    refresh();
}

QLabel *StatusPanels::panel(const QString &key) const
{
    for (QLabel *l : m_panels)
        if (l->objectName() == key)
            return l;
    return nullptr;
}

void StatusPanels::showEncoding(const QString &name)
{
    m_panels[4]->setText(name);
}

void StatusPanels::refresh()
{
    const QDateTime now = QDateTime::currentDateTime();
    auto show = [](QLabel *l, const QString &text) {
        if (l->text() != text)
            l->setText(text);
    };
    show(m_panels[0], now.toString(QStringLiteral("H:mm")));
    show(m_panels[1], now.toString(QStringLiteral("yy/MM/dd")));
    const Keyboard::Indicators k = Keyboard::readIndicators();
    // An indicator that is off is drawn greyed, as a lock key lamp that is
    // out; a state that cannot be known is drawn as off too, as a lit lamp
    // would claim a lock that may not be there.
    auto lamp = [](QLabel *l, std::optional<bool> on) {
        const bool lit = on.value_or(false);
        l->setEnabled(lit);
        const QByteArray shown = QByteArray(l->isEnabled() ? "on" : "off") + (on ? "" : " (unknown)");
        if (l->property("lamp").toByteArray() != shown) {
            l->setProperty("lamp", shown);
            qCInfo(lcLocks, "%s %s", qPrintable(l->objectName()), shown.constData());
        }
    };
    lamp(m_panels[2], k.caps);
    lamp(m_panels[3], k.kana);
}
