/*
 * Holds the schema of each signature-database table as a fixed field array, and a name-to-schema
 * lookup over them. Each schema entry joins a table name to its field array, field count, table
 * parameter and search flag. FindTableSchema finds the entry by name, and MakeCacheTable builds a
 * TDBLiteTable from it. Nothing here opens a file; it only describes the tables.
 */
#include "database/DBLiteDesc.h"

// "TA": rows of several kinds; the version row (kind 32) holds the data version of the files.
const TDBLiteFieldDesc kTAFields[4] = {
    {"RowKind", 1, dftInt16, 2, ikNone, 0},
    {"DataVersion", 1, dftInt16, 2, ikNone, 0},
    {"Param", 1, dftInt32, 4, ikNone, 0},
    {"Value", 1, dftInt64, 8, ikNone, 0},
};

// TF has two indexed fields: the 16-byte FileKey under a unique B-tree and Hash2 under a
// non-unique one. kTFHash2Field (4) is Hash2's position in this array, so fields may not be
// reordered or inserted before it without changing that constant.
const TDBLiteFieldDesc kTFFields[28] = {
    {"FileKey", 2, dftUInt128, 16, ikBTreeUnique, 0},
    {"FileSize", 1, dftInt64, 8, ikNone, 0},
    {"LastWrite", 2, dftInt64, 8, ikNone, 0},
    {"Hash1", 2, dftInt64, 8, ikNone, 0},
    {"Hash2", 2, dftInt64, 8, ikBTreeNonUnique, 0},
    {"Hash3", 2, dftInt64, 8, ikNone, 0},
    {"Status", 1, dftInt8, 1, ikNone, 0},
    {"Channels", 1, dftInt8, 1, ikNone, 0},
    {"Hash1Stored", 2, dftInt8, 1, ikNone, 0},
    {"Hash2Stored", 2, dftInt8, 1, ikNone, 0},
    {"Hash3Stored", 2, dftInt8, 1, ikNone, 0},
    {"InfoStored", 2, dftInt8, 1, ikNone, 0},
    {"MetadataStored", 2, dftInt8, 1, ikNone, 0},
    {"ExtraByteA", 1, dftInt8, 1, ikNone, 0},
    {"SignatureSize", 1, dftUInt16, 2, ikNone, 0},
    {"ExtraByteB", 1, dftInt8, 1, ikNone, 0},
    {"Rotation", 1, dftInt8, 1, ikNone, 0},
    {"Width", 1, dftUInt16, 2, ikNone, 0},
    {"Height", 1, dftUInt16, 2, ikNone, 0},
    {"Rate", 1, dftUInt32, 4, ikNone, 0},
    {"Bitrate", 1, dftUInt32, 4, ikNone, 0},
    {"DurationMs", 1, dftInt32, 4, ikNone, 0},
    {"AudioValue", 1, dftInt32, 4, ikNone, 0},
    {"CodecId", 1, dftInt32, 4, ikNone, 0},
    {"FileId", 1, dftInt32, 4, ikNone, 4},
    {"ChangeTime", 1, dftInt64, 8, ikNone, 0},
    {"FileDevice", 1, dftInt64, 8, ikNone, 0},
    {"FileInode", 1, dftInt64, 8, ikNone, 0},
};

// TISH, TVSH and TASH each begin with a FileId field indexed as ikBTreeUniqueT2.
const TDBLiteFieldDesc kTISHFields[3] = {
    {"FileId", 1, dftInt32, 4, ikBTreeUniqueT2, 0},
    {"Spare", 1, dftInt32, 4, ikNone, 0},
    {"SubHash", 2, dftInt64, 8, ikNone, 0},
};

const TDBLiteFieldDesc kTVSHFields[6] = {
    {"FileId", 1, dftInt32, 4, ikBTreeUniqueT2, 0}, {"Spare", 1, dftInt16, 2, ikNone, 0},
    {"MapNumber", 1, dftInt8, 1, ikNone, 0},        {"NodeFlags", 1, dftInt8, 1, ikNone, 0},
    {"FrameKey", 1, dftInt32, 4, ikNone, 0},        {"SubHash", 2, dftInt32, 4, ikNone, 0},
};

const TDBLiteFieldDesc kTASHFields[2] = {
    {"FileId", 1, dftInt32, 4, ikBTreeUniqueT2, 0},
    {"FingerprintWord", 2, dftInt32, 4, ikNone, 0},
};

// TM has one unique FileId index; the rest are plain values and the seven dftVarUChar1 fields.
const TDBLiteFieldDesc kTMFields[15] = {
    {"FileId", 1, dftInt32, 4, ikBTreeUnique, 0},
    {"Date", 1, dftInt32, 4, ikNone, 0},
    {"Latitude", 1, dftFloat, 4, ikNone, 0},
    {"Longitude", 1, dftFloat, 4, ikNone, 0},
    {"Value1", 1, dftUInt16, 2, ikNone, 0},
    {"Spare", 1, dftInt16, 2, ikNone, 0},
    {"Value2", 1, dftInt16, 2, ikNone, 0},
    {"Value3", 1, dftInt16, 2, ikNone, 0},
    {"DeviceText1", 1, dftVarUChar1, 100, ikNone, 0},
    {"DeviceText2", 1, dftVarUChar1, 100, ikNone, 0},
    {"Title", 1, dftVarUChar1, 100, ikNone, 0},
    {"Album", 1, dftVarUChar1, 100, ikNone, 0},
    {"Artist", 1, dftVarUChar1, 100, ikNone, 0},
    {"Genre", 1, dftVarUChar1, 100, ikNone, 0},
    {"Comment", 1, dftVarUChar1, 100, ikNone, 0},
};

namespace {
// Each FieldCount must equal the length of the array beside it (4, 28, 3, 6, 2, 15). The table is
// built from the pointer and count as given, and nothing checks one against the other.
const TDBLiteTableSchema kSchemas[] = {
    {"TA", kTAFields, 4, 12, 1},    {"TF", kTFFields, 28, 9, 0},    {"TISH", kTISHFields, 3, 2, 0},
    {"TVSH", kTVSHFields, 6, 4, 0}, {"TASH", kTASHFields, 2, 2, 0}, {"TM", kTMFields, 15, 4, 0},
};
} // namespace

const TDBLiteTableSchema *FindTableSchema(const QString &name) {
    // A linear scan of six entries with an exact, case-sensitive match, so "tf" finds nothing.
    for (const auto &s : kSchemas)
        if (name == QLatin1String(s.Name)) return &s;
    return nullptr;
}

std::unique_ptr<TDBLiteTable> MakeCacheTable(const QString &folder, const QString &name) {
    const TDBLiteTableSchema *s = FindTableSchema(name);
    // An unknown name gives nullptr rather than throwing, and the caller must check for it.
    if (!s) return nullptr;
    return std::make_unique<TDBLiteTable>(folder, name, s->Fields, s->FieldCount, s->TableParam,
                                          s->SearchFlag);
}
