// Reads a log back: Logs.dat itself or the entry Logs.dat of Logs.zip, frames undone, split into
// its records. Used by qbtool and the tests; the program itself never reads its log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct TLogRecordText {
    QString Text; // the record as the log wrote it, up to and with its closing empty line
    bool Scrambled = false;
    QString Level;   // the name between the brackets of the first line
    int64_t Id = -1; // the number after "Id:", -1 when the first line carries none
};

struct TLogContent {
    bool HasBom = false;
    std::vector<TLogRecordText> Records;
    // Units after the last complete record that belong to no record (a cut-off frame).
    int64_t TrailingUnits = 0;
};

// Names of the entries of a zip archive; false with error set when it cannot be read.
bool ListZipEntries(const QString &archivePath, QStringList &names, QString &error);
// The bytes of a log file: a ".zip" path is read as the archive's "Logs.dat" entry.
bool ReadLogBytes(const QString &path, QByteArray &bytes, QString &error);
// Splits the bytes of a log (byte-order mark first) into records. Scrambled records are framed
// and carry their length, so they split exactly; readable text is split before each line that
// opens a record ("[Level]  Id:").
TLogContent ParseLog(const QByteArray &bytes);
