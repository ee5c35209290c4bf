#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop/Desktop.h"

class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;
class KeyedToolBar;
class MultiLineField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class StatusPanels;

// Answers the modal interactions of the seam from queues that a test fills,
// and records what was asked. Installed while it lives.
class FakeDesktop : public Desktop
{
public:
    FakeDesktop();
    ~FakeDesktop() override;

    struct FileRequest {
        FileMode mode;
        QString filter;
        int filterIndex;
        QString fileName;   // the name the dialog offered
        QStringList encodings;
        int encodingIndex;   // the encoding it offered
    };
    struct InputRequest {
        QString prompt;
        QString title;
    };

    // Each queued entry answers one showing; nullopt answers a cancel.
    QList<std::optional<QString>> fileAnswers;
    // The encoding each chosen file is answered with; none queued keeps the one offered.
    QList<int> encodingAnswers;
    QStringList inputAnswers;   // "" answers a cancel
    QList<FileRequest> fileRequests;
    QList<InputRequest> inputRequests;
    QStringList messages;
    QList<bool> questionAnswers;   // true answers Yes
    QStringList questions;

    std::optional<QString> fileDialog(QWidget *parent, FileMode mode, CommonDialog &dlg) override;
    QString inputBox(QWidget *parent, const QString &prompt, const QString &title) override;
    void msgBox(QWidget *parent, const QString &text) override;
    bool question(QWidget *parent, const QString &text) override;
};

// The main window as a user meets it: loaded, shown, active, the editing
// control focused, with a FakeDesktop answering its modal interactions.
class MainWindow
{
public:
    ~MainWindow();
    // False when the window could not be loaded or shown.
    bool start();
    void stop();
    Form1 *form() const { return m_form.get(); }
    FakeDesktop *desk() const { return m_desk.get(); }

private:
    std::unique_ptr<FakeDesktop> m_desk;
    std::unique_ptr<Form1> m_form;
};

namespace TestSupport {
// The main window's private controls, found by their objectName as a GUI
// test tool finds them. A missing one ends the test run.
KeyedToolBar *Toolbar1(const Form1 *form);
KeyedToolBar *Toolbar2(const Form1 *form);
QComboBox *Combo1(const Form1 *form);
QComboBox *Combo2(const Form1 *form);
StatusPanels *StatusBar1(const Form1 *form);

// The dialogs' private controls, likewise: `index` picks the element of a
// control array (objectName "Text1_0"), a single control has none.
QLineEdit *Text1(const Form2 *form, int index);
QPushButton *Command1(const Form2 *form);
QComboBox *Combo1(const Form2 *form, int index);
QPushButton *Command2(const Form2 *form, int index);

QRadioButton *Option1(const Form3 *form, int index);
QComboBox *Combo1(const Form3 *form);
QLineEdit *Text1(const Form3 *form);
QPushButton *Command1(const Form3 *form, int index);

MultiLineField *Text1(const Form4 *form, int index);
QCheckBox *Check1(const Form4 *form);
QComboBox *Combo1(const Form4 *form, int index);
QCheckBox *Check2(const Form4 *form);
QPushButton *Command1(const Form4 *form, int index);

QLineEdit *Text1(const Form5 *form, int index);
QPushButton *Command1(const Form5 *form, int index);
QCheckBox *Check1(const Form5 *form, int index);
QComboBox *Combo1(const Form5 *form);
QPushButton *Command2(const Form5 *form, int index);

QComboBox *Combo1(const Form6 *form, int index);
QLineEdit *Text1(const Form6 *form);
QPushButton *Command1(const Form6 *form);
QLineEdit *Text2(const Form6 *form);
QPushButton *Command2(const Form6 *form, int index);

// Path of a file in tests/data.
QString dataPath(const QString &name);
// Runs `action` on the next turn of the event loop, once the modal widget
// that the code under test is about to show is up (polls for it).
void whenModalShown(std::function<void(QWidget *modal)> action, int timeoutMs = 5000);
}
