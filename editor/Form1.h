#pragma once
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "platform/desktop/Desktop.h"
#include "platform/files/Encoding.h"

#include <optional>

class QAction;
class QComboBox;
class QWidget;
class RichTextBox;
class KeyedToolBar;
class StatusPanels;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;
class SingleInstance;
class UnsavedJournal;

// The main window: menus, the two toolbars, the editing control and the
// status bar, and every command of the editor. Handlers only route; the
// commands work through the pending insertion and the platform layer.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    // Load handling: centres the window, refuses a second copy (returns
    // false, nothing shown), sets the caption, fills the lists, runs New.
    // A second copy hands `file` (may be empty) to the running one first.
    bool Load(const QString &file = QString());

    // The editing control and the file dialog's settings, by the names the
    // commands use. The other controls are private; each carries its name as
    // its objectName ("Toolbar1", "Combo1", "StatusBar1"), which is how
    // tests and GUI test tools find them.
    RichTextBox *RichTextBox1 = nullptr;
    CommonDialog CommonDialog1;

    // The client area below the menu bar, where the toolbars, the editing
    // control and the status bar stand.
    QWidget *client() const { return m_client; }
    // The menu entry with the given control name ("Load", "Bold", "html(3)").
    QAction *menuAction(const QString &name) const;

    // Commands.
    void Html_New();
    void End();
    void Return_SetUp();
    // Wraps the selection in the element named Tagu_Name.
    void Html_SetUp(QLatin1StringView Tagu_Name);
    void Html_Br();
    void Html_P();
    void Html_Coment();
    void Html_DocType(int index);
    void Html_Body();
    void Html_Midashi();
    void Html_Hr();
    void Html_Img();
    void Html_A();
    void Html_Load();
    void Html_Save();
    // Opens the file at `path` as the open command does once a name is
    // chosen: in `chosen`, or in the encoding its bytes show.
    void loadFile(const QString &path, std::optional<Charset> chosen = {});
    // True while the document is as it was when last opened, saved or made
    // new: replacing it then loses nothing.
    bool isUnchanged() const;
    // False while a dialog is up or long work runs: no command then.
    bool takesCommands() const;
    // The lock and the socket later copies hand their files to.
    SingleInstance *instance() const { return m_instance.get(); }
    // The unsaved edits kept on disk; null before Load.
    UnsavedJournal *journal() const { return m_journal; }
    // At start, once the window is up: offers back the document an abnormal
    // end left unsaved; files handed over meanwhile wait for the answer.
    // True when it was taken back.
    bool offerUnsavedWork();
    void Html_Cut();
    void Html_Copy();
    void Html_Paste();
    void Html_Fi();
    void Okikae_Click();
    // The formatting toolbar's buttons: how the selection looks on screen.
    void alignLeft();
    void alignCenter();
    void alignRight();
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();

    // Event handling.
    void Toolbar1_ButtonClick(const QString &key);
    void Toolbar2_ButtonClick(const QString &key);
    void Combo1_Click();
    void Combo2_Click();
    void RichTextBox1_SelChange();

    // The dialogs, created at their first showing (null before).
    Form2 *form2() const { return m_form2; }
    Form3 *form3() const { return m_form3; }
    Form4 *form4() const { return m_form4; }
    Form5 *form5() const { return m_form5; }
    Form6 *form6() const { return m_form6; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyedToolBar *Toolbar1 = nullptr;
    KeyedToolBar *Toolbar2 = nullptr;
    QComboBox *Combo1 = nullptr;   // font names
    QComboBox *Combo2 = nullptr;   // font sizes
    StatusPanels *StatusBar1 = nullptr;
    // The encoding the document was read in and is saved in (New's is code
    // page 932), shown in the status bar.
    Encoding m_encoding;
    void setEncoding(Encoding encoding);

    // Set by the load: centred again by the outer size once the window
    // manager has given the window its frame.
    bool m_centreByFrame = false;
    void buildMenus();
    void buildToolbars();
    void layoutClient();
    void takeRequest(const QString &file, const QString &activationToken);
    void wrapSelection(const QString &open, const QString &close);
    void insertAtCaret(const QString &markup);

    QWidget *m_client = nullptr;
    std::unique_ptr<SingleInstance> m_instance;
    UnsavedJournal *m_journal = nullptr;   // a child of the window
    bool m_offering = false;
    QList<std::pair<QString, QString>> m_waitingRequests;   // file, activation token
    Form2 *m_form2 = nullptr;
    Form3 *m_form3 = nullptr;
    Form4 *m_form4 = nullptr;
    Form5 *m_form5 = nullptr;
    Form6 *m_form6 = nullptr;
};
