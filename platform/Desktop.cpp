#include "platform/Desktop.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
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
    QFileDialog fd(parent);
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
    const QStringList files = fd.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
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
