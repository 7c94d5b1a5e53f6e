// Sub-folder names for copying or moving the marked files of each group into a folder of its
// own: the criteria a scan offers (in the dialog's order), the join of prefix, delimiter and
// values ("1 folder" or one nested level per criterion), the value of each criterion read from
// the group's first shown item, the dialog's preview and its rules (delimiter filter, reordering
// among ticked boxes). Plain functions over plain records: the dialog copies its controls into
// TSubfolderForm and calls these; the copy or move job places each file under the destination,
// its group's line and its name.
//
// Values come from file names and from metadata that anyone can write (a title "../../x", an
// album with a control character): every line is cut into components, each made one safe name
// (SafePathComponent), so a line never leaves the destination folder.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TScan;
class TScanCriteria;
class TScanItem;
namespace nsScan {
class TGroupItems;
}

enum eSubFolderCriterion : int32_t {
    sfcGroupId = 0,
    sfcFileName = 1,
    sfcFileExt = 2,
    sfcFilePath = 3,
    sfcDay = 4,
    sfcPeriod = 5,
    sfcFileSize = 6,
    sfcAspectRatio = 7,
    sfcDimensions = 8,
    sfcOrientation = 9,
    sfcAngle = 10,
    sfcCodec = 11,
    sfcDuration = 12,
    sfcBitrate = 13,
    sfcModel = 14,
    sfcMetaDay = 15,
    sfcMetaPeriod = 16,
    sfcGeolocation = 17,
    sfcFrameRate = 18,
    sfcSampleRate = 19,
    sfcTitle = 20,
    sfcAlbum = 21,
    sfcArtist = 22,
    sfcGenre = 23,
    sfcComment = 24,
    sfcYear = 25,
};

// One name of a path: "/" and "\" become their substitute characters, NUL and control
// characters go, "." and ".." become "_", and the name is cut to 255 bytes (whole characters).
// Bytes of names that are not UTF-8 stay as they are. May return an empty text.
QString SafePathComponent(const QString &text);

// One box of the criteria list.
struct TSubfolderCriterion {
    eSubFolderCriterion Code = sfcGroupId;
    QString Caption;
    bool Ticked = false;
};

// The criteria the scan used, in the dialog's order; "Group Id" always, ticked alone.
std::vector<TSubfolderCriterion> BuildSubfolderCriteria(const TScanCriteria &criteria);

// The dialog's state.
struct TSubfolderForm {
    std::vector<TSubfolderCriterion> Criteria;
    bool NestedMode = false; // "N nested folders"
    QString Prefix;
    QString Delimiter; // up to two characters
    bool CodecByFamily = false;
    QString ColonSubstitute = QStringLiteral(":");
};

// The delimiter edit's rule: the first character a file name refuses is cut, again and again.
QString FilterDelimiter(const QString &typed);
// OK is possible only with a ticked box.
bool SubfolderOkEnabled(const TSubfolderForm &form);
// The preview: prefix (one-folder mode), then per ticked box opening, "<caption>", closing.
QString SubfolderPreview(const TSubfolderForm &form);
// "N nested folders" is offered only with more than one criterion.
bool NestedModeEnabled(const TSubfolderForm &form);
// Moving a ticked box up or down past the nearest ticked box (unticked boxes stay in place);
// false when nothing moved.
bool MoveCriterionUp(TSubfolderForm &form, int index);
bool MoveCriterionDown(TSubfolderForm &form, int index);

// The value of one criterion for an item at group position (0-based) of the shown groups.
QString SubfolderValue(const TSubfolderForm &form, eSubFolderCriterion code,
                       const TScanItem &item, int32_t groupIndex);
// One line per shown group (row order), from each group's first shown item. Lines use '/'
// between nested levels; every component is a safe name.
QStringList MakeSubFolderLines(const TSubfolderForm &form,
                               const std::vector<nsScan::TGroupItems *> &groups);
