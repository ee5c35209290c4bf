#include "app/Module1.h"
#include "editor/Form1.h"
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
    TextFile::restoreUnfinishedSaves();   // a save the program died in gives the old file back
    // Opened as by the open command, once the window is up to own any message.
    if (!file.isEmpty())
        QTimer::singleShot(0, &form, [&form, file] { form.loadFile(file); });
    return form.exec();   // shows the window and runs until it closes
}

} // namespace Module1
