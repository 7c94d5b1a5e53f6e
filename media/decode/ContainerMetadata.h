// Container metadata through FFmpeg: the tags of a video or audio file's container, of its video
// and attachment streams and of decoded attachment frames, read into the media information
// record by request bit; the embedded cover picture; the location and rotation readers.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct AVDictionary;
struct AVStream;
class TMediaInfo;

// Reads the tags of one dictionary for the bits of mask (album, artist, track, title, year,
// genre, comment, date taken, camera model, location); presence bits only for values found
// and converted.
void ProcessTags(const AVDictionary *dict, TMediaInfo &info, uint32_t mask);
// The tag's value as a whole decimal number; 0 and found = false otherwise.
int GetDictInt(const AVDictionary *dict, const char *key, bool *found);
// The text of the first key found and its index in keys; empty and -1 when none is found.
void GetDictTextByKeys(QString &text, const AVDictionary *dict, const QStringList &keys,
                       int *index);
// Coordinates of a location text: "48.8577 N, 2.2950 E" forms first, then ISO 6709 and plain
// signed pairs ("+48.8577+002.2950/", "48.8577, 2.2950"). Texts longer than 256 characters fail.
bool ParseLocation(const QString &text, float &latitude, float &longitude, int16_t &altitude);
// Degrees clockwise the picture is shown turned: an "Orientation" tag as an EXIF code, a
// "rotate" tag as degrees, else the stream's display matrix; 0 without any.
int GetRotationAngle(const AVStream *stream, const AVDictionary *dict);
