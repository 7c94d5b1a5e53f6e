/*
 * Provides the Debug page's bit calculator and its debug switches. Two typed hexadecimal numbers
 * are parsed and combined by AND or XOR. The result is shown as a table giving the hex digits,
 * binary digits and set-bit count of each row, and errors go to an error box. The checkboxes set
 * the log level, the crash guard's crash mode, the window's DebugMode and whether the Debug tab is
 * shown. The global log and crash guard are touched only when they exist.
 */
#include "mainwindow/MainDebug.h"

#include "core/Logs.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainCache.h"
#include "scan/Crashfiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <bit>
#include <cctype>

namespace {

QString OperandText(const QString &typed) {
    // Only a lowercase "0x" is recognised: "ff" becomes "0xff", but "0Xff" becomes "0x0Xff" and
    // then fails to parse.
    return typed.startsWith(QLatin1String("0x")) ? typed : QStringLiteral("0x") + typed;
}

bool ToInt64(const QString &operand, uint64_t &value) {
    // The two prefix characters are skipped, and an operand with nothing after them is refused.
    QString digits = operand.mid(2);
    if (digits.isEmpty()) return false;
    for (QChar c : digits)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) return false;
    int start = 0;
    while (start < digits.size() - 1 && digits[start] == QLatin1Char('0')) ++start;
    digits = digits.mid(start);
    // More than 16 significant digits would not fit in 64 bits and are refused.
    if (digits.size() > 16) return false;
    bool ok = false;
    value = digits.toULongLong(&ok, 16);
    return ok;
}

QString BinOfHexDigits(const QString &digits) {
    QString out;
    for (QChar c : digits)
        out += QStringLiteral("%1").arg(QString(c).toUInt(nullptr, 16), 4, 2, QLatin1Char('0'));
    return out;
}

QString OperandLine(const char *letter, const QString &operand, uint64_t value) {
    // The hex and binary columns show the typed digits, at most 16 of them, left-padded with
    // zeros, while the count uses the parsed value. For example, "0xf" shows "000000000000000f",
    // 60 zeros followed by "1111", and a count of 4.
    const QString shown = operand.mid(2, 16);
    return QString::fromLatin1(letter) + QStringLiteral(":   ") + shown.rightJustified(16, QLatin1Char('0')) +
           QLatin1Char('\t') + BinOfHexDigits(shown).rightJustified(64, QLatin1Char('0')) + QLatin1Char('\t') +
           QString::number(std::popcount(value));
}

} // namespace

bool DebugBitLines(const QString &a, const QString &b, bool isXor, QStringList &lines, QString &error) {
    const QString opA = OperandText(a), opB = OperandText(b);
    uint64_t va = 0, vb = 0;
    // The pairs hold references, so ToInt64 writes directly into va and vb. The first invalid
    // operand stops the loop and is named with its 0x prefix.
    for (const auto &[op, v] : {std::pair<const QString &, uint64_t &>{opA, va}, {opB, vb}})
        if (!ToInt64(op, v)) {
            error = QStringLiteral("'%1' is not a valid integer value").arg(op);
            return false;
        }
    // For example, A "f0" and B "3c" give AND 0x30 with 2 bits set, or XOR 0xCC with 4 bits set.
    const uint64_t r = isXor ? (va ^ vb) : (va & vb);
    // The header spacing and the 102 dashes line up the columns. The result row shows 16 uppercase
    // hex digits and 64 binary digits.
    lines = {QStringLiteral("           Hex") + QString(40, QLatin1Char(' ')) + QStringLiteral("Bin") +
                 QString(37, QLatin1Char(' ')) + QStringLiteral("BitSet"),
             OperandLine("A", opA, va), OperandLine("B", opB, vb), QString(102, QLatin1Char('-')),
             QString::fromLatin1(isXor ? "XOR " : "AND ") + QLatin1Char(':') +
                 QStringLiteral("%1").arg(r, 16, 16, QLatin1Char('0')).toUpper() + QLatin1Char('\t') +
                 QStringLiteral("%1").arg(r, 64, 2, QLatin1Char('0')) + QLatin1Char('\t') +
                 QString::number(std::popcount(r))};
    return true;
}

void ConnectDebugControls(TfMain &w) {
    TfMain *pw = &w;
    // The controls are looked up again on each click, and if any one is missing the click does
    // nothing.
    auto calc = [pw](bool isXor) {
        auto *a = pw->Ctl<QLineEdit>("leDebugNumberA");
        auto *b = pw->Ctl<QLineEdit>("leDebugNumberB");
        auto *memo = pw->Ctl<QPlainTextEdit>("mDebugDivers");
        if (!a || !b || !memo) return;
        QStringList lines;
        QString error;
        if (!DebugBitLines(a->text(), b->text(), isXor, lines, error)) {
            MainMsg(error, 1);
            return;
        }
        memo->setPlainText(lines.join(QLatin1Char('\n')));
    };
    if (auto *b = w.Ctl<QPushButton>("bDebugXOR")) QObject::connect(b, &QPushButton::clicked, &w, [=] { calc(true); });
    if (auto *b = w.Ctl<QPushButton>("bDebugAND")) QObject::connect(b, &QPushButton::clicked, &w, [=] { calc(false); });
    // This button only writes a fixed text into the memo.
    if (auto *b = w.Ctl<QPushButton>("bDebugMemLeak"))
        QObject::connect(b, &QPushButton::clicked, &w, [pw] {
            if (auto *memo = pw->Ctl<QPlainTextEdit>("mDebugDivers")) memo->setPlainText(QStringLiteral("Memory Leak OFF"));
        });
    if (auto *cb = w.Ctl<QCheckBox>("cbLogLevel3"))
        QObject::connect(cb, &QCheckBox::toggled, &w, [](bool on) {
            // Checked gives log level 3 and unchecked gives 2.
            if (gLogs) gLogs->SetLevel(on ? 3 : 2);
        });
    if (auto *cb = w.Ctl<QCheckBox>("cbDebugMode"))
        QObject::connect(cb, &QCheckBox::toggled, &w, [pw](bool on) {
            if (gLogs) gLogs->SetLevel(on ? 3 : 2);
            if (gCrashFiles) gCrashFiles->SetCrashMode(on);
            pw->DebugMode = on;
            // The Debug page comes and goes with debug mode (its own button hides it sooner).
            if (auto *pc = pw->PageControl("pcMain")) pc->SetTabShown(pw->Ctl("tsDebug"), on);
        });
    if (auto *cb = w.Ctl<QCheckBox>("cbCrashMode"))
        QObject::connect(cb, &QCheckBox::toggled, &w, [](bool on) {
            // This changes the crash mode alone; the log level and DebugMode stay as they are.
            if (gCrashFiles) gCrashFiles->SetCrashMode(on);
        });
}
