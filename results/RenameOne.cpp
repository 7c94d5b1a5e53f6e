/*
 * Renames one file through its scan item and, on a nonzero result, writes a log record and shows
 * an error question. It also computes the initial selection of the name edit.
 */
#include "results/RenameOne.h"

#include "core/Logs.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

TNameSelection RenameSelection(const QString &name) {
    // "photo.jpg" gives p = 6 and a 5-character selection; ".profile" gives a length of 0; a name
    // without a dot is selected whole.
    const qsizetype p = name.lastIndexOf(u'.') + 1; // 1-based, 0 without a dot
    return {0, int(p > 0 ? p - 1 : name.size())};
}

QString RenameFailureText(uint32_t code) {
    // The code is padded to eight upper-case hex digits, so 0x1F prints as 0000001F.
    return GetLangString(13560) + QStringLiteral("\r\n\r\n") + GetLangString(15000) +
           GetLangString(213) + QStringLiteral(" 0x") +
           QStringLiteral("%1").arg(code, 8, 16, QChar('0')).toUpper();
}

uint32_t RenameOneItem(TScanItem &item, const QString &newName, IQuestionSeam *seam) {
    // Taken before the rename so that the log record describes the file as it was.
    const QString before = item.GetLogText(2);
    const uint32_t code = item.Rename(newName);
    if (code == 0) return 0;
    // The warning is logged only when a log object exists, but the error question is asked either
    // way.
    if (gLogs)
        gLogs->Log("Rename1Item", __LINE__, "bRenameClick", "Rename failed!!!", llWarning,
                   before + QStringLiteral(" To ") + newName, -1);
    AskQuestion(seam, {RenameFailureText(code), qkError, nullptr, false});
    return code;
}
