#include "platform/desktop/KeyedToolBar.h"

#include <QAction>
#include <QToolButton>
#include <QWidget>

KeyedToolBar::KeyedToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A check button's command goes with its change of state, whatever made
    // it change (a click, a key, a screen reader's toggle, which changes the
    // state without a trigger); a plain button's goes with its trigger.
    connect(this, &QToolBar::actionTriggered, this, [this](QAction *a) {
        const QString key = a->data().toString();
        if (!key.isEmpty() && !a->isCheckable())
            emit ButtonClick(key);
    });
}

QIcon KeyedToolBar::picture(int number)
{
    return QIcon(QStringLiteral(":/pictures/%1.svg").arg(number, 2, 10, QLatin1Char('0')));
}

QAction *KeyedToolBar::addButton(const QString &key, const QString &tooltip, Kind kind, int picture)
{
    auto *a = addAction(KeyedToolBar::picture(picture), tooltip);
    a->setData(key);
    a->setToolTip(tooltip);
    a->setCheckable(kind == Kind::Check);
    if (kind == Kind::Check) {
        connect(a, &QAction::toggled, this, [this, key]() {
            if (!m_settingValue)
                emit ButtonClick(key);
        });
    }
    if (auto *button = widgetForAction(a)) {
        // Screen readers and GUI test tools find a button by its tooltip.
        button->setAccessibleName(tooltip);
        button->setObjectName(key);
    }
    m_buttons.insert(key, a);
    return a;
}

void KeyedToolBar::addSeparatorSlot()
{
    addSeparator();
}

QWidget *KeyedToolBar::addPlaceholder(int width)
{
    auto *slot = new QWidget(this);
    slot->setFixedWidth(width);
    addWidget(slot);
    return slot;
}

bool KeyedToolBar::value(const QString &key) const
{
    const QAction *a = m_buttons.value(key);
    return a && a->isChecked();
}

void KeyedToolBar::setValue(const QString &key, bool pressed)
{
    // The state shown follows the text; that is no click.
    if (QAction *a = m_buttons.value(key)) {
        m_settingValue = true;
        a->setChecked(pressed);
        m_settingValue = false;
    }
}

void KeyedToolBar::click(const QString &key)
{
    if (QAction *a = m_buttons.value(key))
        a->trigger();
}
