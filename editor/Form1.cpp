#include "editor/Form1.h"

#include "editor/CommandTable.h"
#include "editor/FileMessages.h"
#include "editor/UnsavedJournal.h"
#include "editor/WorkProgress.h"
#include "platform/desktop/Activation.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/desktop/Resources.h"
#include "platform/text/RichTextBox.h"
#include "platform/desktop/Screen.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/StatusPanels.h"
#include "platform/files/FileName.h"
#include "platform/text/WidgetFixes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <cstdio>

namespace {

constexpr int ClientWidth = 731;
constexpr int ClientHeight = 495;
constexpr int ToolbarHeight = 28;
constexpr int StatusBarHeight = 17;
// The two toolbars and the status bar together.
constexpr int EditorHeightMargin = 2 * ToolbarHeight + StatusBarHeight;

const char *const mincho = "ＭＳ 明朝";

// A face with Japanese glyphs for the editing control, so Japanese and ASCII
// are drawn in one face.
QFont editorFont()
{
    const QStringList families = QFontDatabase::families();
    for (const char *name : {"IPAGothic", "Noto Sans Mono CJK JP", "IPAexGothic", "TakaoGothic", "VL Gothic",
                             "Noto Sans CJK JP"}) {
        const QString family = QString::fromLatin1(name);
        if (families.contains(family)) {
            QFont f(family);
            f.setPointSize(12);
            return f;
        }
    }
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(12);
    return f;
}

} // namespace

Form1::Form1(QWidget *parent)
    : QMainWindow(parent)
{
    Resources::init();
    setObjectName(QStringLiteral("Form1"));
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);

    Toolbar1 = new KeyedToolBar(m_client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar2 = new KeyedToolBar(m_client);
    Toolbar2->setObjectName(QStringLiteral("Toolbar2"));
    RichTextBox1 = new RichTextBox(m_client);
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setFont(editorFont());
    StatusBar1 = new StatusPanels(m_client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    buildMenus();
    buildToolbars();

    m_client->installEventFilter(this);

    // Client area of 731 x 495 pixels below the menu bar.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    layoutClient();
}

Form1::~Form1() = default;

void Form1::buildMenus()
{
    using CommandTable::menus;
    QMenu *parents[3] = {nullptr, nullptr, nullptr};
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const CommandTable::MenuRow &row = menus[i];
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf8(row.caption);
        const bool hasChildren = i + 1 < menus.size() && menus[i + 1].depth > row.depth;
        if (row.depth == 0 || hasChildren) {
            QMenu *menu = row.depth == 0 ? menuBar()->addMenu(caption) : parents[row.depth - 1]->addMenu(caption);
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name);
            parents[row.depth] = menu;
            continue;
        }
        QMenu *parentMenu = parents[row.depth - 1];
        QAction *a = caption == QLatin1String("-") ? parentMenu->addSeparator() : parentMenu->addAction(caption);
        a->setObjectName(name);
        if (*row.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        const CommandTable::Action action = row.action;
        connect(a, &QAction::triggered, this, [this, action]() { CommandTable::perform(*this, action); });
    }
}

void Form1::buildToolbars()
{
    QWidget *holders[2] = {nullptr, nullptr};
    int slotCount = 0;
    auto fill = [&](KeyedToolBar *bar, std::span<const CommandTable::ButtonRow> rows) {
        for (const CommandTable::ButtonRow &r : rows) {
            switch (r.kind) {
            case KeyedToolBar::Kind::Separator:
                bar->addSeparatorSlot();
                break;
            case KeyedToolBar::Kind::Placeholder:
                holders[slotCount++] = bar->addPlaceholder(r.width);
                break;
            default:
                bar->addButton(QString::fromLatin1(r.key), QString::fromUtf8(r.tooltip), r.kind, r.picture);
                break;
            }
        }
    };
    fill(Toolbar1, CommandTable::toolbar1);
    fill(Toolbar2, CommandTable::toolbar2);

    // The font-name and font-size boxes stand on the two placeholders.
    Combo1 = new QComboBox(holders[0]);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setGeometry(0, 3, 145, 22);
    Combo1->setEditText(QStringLiteral("Combo1"));
    Combo2 = new QComboBox(holders[1]);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setEditable(true);
    Combo2->setInsertPolicy(QComboBox::NoInsert);
    Combo2->setGeometry(0, 3, 49, 22);
    Combo2->setEditText(QStringLiteral("Combo2"));
    for (QComboBox *c : {Combo1, Combo2}) {
        // What is typed stays as typed: no completion that selects text the
        // user never selected.
        c->setCompleter(nullptr);
        c->lineEdit()->installEventFilter(this);
    }

    connect(Toolbar1, &KeyedToolBar::ButtonClick, this, &Form1::Toolbar1_ButtonClick);
    connect(Toolbar2, &KeyedToolBar::ButtonClick, this, &Form1::Toolbar2_ButtonClick);
    connect(Combo1, &QComboBox::activated, this, [this]() {
        if (takesCommands())
            Combo1_Click();
    });
    connect(Combo2, &QComboBox::activated, this, [this]() {
        if (takesCommands())
            Combo2_Click();
    });
    // Only choosing from the list is a click: typed text that equals an entry
    // must not count as choosing it when editing ends (Enter or focus out).
    for (QComboBox *c : {Combo1, Combo2})
        disconnect(c->lineEdit(), &QLineEdit::editingFinished, c, nullptr);
}

