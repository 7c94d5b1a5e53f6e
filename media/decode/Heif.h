// HEIF and HEIC pictures through libheif (Debian's 1.15), opened at run time by soname with a
// table of entry points: the primary picture's size and rotation, and its decoding into a
// TBitmapEx. libheif applies the picture's transform boxes itself, so a decoded picture is
// upright and the size it reports is the displayed one; the rotation is read from the primary
// item's 'irot' property by our own bounded box walk (1.15 has no item-property calls).
#pragma once

#include "media/decode/BitmapEx.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class TMediaInfo;

QString GetHeifLibFolder();
QString GetHeifDllPath();

namespace Heif {

// 0 loaded; 1 the library failed to load; 2 an entry point is missing (the library is closed).
int LoadRessources();
bool Loaded();
// 0: the record's width and height (as displayed), bit depth 24 and angle (quarter turns
// counter-clockwise of the 'irot' property x 90) are set; 1 library not loaded; 3 libheif error.
int GetInfo(const QString &path, TMediaInfo &info);
// 0 decoded upright into bitmap; 1 library not loaded; 2 format not 24 or 32 bits; 3 error.
int Decode(const QString &path, TBitmapEx &bitmap, TPixelFormat format);

// The quarter turns (0 to 3, counter-clockwise) of the primary item's 'irot' property in the
// first size bytes of a HEIF file; 0 without one, -1 when the boxes cannot be walked.
int ReadPrimaryRotation(const uint8_t *data, size_t size);

// For tests: the next LoadRessources resolves as if the library lacked the named entry point.
void HideEntryPointForTests(const char *name);
void UnloadForTests();

} // namespace Heif
