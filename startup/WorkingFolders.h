// The start-up steps that make the program's data folders exist before anything writes into
// them: the working folder before the log, then (with the log) a fresh temporary folder, the
// package folder Misc2 and the cache tree (thumbnails in 256 sub-folders per media kind, and the
// WPD, ZIP and Player folders).
#pragma once

#include <cstdint>

// 0 when the working folder exists or was made and is the user's own (others' write rights taken
// away); 1 after the Error message naming the folder, the error number (5 for a folder of someone
// else) and the deepest existing parent.
int32_t PrepareWorkingDirectoryStep1();
// Empties the temporary folder (deleted and made again, for this user only) and makes Misc2 and
// the cache tree; 0 when the temporary and Misc2 folders exist afterwards, else 1 (logged, and
// shown as the Error message of step 1).
int32_t PrepareWorkingDirectoryStep2();
// 0 when the whole cache tree exists; 1 at the first folder that cannot be made (Warning logged,
// the folders after it are not made at this start).
int32_t CreateAllCacheDirectories();
