// The parameters of the main window that live in its own controls: the two stored tables
// ("Controls" and "ParamsExpert" under the program's root key), their defaults, their restore at
// creation and their save at close. Each value is read under its own guard: a missing or damaged
// value takes its default alone, the others keep what was stored, and one warning names them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TfMain;
namespace platform {
class TRegistryStore;
}

struct TParamDef {
    const char *Value;   // value name in the subkey
    const char *Control; // objectName of the control
    char Kind;           // 'C' check box 0/1, 'I' list index, 'N' number field, 'S' text
    int Default;         // for C, I, N
    const char *TextDefault; // for S ("" with Computed: the storage folder)
};

// The two tables in their stored order.
const std::vector<TParamDef> &ParamsControlsTable();
const std::vector<TParamDef> &ParamsExpertTable();
inline const char kParamsControlsKey[] = "Controls";
inline const char kParamsExpertKey[] = "ParamsExpert";

// The integer written for a number field: its whole number, or its default when the text is
// empty or not a number.
int ParamNumberValue(const QString &text, int def);

// Every control of both tables to its default; cbShowParamsExpert and cbCrashMode unchecked.
void ResetParamsToDefaults(TfMain &w);
// Restores the controls (see the header comment). Returns the names that fell back to their
// default (empty at a normal start and at the first start).
QStringList RegistryLoadStep2(TfMain &w);
// Writes every value of both tables.
void RegistrySaveStep2(TfMain &w);

// The parameters pages' own actions: default parameters, the options whose change clears the
// signature cache (asked, refused while the database opens, undone on No), hiding the ribbon.
void ConnectParamsControls(TfMain &w);

// Fills MainHooks() with the two steps above.
void InstallParamsHooks();
