// Criteria written as text, one "name=value" setting at a time: the developer tool, scripted
// scans and the tests fill a TScanCriteria this way. Values take a unit suffix where the
// criterion has units ("3GiB", "10%", "2s", "100m", "12px"); the value is converted to the
// record's unit (sizes bytes, times milliseconds, periods seconds, distances metres).
#pragma once

#include <QString>
#include <QStringList>

class TScanCriteria;

// Applies one setting; false (and *error set) for an unknown name or a bad value.
bool ApplyCriteriaSetting(TScanCriteria &criteria, const QString &setting,
                          QString *error = nullptr);
// Applies each setting in order after Clear, then CalculateConstants.
bool BuildCriteria(TScanCriteria &criteria, const QStringList &settings, QString *error = nullptr);
// The names ApplyCriteriaSetting knows, for help texts.
QStringList CriteriaSettingNames();
