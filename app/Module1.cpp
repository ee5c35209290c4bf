#include "app/Module1.h"
#include "editor/FileMessages.h"
#include "editor/Form1.h"
#include "platform/Desktop.h"
#include "platform/TextFile.h"

#include <QTimer>

namespace Module1 {

QString Html_Tag[2];
int Set_Pos = 0;
QString Tagu_Name;
qint16 Midashi_Level = 0;

int Main(const QString &file)
{
    Form1 form;
    if (!form.Load(file))   // another copy is running: end before any window is shown
        return 0;
    // A save the program died in gives the old file back; told once the
    // window is up to own the message, then FILE is opened as by the open command.
    const QString recovered = FileMessages::recovery(TextFile::restoreUnfinishedSaves(), TextFile::recoveryFolder());
    if (!recovered.isEmpty() || !file.isEmpty()) {
        QTimer::singleShot(0, &form, [&form, file, recovered] {
            if (!recovered.isEmpty())
                MsgBox(&form, recovered);
            if (!file.isEmpty())
                form.loadFile(file);
        });
    }
    return form.exec();   // shows the window and runs until it closes
}

} // namespace Module1
