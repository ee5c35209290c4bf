#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

class QWidget;

// The file dialog of a form, driven the way the commands expect: set Filter
// ("label|pattern|label|pattern..."), FilterIndex (counted from 1), then
// ShowOpen/ShowSave. FileName is kept between showings, so the next showing
// offers the name chosen last. With Encodings set, the dialog also offers
// the choice "文字コード" among them, starting at EncodingIndex (counted from
// 0), and a choice of file leaves the one chosen there.
class CommonDialog
{
public:
    QString Filter;
    int FilterIndex = 0;
    QString FileName;
    QStringList Encodings;
    int EncodingIndex = 0;

    // True when the user chose a file (FileName then holds its full path),
    // false when the dialog was cancelled; FileName is then untouched.
    bool ShowOpen(QWidget *parent);
    bool ShowSave(QWidget *parent);
};

// The one seam for every modal interaction with the user that is not one of
// our own forms: the file dialog, the input box and the message box. Tests
// install their own Desktop to answer them.
class Desktop
{
public:
    enum class FileMode { Open, Save };

    virtual ~Desktop() = default;

    // Shows a file dialog set up from dlg (Filter, FilterIndex, FileName,
    // Encodings, EncodingIndex); returns the chosen full path, with the
    // encoding chosen in dlg.EncodingIndex, or nothing when cancelled.
    virtual std::optional<QString> fileDialog(QWidget *parent, FileMode mode, CommonDialog &dlg) = 0;
    // Modal input box whose field starts empty; cancel gives an empty answer.
    virtual QString inputBox(QWidget *parent, const QString &prompt, const QString &title) = 0;
    // Modal message box with an OK button only and no icon.
    virtual void msgBox(QWidget *parent, const QString &text) = 0;
    // Modal question box with Yes and No buttons and no icon; true for Yes.
    // Yes is the default, and Escape or closing the box answers it too: the
    // one question asked (whether to take back unsaved work) loses nothing on Yes.
    virtual bool question(QWidget *parent, const QString &text) = 0;

    static Desktop &current();
    // Installs d as the current desktop (not owned); nullptr restores Qt's.
    static void install(Desktop *d);

    // The input box and the message box of the current desktop.
    static QString InputBox(QWidget *parent, const QString &prompt, const QString &title);
    static void MsgBox(QWidget *parent, const QString &text);
    static bool Question(QWidget *parent, const QString &text);

    // `text` made fit for a window title: one line, every line break or other
    // control character shown as a space, at most maxChars characters followed by
    // an ellipsis when there was more. Reads only the part it keeps, so a title
    // taken from a whole document costs nothing; X drops the program's connection
    // over a title of megabytes.
    static QString shortTitle(QStringView text, qsizetype maxChars = 200);
};

// The real one, on Qt's own dialogs.
class QtDesktop : public Desktop
{
public:
    std::optional<QString> fileDialog(QWidget *parent, FileMode mode, CommonDialog &dlg) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &title) override;
    void msgBox(QWidget *parent, const QString &text) override;
    bool question(QWidget *parent, const QString &text) override;
};
