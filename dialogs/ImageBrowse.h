#pragma once
#include <QImage>
#include <QString>

// Loads a picture file for measuring: GIF, JPEG, BMP and PNG (whatever the
// installed image readers take), judged by content, not by the name. Gives a
// null image for a file that is not a readable picture, and for one whose
// declared size is absurd (more than 30000 pixels a side or 100 megapixels),
// which is refused before anything is decoded.
QImage loadPicture(const QString &path);
