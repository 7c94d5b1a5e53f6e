// The debug page's bit calculator and the three debug switches of the parameters pages.
#pragma once

#include <QString>
#include <QStringList>

class TfMain;

// The five lines of the calculator for the operands typed as a and b (hexadecimal, "0x" taken
// as a prefix), or false with error set when an operand is not a 64-bit hexadecimal number.
bool DebugBitLines(const QString &a, const QString &b, bool isXor, QStringList &lines, QString &error);

// Connects the calculator, the allocation report and the debug switches of the window.
void ConnectDebugControls(TfMain &w);
