// The media decoders and the scan model's readers of media facts (dimensions, durations, codecs,
// metadata), as a similar search installs them: without them a command's items see zeros. Only
// in the whole tool: the front program must not load the picture and window libraries.
#pragma once

namespace qbtool {

void InstallMediaReaders();

} // namespace qbtool
