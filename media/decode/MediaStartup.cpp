#include "media/decode/MediaStartup.h"

#include "media/decode/FFmpegLib.h"
#include "media/decode/Heif.h"
#include "media/decode/MediaFoundation.h"

#include "startup/InitExe.h"

void InstallMediaStartupHooks() {
    TStartupHooks &hooks = StartupHooks();
    hooks.LoadFFmpeg = [] { return InstallAndLoadLib(); };
    // A missing HEIF library only makes every HEIF call answer "not loaded".
    hooks.LoadHeif = [] { Heif::LoadRessources(); };
    hooks.MediaStartup = [] { MicrosoftMediaFoundation::MFStartup(); };
    hooks.MediaShutdown = [] {
        MicrosoftMediaFoundation::MFShutdown();
        // Every decoding thread has ended with the main window.
        FreeRessources();
    };
}
