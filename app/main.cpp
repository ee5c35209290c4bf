#include "app/CommandLine.h"
#include "app/Utf8Locale.h"
#include "editor/FileMessages.h"
#include "editor/Form1.h"
#include "editor/UnsavedJournal.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Resources.h"
#include "platform/files/EndSignals.h"
#include "platform/files/FileName.h"
#include "platform/files/TextFile.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

// Without a display Qt ends the program with a long message about
// reinstalling it; say in one line what is missing instead.
bool hasDisplay(int argc, char *argv[])
{
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(v))
            return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return qgetenv("XDG_SESSION_TYPE") == "wayland";
}

void print(FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
}

const char noSession[] = "velloran: 画面がありません。このエディタはグラフィカルなセッション"
                         "（X11 または Wayland）で起動してください。\n";

// While the application connects to the display: what Qt says is held back,
// and shown only when the connection is made. When none can be made Qt
// ends the program with advice to reinstall it; the one line above is said
// instead.
class DisplayConnection
{
public:
    DisplayConnection() { s_previous = qInstallMessageHandler(hold); }
    ~DisplayConnection()
    {
        qInstallMessageHandler(s_previous);
        for (const Held &m : std::exchange(s_held, {})) {
            if (s_previous)
                s_previous(m.type, QMessageLogContext(), m.text);
            else
                print(stderr, m.text + u'\n');
        }
    }

private:
    struct Held {
        QtMsgType type;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtFatalMsg) {
            std::fputs(noSession, stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
        s_held.append({type, text});
    }
    static inline QList<Held> s_held;
    static inline QtMessageHandler s_previous = nullptr;
};

// The arguments after the program's name, each kept whole: a file name
// that is not UTF-8 still names its file.
// The file given, from the folder the program was started in.
QString absolutePath(const QString &file)
{
    if (file.startsWith(QLatin1Char('/')))
        return file;
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE)
            return QDir::current().absoluteFilePath(file);
        cwd.resize(cwd.size() * 2);
    }
    return FileName::decode(cwd.data()) + QLatin1Char('/') + file;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(FileName::decode(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    Utf8Locale::apply();

    // Help and version need no display.
    const CommandLine early = parseCommandLine(argumentsOf(argc, argv));
    if (early.action == CommandLine::Help) {
        print(stdout, helpText());
        return 0;
    }
    if (early.action == CommandLine::Version) {
        print(stdout, versionText());
        return 0;
    }
    if (!hasDisplay(argc, argv)) {
        std::fputs(noSession, stderr);
        return 1;
    }

    std::optional<DisplayConnection> connecting(std::in_place);
    QApplication app(argc, argv);
    connecting.reset();
    // A logout, a closed terminal or Ctrl+C lets a save finish or undo itself first.
    EndSignals::install();
    // Qt has taken its own options (-platform, -style, ...) off the line;
    // QApplication::arguments() would have its file name decoded with loss.
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv));
    if (line.action == CommandLine::Error) {
        print(stderr, QStringLiteral("velloran: %1\n詳しくは velloran --help を参照してください。\n").arg(line.error));
        return 2;
    }

    QApplication::setApplicationName(QStringLiteral("velloran"));
    // No display name: Qt would append it to every window caption on X11
    // and Wayland. The desktop file name lets the desktop match our windows
    // with the installed launcher and its icon.
    QApplication::setDesktopFileName(QStringLiteral(VELLORAN_APP_ID));
    Resources::init();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velloran.svg")));

    // Qt's own dialogs and context menus in Japanese, whatever the locale:
    // the program is made for Japanese users.
    QTranslator qtJapanese;
    if (qtJapanese.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtJapanese);

    // A running copy works in another folder: it is given the whole path,
    // from the bytes of this one's (Qt would decode a name that is not
    // UTF-8 with loss).
    const QString file = line.file.isEmpty() ? QString() : QDir::cleanPath(absolutePath(line.file));

    Form1 form;
    if (!form.Load(file))   // another copy is running: it has the file, and no window is shown
        return 0;
    // Ended by a signal, the unsaved edits are kept for the next start's offer.
    EndSignals::atEnd([&form] {
        if (UnsavedJournal *journal = form.journal())
            journal->keepForNextStart();
    });
    // A save the program died in gives the old file back; told once the
    // window is up to own the message. Then the document a run that ended
    // abnormally left unsaved is offered back, and FILE is opened as by the
    // open command, unless that document was taken back: it is not replaced.
    const QString recovered = FileMessages::recovery(TextFile::restoreUnfinishedSaves(), TextFile::recoveryFolder());
    QTimer::singleShot(0, &form, [&form, file, recovered] {
        if (!recovered.isEmpty())
            Desktop::MsgBox(&form, recovered);
        const bool tookBack = form.offerUnsavedWork();
        if (file.isEmpty())
            return;
        if (tookBack)
            Desktop::MsgBox(&form, QStringLiteral("取り戻した文書を残すため、ファイル「%1」は開きませんでした。")
                                       .arg(FileMessages::shortenedPath(file)));
        else
            form.loadFile(file);
    });
    // The program ends when the window closes: it is the only window that
    // is not a dialog of it.
    form.show();
    return app.exec();
}
