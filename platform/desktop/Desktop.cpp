#include "platform/desktop/Desktop.h"

#include "platform/desktop/WindowTitle.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStringList>

namespace {
Desktop *installed = nullptr;

QtDesktop &qtDesktop()
{
    static QtDesktop d;
    return d;
}

// Turns "label|pattern|label|pattern" into Qt's filter strings. The label is
// what the user sees, exactly as given; the pattern goes in a trailing
// parenthesis that Qt reads and hides. "*.*" means every file, also those
// without a dot in their name.
QStringList qtFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        out << parts[i] + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out;
}

// Qt's dialog, taking exactly one file. The typed name is one path as typed:
// Qt would read quotes in it as a list of names and choose another file. A
// wildcard in the name chooses which files are shown; a name that ends in a
// slash, "." or ".." names a folder, and is gone into or refused, never saved
// as a file. Handling the typed name here also mends Qt's stale selection:
// when the name offered at opening is one the chosen filter hides (say
// "notes.txt" under "html (*.html)"), a name typed afterwards would only
// reopen the folder on Enter.
class FileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    QString chosen() const
    {
        if (!m_chosen.isEmpty())
            return m_chosen;
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }

protected:
    void accept() override
    {
        QLineEdit *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QString typed = edit ? edit->text() : QString();
        if (typed.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
            typed = QDir::homePath() + typed.mid(1);
        const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
        const QString name = typed.mid(slash + 1);
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
            const QString folder = QDir::cleanPath(directory().absoluteFilePath(typed.left(slash + 1)));
            if (!QFileInfo(folder).isDir())
                return;
            setDirectory(folder);
            showOnly(name);
            return;
        }
        const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
        if (QFileInfo(path).isDir()) {
            setDirectory(path);
            edit->clear();
            return;
        }
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return;   // a folder that is not there
        m_chosen = path;
        QDialog::accept();
    }

private:
    // Shows only the files matching `patterns` (";" between several), as
    // choosing a filter does; "*.*" means every file, as in the filter list.
    void showOnly(const QString &patterns)
    {
        auto *model = findChild<QFileSystemModel *>();
        if (!model)
            return;
        QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : list) {
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        model->setNameFilters(list);
    }

    QString m_chosen;
};

// Icons and type names judged by the file's name, never by reading it: a
// listed file may be one whose read never returns (/proc/kmsg, a dead
// network share), and the folder's listing would wait on it for good.
class IconsByName : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(info);
        const QMimeType mime = byName(info);
        QIcon found = QIcon::fromTheme(mime.iconName());
        if (found.isNull())
            found = QIcon::fromTheme(mime.genericIconName());
        return found.isNull() ? QFileIconProvider::icon(QFileIconProvider::File) : found;
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        const QMimeType mime = byName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    static QMimeType byName(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
};

} // namespace

Desktop &Desktop::current()
{
    return installed ? *installed : qtDesktop();
}

void Desktop::install(Desktop *d)
{
    installed = d;
}

bool CommonDialog::ShowOpen(QWidget *parent)
{
    const auto chosen = Desktop::current().fileDialog(parent, Desktop::FileMode::Open, *this);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

bool CommonDialog::ShowSave(QWidget *parent)
{
    const auto chosen = Desktop::current().fileDialog(parent, Desktop::FileMode::Save, *this);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

std::optional<QString> QtDesktop::fileDialog(QWidget *parent, FileMode mode, CommonDialog &dlg)
{
    // Qt's own dialog widget, so it looks and behaves the same everywhere.
    IconsByName icons;   // outlives the dialog, which uses it to the end
    FileDialog fd(parent);
    fd.setIconProvider(&icons);
    fd.setOption(QFileDialog::DontUseNativeDialog, true);
    fd.setOption(QFileDialog::HideNameFilterDetails, true);
    // Replacing an existing file is not asked about; the open dialog accepts
    // a name that does not exist.
    fd.setOption(QFileDialog::DontConfirmOverwrite, true);
    fd.setAcceptMode(mode == FileMode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    fd.setFileMode(QFileDialog::AnyFile);
    fd.setWindowTitle(mode == FileMode::Save ? QStringLiteral("名前を付けて保存") : QStringLiteral("開く"));
    const QStringList filters = qtFilters(dlg.Filter);
    fd.setNameFilters(filters);
    if (dlg.FilterIndex >= 1 && dlg.FilterIndex <= filters.size())
        fd.selectNameFilter(filters[dlg.FilterIndex - 1]);
    if (!dlg.FileName.isEmpty())
        fd.selectFile(dlg.FileName);
    // The encoding as one more row under the file types, the way Qt's own
    // dialog lays out its name and type rows.
    QComboBox *encodings = nullptr;
    if (auto *grid = qobject_cast<QGridLayout *>(fd.layout()); grid && !dlg.Encodings.isEmpty()) {
        const int row = grid->rowCount();
        auto *label = new QLabel(QStringLiteral("文字コード"), &fd);
        encodings = new QComboBox(&fd);
        encodings->setObjectName(QStringLiteral("encodingCombo"));
        encodings->addItems(dlg.Encodings);
        encodings->setCurrentIndex(qBound(0, dlg.EncodingIndex, int(dlg.Encodings.size()) - 1));
        label->setBuddy(encodings);
        grid->addWidget(label, row, 0);
        grid->addWidget(encodings, row, 1);
    }
    if (fd.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString chosen = fd.chosen();
    if (chosen.isEmpty())
        return std::nullopt;
    if (encodings)
        dlg.EncodingIndex = encodings->currentIndex();
    return chosen;
}

QString QtDesktop::inputBox(QWidget *parent, const QString &prompt, const QString &title)
{
    QInputDialog box(parent);
    // The title may be a whole document's selection. "[*]" doubled shows as
    // itself instead of Qt's mark for unsaved changes.
    box.setWindowTitle(shortTitle(title).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    box.setLabelText(prompt);
    box.setTextValue(QString());
    box.setInputMode(QInputDialog::TextInput);
    // An empty search text gives an empty title, not the program's name.
    box.winId();
    WindowTitle::keepEmpty(&box);
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.textValue();
}

void QtDesktop::msgBox(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velloran"), text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDesktop::question(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velloran"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Yes);
    box.exec();
    return box.clickedButton() != box.button(QMessageBox::No);
}

QString Desktop::shortTitle(QStringView text, qsizetype maxChars)
{
    QString out;
    out.reserve(qMin(text.size(), maxChars) + 1);
    qsizetype i = 0;
    for (; i < text.size() && out.size() < maxChars; ++i) {
        const QChar c = text[i];
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph) {
            // A CR LF is one line break, shown as one space.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out.append(QLatin1Char(' '));
        } else {
            out.append(c);
        }
    }
    if (i < text.size()) {
        // Never half of a surrogate pair.
        if (!out.isEmpty() && out.back().isHighSurrogate() && text[i].isLowSurrogate())
            out.chop(1);
        out.append(QChar(0x2026));
    }
    return out;
}

QString Desktop::InputBox(QWidget *parent, const QString &prompt, const QString &title)
{
    return current().inputBox(parent, prompt, title);
}

void Desktop::MsgBox(QWidget *parent, const QString &text)
{
    current().msgBox(parent, text);
}

bool Desktop::Question(QWidget *parent, const QString &text)
{
    return current().question(parent, text);
}
