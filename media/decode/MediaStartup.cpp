#include "media/decode/MediaStartup.h"

#include "media/decode/FFmpegLib.h"
#include "media/decode/Heif.h"
#include "media/decode/MediaFoundation.h"
#include "media/decode/MediaHooks.h"

#include "startup/InitExe.h"

void InstallMediaStartupHooks() {
    TStartupHooks &hooks = StartupHooks();
    hooks.LoadFFmpeg = [] { return InstallAndLoadLib(); };
    // A missing HEIF library only makes every HEIF call answer "not loaded".
    hooks.LoadHeif = [] { Heif::LoadRessources(); };
    hooks.MediaStartup = [] {
        MicrosoftMediaFoundation::MFStartup();
        // Workers bound video thumbnails by the screen's size; Qt's screens may only be asked
        // on this (the UI) thread, so the size is read once here for them.
        ReadScreenSizeForDecoders();
    };
    hooks.MediaShutdown = [] {
        MicrosoftMediaFoundation::MFShutdown();
        // Every decoding thread has ended with the main window.
        FreeRessources();
    };
}
