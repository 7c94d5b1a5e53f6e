// The media libraries in the program's start-up and shut-down: FFmpeg is loaded at the end of
// the packages step (the start-up ends when it cannot be), libheif in its own step, the platform
// audio reader is started last; at shut-down the reader stops first and FFmpeg is unloaded.
// The program installs these hooks before the start-up runs; the developer tool, the tests and
// the benchmarks load the libraries themselves.
#pragma once

void InstallMediaStartupHooks();
