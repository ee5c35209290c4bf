/*
 * Gives GUI tests a scripted desktop, a running main window and access to the controls inside its
 * forms. MainWindow installs a FakeDesktop before it creates the form; the dialogs' questions then
 * take their answers from the queues a test filled beforehand, and are recorded for it to check.
 * The control accessors all go through named(), which looks a child up by type and objectName. For
 * a modal widget that blocks its caller, whenModalShown() is called first and acts from a timer.
 */
#include "support/TestSupport.h"

#include "dialogs/Form2.h"
#include "dialogs/Form3.h"
#include "dialogs/Form4.h"
#include "dialogs/Form5.h"
#include "dialogs/Form6.h"
#include "editor/Form1.h"
#include "editor/UnsavedJournal.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "platform/desktop/StatusPanels.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// Let one live at a time: the destructor installs nullptr, not the desktop that was there before.
FakeDesktop::FakeDesktop()
{
    Desktop::install(this);
}

FakeDesktop::~FakeDesktop()
{
    Desktop::install(nullptr);
}

std::optional<QString> FakeDesktop::fileDialog(QWidget *, FileMode mode, CommonDialog &dlg)
{
    // Recorded before an answer changes dlg, so the request shows the encoding that was offered.
    fileRequests.append({mode, dlg.Filter, dlg.FilterIndex, dlg.FileName, dlg.Encodings, dlg.EncodingIndex});
    if (fileAnswers.isEmpty())
        return std::nullopt;
    const std::optional<QString> answer = fileAnswers.takeFirst();
    // A cancel uses up no encoding: with the file answers nullopt and "a" and the one encoding
    // answer 2, the first dialog leaves the 2 queued and the second takes it.
    if (answer && !encodingAnswers.isEmpty())
        dlg.EncodingIndex = encodingAnswers.takeFirst();
    return answer;
}

