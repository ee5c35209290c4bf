#pragma once
#include <QHash>
#include <QToolBar>

class QAction;

// A toolbar whose buttons are known by their keys: plain and check buttons
// with a picture and a tooltip, separators, and placeholders of a given width
// that hold another widget. A click passes the button's key; a check button
// passes it at every change of state that is not set through setValue.
class KeyedToolBar : public QToolBar
{
    Q_OBJECT
public:
    enum class Kind { Button, Check, Separator, Placeholder };

    explicit KeyedToolBar(QWidget *parent = nullptr);

    // picture: 1-based number of the button picture (":/pictures/NN.svg").
    QAction *addButton(const QString &key, const QString &tooltip, Kind kind, int picture);
    void addSeparatorSlot();
    // An empty slot `width` pixels wide; returns the slot so a widget can be
    // placed on it.
    QWidget *addPlaceholder(int width);

    QAction *button(const QString &key) const { return m_buttons.value(key); }
    // Check buttons: pressed (Value 1) or released (Value 0).
    bool value(const QString &key) const;
    void setValue(const QString &key, bool pressed);

    // Clicks the button as the user would (tests and keyboard use).
    void click(const QString &key);

    static QIcon picture(int number);

signals:
    void ButtonClick(const QString &key);

private:
    QHash<QString, QAction *> m_buttons;
    bool m_settingValue = false;
};
