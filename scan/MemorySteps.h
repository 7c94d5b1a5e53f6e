// A diagnostic of a scan's memory at its steps: with QB_MEMORY_STEPS set in the environment,
// each call writes one line to stderr with the step's name, the process's peak and current
// resident memory (anonymous and file-backed apart) and the bytes the C heap has handed out.
// Without the variable a call costs one relaxed load.
#pragma once

namespace nsScan {
void NoteMemoryStep(const char *step);
}
