// The primary screen's scale, for code below the windows that records or adapts to it.
#pragma once

namespace platform {

// The primary screen's device pixel ratio times its logical dots per inch over 96 (1.0 on a
// plain 96-dpi screen), or 0 when the process has no screen: no application object, a console
// application, or no screen attached. Read through the application's and the screen's
// properties, so that console programs that call it need not link (and load at start) the
// picture and window libraries.
double PrimaryScreenScale();

// The part of that scale that the program's own layout must apply: the logical dots per inch
// over 96, or 0 as above. The device pixel ratio is left out because the window system already
// draws every logical pixel with that many screen pixels; a layout that multiplied by it too
// would come out twice as large.
double PrimaryScreenLayoutScale();

} // namespace platform
