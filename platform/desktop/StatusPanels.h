#pragma once
#include <QStatusBar>
#include <QStringList>

#include <optional>

class QLabel;
class QTimer;

// The status bar with its four panels (time, date, Caps Lock, Kana lock)
// that keep themselves current, and at its right end a fifth that names the
// document's encoding, which the window sets: the window only places the bar.
class StatusPanels : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusPanels(QWidget *parent = nullptr);

    QLabel *panel(const QString &key) const;   // "sbrtime", "sbrdate", "sbrcaps", "sbrkana", "sbrcode"
    void refresh();
    void showEncoding(const QString &name);

private:
    QList<QLabel *> m_panels;
    QTimer *m_timer = nullptr;
};

// Keyboard lock indicators, read from the window system where it can tell.
namespace Keyboard {
// Each lock as far as it is known: empty where the platform cannot tell.
struct Indicators {
    std::optional<bool> caps;
    std::optional<bool> kana;
};
Indicators readIndicators();
} // namespace Keyboard
