#pragma once
#include <QSize>
#include <QString>
#include <optional>

// Measures a picture file for the image tag: GIF, JPEG, BMP and PNG
// (whatever the installed image readers take), judged by content, not by the
// name. Gives the size the picture is shown at (a JPEG's orientation mark
// turning it upright), or nothing for a file that is not a readable picture,
// for one that is not a regular file (a named pipe would block the open for
// ever), and for one whose declared size is absurd (more than 30000 pixels a
// side or 100 megapixels). Where the header tells the size, no pixel is
// decoded and nothing is kept; a PNG or JPEG is then read to its end to see
// that it is whole (every PNG chunk with its checksum, the JPEG's segments
// up to its end mark), and one cut short or damaged is refused.
namespace ImageBrowse {
std::optional<QSize> measurePicture(const QString &path);
}
