#pragma once
#include <QSize>
#include <QString>
#include <optional>

// Measures a picture file for the image tag: GIF, JPEG, BMP and PNG
// (whatever the installed image readers take), judged by content, not by the
// name. Gives the size the picture is shown at (a JPEG's orientation mark
// turning it upright), as its header says, whatever that size; or nothing
// for a file that is not a readable picture, for one that is not a regular
// file (a named pipe would block the open for ever), for a format whose
// header does not tell the size, and for one that is not sound: its
// structure damaged or cut short, or the file unable to hold the pixels the
// header announces. No pixel is decoded and nothing is kept. What browsers
// show is taken: a JPEG without its end mark (its coded data has no length,
// so one cut inside that data is taken too), a PNG with a wrong checksum in
// an ancillary chunk (a text, a time).
namespace ImageBrowse {
std::optional<QSize> measurePicture(const QString &path);
}
