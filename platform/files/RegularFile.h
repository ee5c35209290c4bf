#pragma once
#include <QString>
#include <memory>

class QFile;

// Why openRegularFile gave no file.
struct FileRefusal {
    enum Reason {
        OpenFailed,       // the system refused the open; systemError says why
        IsFolder,
        NotRegularFile,   // a pipe, a device or a socket
    };
    Reason reason = OpenFailed;
    int systemError = 0;   // errno of the failed open, or 0
};

// Opens a file for reading when it is a regular file (or a link to one), and
// nothing else: a named pipe would block the open for ever and a device like
// /dev/zero never ends. The file is opened without waiting and judged by what
// was opened, so nothing can be swapped in between. Gives the open file, or
// nothing and why in *why.
std::unique_ptr<QFile> openRegularFile(const QString &path, FileRefusal *why = nullptr);
