#pragma once
#include <QDialog>
#include <QString>
#include <QTextEdit>
#include <QStringList>
#include <array>
#include <optional>

#include "dialogs/Compose.h"

class CommonDialog;
class QComboBox;
class QLineEdit;
class QPushButton;

// The frame all five tag dialogs share: a fixed-size window with a title and
// no window buttons, created at its first showing and only hidden afterwards,
// centred once, its fields reset at every showing, left only through OK or
// Cancel, with one handler for the OK/Cancel pair. Esc does nothing; Enter
// presses the push button that has the focus and does nothing elsewhere.
class TagDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows the dialog modally and returns when OK or Cancel has hidden it:
    // the texts OK composed, or nothing after Cancel. The first showing
    // centres it on the screen; later ones leave it where it was, also where
    // the user dragged it.
    std::optional<TagTexts> showModal();

    // The pair's handler: 0 composes the texts and hides, 1 only hides.
    // Any other index does nothing.
    void OkCancel_Click(int index);

    // The OK and Cancel buttons, whatever the form's array calls them.
    QPushButton *okButton() const { return m_okCancel[0]; }
    QPushButton *cancelButton() const { return m_okCancel[1]; }

    // The texts the fields give as they stand (OK).
    virtual TagTexts compose() = 0;

protected:
    // caption is set once; the client area is given in twips.
    TagDialog(QWidget *parent, const QString &caption, int clientWidth, int clientHeight);

    // Creates OK (element 0) and Cancel (element 1) at the given twips
    // rectangles, neither of them a default button.
    std::array<QPushButton *, 2> makeOkCancel(const QRect &ok, const QRect &cancel);

    // Names the form's controls as the form calls them: the plain name for a
    // single control, the array's name, "_" and the index for each element of
    // a control array ("Text1_0").
    static void name(QWidget *control, const char *name);
    template <typename T, std::size_t N>
    static void name(const std::array<T *, N> &controls, const char *name)
    {
        for (std::size_t i = 0; i < N; ++i)
            nameElement(controls[i], name, int(i));
    }

    // Puts w at a rectangle given in twips, relative to its parent.
    static void place(QWidget *w, int left, int top, int width, int height);
    // A one-line text field with no length limit of its own.
    static QLineEdit *makeField(QWidget *parent);
    // An editable list that neither completes nor adds what is typed, and
    // takes a text of any length.
    static QComboBox *makeList(QWidget *parent, const QStringList &entries);
    // Puts the list at its first entry, also when a typed text is showing.
    static void toFirstEntry(QComboBox *list);

    // The image-file browse on the dialog's own file dialog: the chosen full
    // path, or nothing when the user cancelled.
    std::optional<QString> browseImage(CommonDialog &fileDialog);

    // Empties the fields that start blank at every showing.
    virtual void reset() = 0;

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static void nameElement(QWidget *control, const char *name, int index);

    bool m_placed = false;
    std::array<QPushButton *, 2> m_okCancel{};
    std::optional<TagTexts> m_composed;
};

// A right-aligned text field that takes line breaks, written as CR LF in
// its text like everywhere else in the program.
class MultiLineField : public QTextEdit
{
    Q_OBJECT
public:
    explicit MultiLineField(QWidget *parent = nullptr);
    QString Text() const;
    void setText(const QString &text);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};
