// The signature database's table schemas: the static field descriptors of the cache tables and
// their table parameters, by table name. The database object builds its tables from these.
#pragma once

#include "database/DBLite.h"

#include <QString>

struct TDBLiteTableSchema {
    const char *Name;
    const TDBLiteFieldDesc *Fields;
    uint32_t FieldCount;
    uint16_t TableParam;
    uint8_t SearchFlag;
};

extern const TDBLiteFieldDesc kTAFields[4];
extern const TDBLiteFieldDesc kTFFields[28];
// The TF field of the content hash of both parts (the non-unique index the media searches use
// to find a file of the same content).
inline constexpr uint32_t kTFHash2Field = 4;
extern const TDBLiteFieldDesc kTISHFields[3];
extern const TDBLiteFieldDesc kTVSHFields[6];
extern const TDBLiteFieldDesc kTASHFields[2];
extern const TDBLiteFieldDesc kTMFields[15];

// The schema of a table ("TA", "TF", "TISH", "TVSH", "TASH", "TM"), nullptr for another name.
const TDBLiteTableSchema *FindTableSchema(const QString &name);
// A table object for one of these tables in folder; nullptr for an unknown name.
std::unique_ptr<TDBLiteTable> MakeCacheTable(const QString &folder, const QString &name);
