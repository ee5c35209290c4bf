#include "app/Module1.h"
#include "platform/Resources.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velloran"));
    // No display name: Qt would append it to every window caption on X11
    // and Wayland. The desktop file name lets the desktop match our windows
    // with the installed launcher and its icon.
    QApplication::setDesktopFileName(QStringLiteral("io.github.velloran.Velloran"));
    initVelloranResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velloran.svg")));

    // Qt's own dialogs and context menus in Japanese, whatever the locale:
    // the program is made for Japanese users.
    QTranslator qtJapanese;
    if (qtJapanese.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtJapanese);

    return Module1::Main();
}
