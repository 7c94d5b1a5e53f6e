// A diagnostic of where a run's time goes: with QB_TIME_STEPS set in the environment, each call
// writes one line to stderr with the milliseconds since the program's static data was set up
// (the shared libraries loaded), the calling thread and the step's name. Without the variable a
// call costs one relaxed load.
#pragma once

namespace platform {
void NoteTimeStep(const char *step);
}
