#include "platform/Desktop.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
// Qt's dialog with one repair. When the name offered at opening is one the
// chosen filter hides (say "notes.txt" under "html (*.html)"), Qt keeps a
// stale selection that stands for the folder, and a name typed afterwards
// then only reopens the folder on Enter. A name typed in the name field is
// what the user chose, so it is taken as typed.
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
        const QLineEdit *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QString typed = edit ? edit->text() : QString();
        if (typed.startsWith(QLatin1String("~/")))
            typed = QDir::homePath() + typed.mid(1);
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
            const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
            if (!QFileInfo(path).isDir()) {
                m_chosen = path;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_chosen;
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

std::optional<QString> QtDesktop::fileDialog(QWidget *parent, FileMode mode, const CommonDialog &dlg)
{
    // Qt's own dialog widget, so it looks and behaves the same everywhere.
    FileDialog fd(parent);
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
    if (fd.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString chosen = fd.chosen();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

QString QtDesktop::inputBox(QWidget *parent, const QString &prompt, const QString &title)
{
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(QString());
    box.setInputMode(QInputDialog::TextInput);
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.textValue();
}

void QtDesktop::msgBox(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Velloran"), text, QMessageBox::Ok, parent);
    box.exec();
}

QString InputBox(QWidget *parent, const QString &prompt, const QString &title)
{
    return Desktop::current().inputBox(parent, prompt, title);
}

void MsgBox(QWidget *parent, const QString &text)
{
    Desktop::current().msgBox(parent, text);
}