QString FakeDesktop::inputBox(QWidget *, const QString &prompt, const QString &title)
{
    inputRequests.append({prompt, title});
    // With nothing queued the empty string answers, which counts as a cancel.
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

void FakeDesktop::msgBox(QWidget *, const QString &text)
{
    messages.append(text);
}

bool FakeDesktop::question(QWidget *, const QString &text)
{
    questions.append(text);
    // Unqueued, a question is answered as Escape answers it.
    return questionAnswers.isEmpty() || questionAnswers.takeFirst();
}

MainWindow::~MainWindow()
{
    stop();
}

// Call stop() before starting again: otherwise the old FakeDesktop would be destroyed after the
// new one was installed, and its destructor would leave nullptr installed. After a false return
// the members stay set until stop() or the destructor clears them.
bool MainWindow::start()
{
    m_desk = std::make_unique<FakeDesktop>();
    m_form = std::make_unique<Form1>();
    if (!m_form->Load())
        return false;
    m_form->show();
    // Exposure and focus arrive through the event loop, so both are waited for; a test that sent
    // keys earlier could lose them.
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        return false;
    QApplication::setActiveWindow(m_form.get());
    m_form->RichTextBox1->setFocus();
    return QTest::qWaitFor([this]() { return m_form->RichTextBox1->hasFocus(); });
}

void MainWindow::stop()
{
    // An orderly end keeps the journal as a crash would; a test's window
    // leaves none behind.
    if (m_form && m_form->journal())
        m_form->journal()->discard();
    // The form goes first, so that the desktop is still installed while it is torn down. Both
    // resets accept null, which lets stop() run twice.
    m_form.reset();
    m_desk.reset();
}

namespace TestSupport {

namespace {
// The search goes through all descendants, and a child with the right name but another type does
// not count as found. qFatal ends the process, so callers need no null check.
template <typename T>
T *named(const QWidget *form, const QString &name)
{
    T *found = form->findChild<T *>(name);
    if (!found)
        qFatal("%s has no %s", qPrintable(form->objectName()), qPrintable(name));
    return found;
}

template <typename T>
T *named(const QWidget *form, const char *name)
{
    return named<T>(form, QString::fromLatin1(name));
}

// An element of a control array.
template <typename T>
T *named(const QWidget *form, const char *name, int index)
{
    // "Command2" with index 3 looks for "Command2_3".
    return named<T>(form, QString::fromLatin1(name) + u'_' + QString::number(index));
}
} // namespace

// Each call searches anew and returns a pointer the form owns, not to be used after the form is
// gone.
KeyedToolBar *Toolbar1(const Form1 *form) { return named<KeyedToolBar>(form, "Toolbar1"); }
KeyedToolBar *Toolbar2(const Form1 *form) { return named<KeyedToolBar>(form, "Toolbar2"); }
QComboBox *Combo1(const Form1 *form) { return named<QComboBox>(form, "Combo1"); }
QComboBox *Combo2(const Form1 *form) { return named<QComboBox>(form, "Combo2"); }
StatusPanels *StatusBar1(const Form1 *form) { return named<StatusPanels>(form, "StatusBar1"); }

QLineEdit *Text1(const Form2 *form, int index) { return named<QLineEdit>(form, "Text1", index); }
QPushButton *Command1(const Form2 *form) { return named<QPushButton>(form, "Command1"); }
QComboBox *Combo1(const Form2 *form, int index) { return named<QComboBox>(form, "Combo1", index); }
QPushButton *Command2(const Form2 *form, int index) { return named<QPushButton>(form, "Command2", index); }

QRadioButton *Option1(const Form3 *form, int index) { return named<QRadioButton>(form, "Option1", index); }
QComboBox *Combo1(const Form3 *form) { return named<QComboBox>(form, "Combo1"); }
QLineEdit *Text1(const Form3 *form) { return named<QLineEdit>(form, "Text1"); }
QPushButton *Command1(const Form3 *form, int index) { return named<QPushButton>(form, "Command1", index); }

// The template type must match the real control: this form's Text1 elements are MultiLineField,
// where the other forms have QLineEdit.
MultiLineField *Text1(const Form4 *form, int index) { return named<MultiLineField>(form, "Text1", index); }
QCheckBox *Check1(const Form4 *form) { return named<QCheckBox>(form, "Check1"); }
QComboBox *Combo1(const Form4 *form, int index) { return named<QComboBox>(form, "Combo1", index); }
QCheckBox *Check2(const Form4 *form) { return named<QCheckBox>(form, "Check2"); }
QPushButton *Command1(const Form4 *form, int index) { return named<QPushButton>(form, "Command1", index); }

QLineEdit *Text1(const Form5 *form, int index) { return named<QLineEdit>(form, "Text1", index); }
QPushButton *Command1(const Form5 *form, int index) { return named<QPushButton>(form, "Command1", index); }
QCheckBox *Check1(const Form5 *form, int index) { return named<QCheckBox>(form, "Check1", index); }
QComboBox *Combo1(const Form5 *form) { return named<QComboBox>(form, "Combo1"); }
QPushButton *Command2(const Form5 *form, int index) { return named<QPushButton>(form, "Command2", index); }

QComboBox *Combo1(const Form6 *form, int index) { return named<QComboBox>(form, "Combo1", index); }
QLineEdit *Text1(const Form6 *form) { return named<QLineEdit>(form, "Text1"); }
QPushButton *Command1(const Form6 *form) { return named<QPushButton>(form, "Command1"); }
QLineEdit *Text2(const Form6 *form) { return named<QLineEdit>(form, "Text2"); }
QPushButton *Command2(const Form6 *form, int index) { return named<QPushButton>(form, "Command2", index); }

QString dataPath(const QString &name)
{
    // QStringLiteral needs VELLORAN_TEST_DATA to be defined as a string literal.
    return QStringLiteral(VELLORAN_TEST_DATA) + QLatin1Char('/') + name;
}

// Call it before the code that opens the modal widget: that call does not return until the widget
// closes, but its nested event loop still fires this timer.
void whenModalShown(std::function<void(QWidget *modal)> action, int timeoutMs)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before the action runs, since the action may spin the event loop and another
            // tick would use the deleted clock. The timer itself is deleted later because this
            // code runs inside its own signal.
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            // On a timeout the action never runs; the test sees just this warning.
            timer->stop();
            timer->deleteLater();
            delete clock;
            qWarning("whenModalShown: no modal widget appeared");
        }
    });
    timer->start();
}

} // namespace TestSupport
