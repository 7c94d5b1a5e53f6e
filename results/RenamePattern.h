// The rename pattern engine of the batch rename: a pattern of literal text and tags in angle
// brackets ("<mTN(2,"0")>-<mTI><e>") becomes the new name of one file. A tag yields a value of
// the file (name parts, date, size, counter, group number, media tags, dimensions, codec),
// optionally changed by one modifier (substring, replace, delete, left fill). Used by the batch
// rename dialog's preview, its conflict count and its run, and by "qbtool rename-pattern".
// No widgets: everything here is plain code over a row record.
#pragma once

#include "scan/ScanItem.h"

#include <QString>

#include <cstdint>
#include <memory>

// The outcome of one row of a batch rename.
enum eRenameRowState : int32_t {
    rsPending = 0,
    rsRenamed = 1,
    rsSkipped = 2,         // a system file left alone
    rsRenamedAdjusted = 3, // renamed under a " (n)" name because the name was taken
    rsFailed = 4,
};

// One file of a batch. The value texts are taken once, when the row is built; the media tags,
// dimensions and codec are read from the item each time a name is made.
struct TRenameRow {
    TScanItem *Item = nullptr; // not owned; may be null (then only the value texts count)
    int32_t RowIndex = 0;      // 0-based among the marked files of all groups
    int32_t GroupNumber = 0;   // 1-based position of the file's group in the dialog's list
    QString Folder;            // without a trailing '/'
    QString FileName;
    QString NewName; // the name the run gave the file
    eRenameRowState State = rsPending;
    int32_t ErrorCode = 0; // code of the last rename attempt
    QString BaseName, Ext, ParentFolder;
    QString Year, Month, Day, Hour, Minute, Second;
    QString SizeB, SizeK, SizeM, SizeG;
    // Media tags read from the file for an item whose own record was never loaded; filled on
    // first use by a metadata tag.
    mutable std::shared_ptr<TScanItemMetadata> ReadMetadata;
    mutable bool MetadataTried = false;
};

// Tag codes (6 is unused).
enum eRenameTag : int32_t {
    rtNone = 0,
    rtFileName = 1,
    rtExt = 2,
    rtParentFolder = 3,
    rtDate = 4,
    rtYear = 5,
    rtMonth = 7,
    rtDay = 8,
    rtTime = 9,
    rtHour = 10,
    rtMinute = 11,
    rtSecond = 12,
    rtSizeB = 13,
    rtSizeK = 14,
    rtSizeM = 15,
    rtSizeG = 16,
    rtCounter = 17,
    rtGroup = 18,
    rtTitle = 19,
    rtArtist = 20,
    rtAlbum = 21,
    rtGenre = 22,
    rtComment = 23,
    rtMetaYear = 24,
    rtTrack = 25,
    rtDateTaken = 26,
    rtTimeTaken = 27,
    rtModel = 28,
    rtLatitude = 29,
    rtLongitude = 30,
    rtWidth = 31,
    rtHeight = 32,
    rtCodec = 33,
    rtCodecFamily = 34,
};

// One parsed tag.
struct TRenameToken {
    int32_t Kind = rtNone;
    QString TagText; // the whole tag, both brackets included
    int32_t Digits = 0;
    int32_t Start = 0;
    int32_t Step = 0;
    int32_t PadWidth = 0;
    QString PadChar;
    QString FindText;
    QString ReplaceText;
    int32_t SubStart = 0;
    int32_t SubLength = 0; // 0: no substring
};

// Fills row for item: the value texts from its name, folder, scan date (local time) and size.
void BuildRenameRow(TRenameRow &row, int32_t rowIndex, int32_t groupNumber, TScanItem *item);
// The same from plain facts (no item): lastWrite is a UTC file time.
void BuildRenameRowFromFacts(TRenameRow &row, int32_t rowIndex, int32_t groupNumber,
                             const QString &folder, const QString &fileName, uint64_t lastWrite,
                             uint64_t size);

// The new name of the row under pattern (possibly empty). Always ends: a tag's value is never
// read again as a tag of its own (its '<' and '>' are plain text), so only the pattern's own
// brackets can open tags, and a tag built around an inner tag's value ("<q<#1>>") still works.
QString MakeNewName(const QString &pattern, const TRenameRow &row);

// Positions of the '<' and '>' of the next innermost tag of text, or (-1, -1). literal, when
// given, marks characters (same length as text) that never open or close a tag.
struct TTagSpan {
    qsizetype Start = -1, End = -1;
};
TTagSpan FindNextTag(const QString &text, const QByteArray *literal = nullptr);
TRenameToken ParseRenameToken(const QString &text, qsizetype start, qsizetype end);
// The token's value for the row, its modifier applied.
QString RenameTokenValue(const TRenameToken &token, const TRenameRow &row);
QString ApplyTokenModifier(const TRenameToken &token, const QString &value);
// "✔", "≫", "⚠", "❗" or empty, by the row's state.
QString RenameRowStateMark(const TRenameRow &row);
QString RenameStateMark(eRenameRowState state);

// The fixed notation of a coordinate: 7 significant digits but at most 6 decimals, written with
// exactly 6 decimals and the given decimal separator.
QString RenameCoordinateText(double value, QChar decimalPoint);

// Whether name is one file name the run may give: not empty, not "." or "..", no '/' or NUL.
bool IsValidRenameTarget(const QString &name);
