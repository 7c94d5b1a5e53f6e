#include "filetypes/CodecName.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

void GetCodecName(QString &text, int32_t id, bool *known) {
    text.clear();
    switch (id) {
    case kCodecIdIco: text = QStringLiteral("ICO"); break;
    case kCodecIdRaw: text = QStringLiteral("RAW"); break;
    case kCodecIdHeif: text = QStringLiteral("HEIF"); break;
    default:
        // avcodec_get_name names every id it knows and answers "unknown_codec" otherwise; an
        // id is only looked up when the library has a descriptor for it.
        if (id > 0 && avcodec_descriptor_get(AVCodecID(id)))
            text = QString::fromLatin1(avcodec_get_name(AVCodecID(id))).toUpper();
        break;
    }
    if (known) *known = !text.isEmpty();
}
