// Item properties: the media filters of the scan's criteria and the local path of the content.
#include "scan/ScanItem.h"

bool TScanItem::PassesInfoFilters() const {
    return true;
}

bool TScanItem::PassesMetadataFilters() const {
    return true;
}

QString TScanItem::CacheFile4Analysis(bool) {
    return FullPath();
}
