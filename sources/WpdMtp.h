// The libmtp backend of the portable-device service: devices found on USB by libmtp, named by
// their friendly name (else the model), storages as the children of "DEVICE", object ids the
// decimal MTP handles (storages "s" + id). The mapping functions are pure, for the unit tests;
// the backend itself runs only where a device is attached.
#pragma once

#include "sources/WpdClient.h"

namespace wpd {

std::shared_ptr<IWpdBackend> MakeMtpBackend();

// The content-type GUID text of a LIBMTP_filetype_t value.
QString MtpContentType(int filetype);
// An HRESULT for a libmtp failure: E_BUSY when the device said it is busy (PTP response
// 0x2019 or "busy" in the error text), E_NOT_FOUND for a vanished device, else E_FAIL.
int32_t MtpErrorToHresult(int errorNumber, const QString &errorText);
// "s<storage id>" for a storage, the decimal handle for an object.
QString MtpStorageObjectId(uint32_t storageId);
bool MtpParseObjectId(const QString &id, bool &isStorage, uint32_t &value);

} // namespace wpd