// The toolbars' key dispatch. The check buttons of Toolbar1 toggle themselves
// at a click; only the selection change sets them from the text.
void Form1::Toolbar1_ButtonClick(const QString &key)
{
    CommandTable::dispatch(*this, CommandTable::toolbar1, key);
}

void Form1::Toolbar2_ButtonClick(const QString &key)
{
    CommandTable::dispatch(*this, CommandTable::toolbar2, key);
}

QAction *Form1::menuAction(const QString &name) const
{
    const QList<QAction *> all = menuBar()->findChildren<QAction *>(name);
    for (QAction *a : all)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void Form1::layoutClient()
{
    const int w = m_client->width();
    const int h = m_client->height();
    Toolbar1->setGeometry(0, 0, w, ToolbarHeight);
    Toolbar2->setGeometry(0, ToolbarHeight, w, ToolbarHeight);
    // Editing control: the client width, and the client height less the
    // toolbars and the status bar (nothing while minimised that small).
    RichTextBox1->setGeometry(0, 2 * ToolbarHeight, w, qMax(0, h - EditorHeightMargin));
    StatusBar1->setGeometry(0, h - StatusBarHeight, w, StatusBarHeight);
}

bool Form1::Load(const QString &file)
{
    // Centre on the screen by the window's outer size. Before the window
    // is shown it has no frame yet, so it is centred again once the window
    // manager has framed it. A Wayland compositor places windows itself and
    // ignores the move; nothing waits for it.
    const QPointF at = Screen::centred(QSizeF(frameGeometry().size()));
    move(int(at.x()), int(at.y()));
    m_centreByFrame = true;

    // Another copy running: end before any window is shown.
    m_instance = std::make_unique<SingleInstance>();
    if (!m_instance->acquire()) {
        // Said where it was started: this copy shows no window.
        if (!m_instance->handOver(FileName::encode(file), Activation::startToken())) {
            const QString what = file.isEmpty() ? QStringLiteral("起動中のエディタを前面に出せませんでした。")
                                                : QStringLiteral("起動中のエディタにファイルを渡せませんでした: %1").arg(file);
            std::fprintf(stderr, "velloran: %s\n", qPrintable(what));
        }
        return false;
    }
    // Later copies hand their file to this one.
    if (!m_instance->listen())
        std::fprintf(stderr, "velloran: %s\n",
                     qPrintable(QStringLiteral("後から起動したエディタからファイルを受け取れません: %1")
                                    .arg(m_instance->problem())));
    connect(m_instance.get(), &SingleInstance::requested, this,
            [this](const QByteArray &file, const QString &token) { takeRequest(FileName::decode(file), token); });

    // The caption.
    setWindowTitle(QStringLiteral("Velloran Ver 1.00"));

    // The font-name list: every screen font, in the order the system gives them; an
    // entry equal to the Mincho face becomes the selected one.
    Combo1->addItems(Screen::fonts());
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QStringLiteral("Combo1"));
    const QString wanted = QString::fromUtf8(mincho);
    for (int i = 0; i < Combo1->count(); ++i) {
        if (Combo1->itemText(i) == wanted) {
            Combo1->setCurrentIndex(i);
            Combo1_Click();
        }
    }

    // The font-size list: sizes 6 to 40, "12" selected.
    for (int size = 6; size <= 40; ++size)
        Combo2->addItem(QString::number(size));
    Combo2->setCurrentIndex(6);
    Combo2_Click();

    // Unsaved edits are kept from the first one on.
    m_journal = new UnsavedJournal(RichTextBox1, this);
    m_journal->open();

    // The new-document template.
    Html_New();

    // From here on the formatting toolbar follows the selection; the boxes
    // keep what the load chose until the user moves.
    connect(RichTextBox1, &RichTextBox::SelChange, this, &Form1::RichTextBox1_SelChange);
    return true;
}

