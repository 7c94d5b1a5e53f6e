// Names of TIFF and EXIF tag ids, used in the EXIF walker's warnings and by qbtool.
#pragma once

#include <QString>

// The tag's name, "<TAG NOT FOUND>" for an id without one. Any thread.
QString ExifTagToStr(int tag);
// Number of ids that have a name.
int ExifTagNameCount();
