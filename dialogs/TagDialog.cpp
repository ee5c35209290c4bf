#include "dialogs/TagDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <limits>
#include <utility>

#include "dialogs/NameTables.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Screen.h"
#include "platform/text/WidgetFixes.h"

TagDialog::TagDialog(QWidget *parent, const QString &caption, int clientWidth, int clientHeight)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setFixedSize(Screen::twips(clientWidth), Screen::twips(clientHeight));
}

std::array<QPushButton *, 2> TagDialog::makeOkCancel(const QRect &ok, const QRect &cancel)
{
    std::array<QPushButton *, 2> pair{new QPushButton(QStringLiteral("OK"), this),
                                      new QPushButton(QStringLiteral("Cancel"), this)};
    const QRect at[2] = {ok, cancel};
    for (int i = 0; i < 2; ++i) {
        QPushButton *b = pair[i];
        // Neither is the default button: Enter in a field presses nothing.
        b->setAutoDefault(false);
        b->setDefault(false);
        place(b, at[i].x(), at[i].y(), at[i].width(), at[i].height());
        connect(b, &QPushButton::clicked, this, [this, i]() { OkCancel_Click(i); });
    }
    m_okCancel = pair;
    return pair;
}

void TagDialog::name(QWidget *control, const char *name)
{
    control->setObjectName(QLatin1StringView(name));
}

void TagDialog::nameElement(QWidget *control, const char *name, int index)
{
    control->setObjectName(QLatin1StringView(name) + u'_' + QString::number(index));
}

void TagDialog::place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(Screen::twips(left), Screen::twips(top), Screen::twips(width), Screen::twips(height));
}

namespace {
// A line edit keeps 32767 characters unless told otherwise, and drops the
// rest without a sign; a pasted path or text may be longer.
constexpr int noLengthLimit = std::numeric_limits<int>::max();
}

QLineEdit *TagDialog::makeField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setMaxLength(noLengthLimit);
    return field;
}

QComboBox *TagDialog::makeList(QWidget *parent, const QStringList &entries)
{
    auto *list = new QComboBox(parent);
    list->setEditable(true);
    list->lineEdit()->setMaxLength(noLengthLimit);
    // What the user types stays what it is: no completion that could change
    // its case, and no new entry, so the list keeps its entries for the run.
    list->setCompleter(nullptr);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setMaxVisibleItems(qMax(10, int(entries.size())));
    list->addItems(entries);
    return list;
}

void TagDialog::toFirstEntry(QComboBox *list)
{
    list->setCurrentIndex(0);
    list->setEditText(list->itemText(0));
}

std::optional<QString> TagDialog::browseImage(CommonDialog &fileDialog)
{
    fileDialog.Filter = NameTables::imageFilter();
    fileDialog.FilterIndex = 2;   // GIF
    // FileName is kept, so the dialog offers the file chosen last time.
    if (!fileDialog.ShowOpen(this))
        return std::nullopt;
    return fileDialog.FileName;
}

std::optional<TagTexts> TagDialog::showModal()
{
    m_composed.reset();
    if (!m_placed) {
        m_placed = true;
        // The outer size is not known before the window manager has framed
        // the window; the main window's frame is the best estimate.
        QSize outer = size();
        if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr; main && main->isVisible())
            outer += main->frameGeometry().size() - main->geometry().size();
        move(Screen::centred(QSizeF(outer)).toPoint());
    }
    exec();
    return std::exchange(m_composed, std::nullopt);
}

void TagDialog::OkCancel_Click(int index)
{
    switch (index) {
    case 0:
        m_composed = compose();
        accept();
        break;
    case 1:
        reject();
        break;
    default:
        break;
    }
}

void TagDialog::showEvent(QShowEvent *event)
{
    // A window system's own show (restoring) is not a new showing; coming
    // back from the dialog's file dialog produces no show at all, so a path
    // chosen by browsing stays in its field.
    if (!event->spontaneous()) {
        reset();
        // Every push button of the dialog, the browse buttons too; filters
        // already in place are not added twice.
        for (QPushButton *button : findChildren<QPushButton *>())
            button->installEventFilter(this);
    }
    QDialog::showEvent(event);
}

bool TagDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a push button that has the focus presses it, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (button->isEnabled())
                button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TagDialog::keyPressEvent(QKeyEvent *event)
{
    // Neither button is the default or the cancel button.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

MultiLineField::MultiLineField(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    document()->setDefaultTextOption(option);
}

QString MultiLineField::Text() const
{
    // Raw text keeps every character as typed; only the paragraph and line
    // separators of the document become CR LF.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

void MultiLineField::setText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(plain);
}

QVariant MultiLineField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return WidgetFixes::caretRectInWidget(query, QTextEdit::inputMethodQuery(query), viewport()->pos());
}