void Form1::Html_New()
{
    RichTextBox1->setText(QString());
    RichTextBox1->setText(QStringLiteral("<HTML>\r\n"
                                         "<HEAD>\r\n"
                                         "<TITLE></TITLE>\r\n"
                                         "</HEAD>\r\n"
                                         "<BODY></BODY>\r\n"
                                         "\r\n"
                                         "</HTML>"));
    RichTextBox1->document()->setModified(false);
    setEncoding({});
    if (m_journal)
        m_journal->documentSet(QString(), RichTextBox1->Text(), m_encoding);
}

void Form1::setEncoding(Encoding encoding)
{
    m_encoding = encoding;
    StatusBar1->showEncoding(Encodings::name(encoding));
}

// While a dialog or a message is up, or long work runs, the window takes no
// command: Qt blocks only input events, and a screen reader triggers the
// menu entries, buttons and lists directly (a New under a tag dialog would
// give the dialog's markup to another document; one queued during a long
// replace-all would replace its result).
bool Form1::takesCommands() const
{
    return !QApplication::activeModalWidget() && !WorkProgress::isRunning();
}

bool Form1::isUnchanged() const
{
    return !RichTextBox1->document()->isModified();
}

// A later copy was started: the window comes to the front (with the later
// copy's activation token, which a Wayland compositor asks for), and the file it
// was given replaces the document only when that loses nothing. While a
// dialog is up the document stays too: the dialog writes into it afterwards.
// A file not opened is said why. A request that comes while long work runs
// is decided once it is done.
void Form1::takeRequest(const QString &file, const QString &activationToken)
{
    // Decided once the question of unsaved work from the last run is answered.
    if (m_offering) {
        m_waitingRequests.append({file, activationToken});
        return;
    }
    if (WorkProgress::isRunning()) {
        WorkProgress::afterWork(this, [this, file, activationToken] { takeRequest(file, activationToken); });
        return;
    }
    Activation::bringForward(this, activationToken);
    if (file.isEmpty())
        return;
    // Said in the window: a file manager that handed it over shows no output.
    if (QApplication::activeModalWidget())
        Desktop::MsgBox(this, FileMessages::notTaken(file, FileMessages::NotTaken::DialogOpen));
    else if (!isUnchanged())
        Desktop::MsgBox(this, FileMessages::notTaken(file, FileMessages::NotTaken::Changed));
    else
        loadFile(file);
}

void Form1::End()
{
    close();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Nothing is asked and nothing is saved on the way out; the user chose
    // to end, so the unsaved edits are not kept either. A logout closes the
    // window too, through the session manager: then they are kept.
    bool loggingOut = false;
#ifndef QT_NO_SESSIONMANAGER
    loggingOut = qApp->isSavingSession();
#endif
    if (m_journal && loggingOut)
        m_journal->keepForNextStart();
    else if (m_journal)
        m_journal->discard();
    event->accept();
}

bool Form1::offerUnsavedWork()
{
    if (!m_journal)
        return false;
    m_offering = true;
    const std::optional<UnsavedJournal::TakenBack> back = m_journal->offerLeftWork();
    if (back) {
        RichTextBox1->setText(back->text);
        RichTextBox1->document()->setModified(true);
        // The save dialog offers the file it came from; nothing is written there.
        CommonDialog1.FileName = back->fileName;
        setEncoding(back->encoding);
        m_journal->tookBack(*back);
    }
    m_offering = false;
    for (const auto &[file, token] : std::exchange(m_waitingRequests, {}))
        takeRequest(file, token);
    return back.has_value();
}

bool Form1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowActivate:
        // The frame is known when the outer size differs from the inner one;
        // without a window manager it never does, and the first centring stands.
        if (m_centreByFrame && isVisible() && frameGeometry().size() != size()) {
            m_centreByFrame = false;
            const QPointF at = Screen::centred(QSizeF(frameGeometry().size()));
            move(int(at.x()), int(at.y()));
        }
        break;
    default:
        break;
    }
    return handled;
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize) {
        layoutClient();
        return false;
    }
    // In the two boxes, cut, copy and paste are the window's commands too.
    if (event->type() == QEvent::ShortcutOverride && (watched == Combo1->lineEdit() || watched == Combo2->lineEdit())) {
        if (WidgetFixes::isClipboardShortcut(static_cast<QKeyEvent *>(event))) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
