/*
 * Mirrors input widgets into a settings key and back. SaveControls and LoadControls each hand a
 * per-widget lambda to Walk, which goes depth first through the direct children of every
 * registered container in the order they were added. Walk descends into recognised containers that
 * have children and calls the lambda for each widget whose exact class KindOf recognises and that
 * has an object name. The save lambda writes one typed value per name. The load lambda reads it
 * back, and any ERegistryException for one widget only adds that name to the returned list, so one
 * bad value never stops the rest.
 */
#include "ui/ControlsRegistry.h"

#include "core/Logs.h"
#include "platform/Registry.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>

#include <functional>

using platform::ERegistryException;
using platform::TRegistry;

namespace {

// None marks a widget that is neither stored nor read; Walk never passes it to the save or load
// lambdas.
enum class eKind { None, Check, Toggle, Edit, Spin, ComboIndex, ComboText, DateTime, Memo };

// The exact meta-object class name is compared, so a subclass of QLineEdit, for instance, yields
// None. An editable QComboBox is stored by its text and a fixed one by its index, since an
// editable one can hold text that is no item.
eKind KindOf(QWidget *w) {
    const char *cls = w->metaObject()->className();
    if (qstrcmp(cls, "QCheckBox") == 0) return eKind::Check;
    if (qstrcmp(cls, "ToggleSwitch") == 0) return eKind::Toggle;
    if (qstrcmp(cls, "QLineEdit") == 0) return eKind::Edit;
    if (qstrcmp(cls, "QSpinBox") == 0) return eKind::Spin;
    if (qstrcmp(cls, "QComboBox") == 0)
        return static_cast<QComboBox *>(w)->isEditable() ? eKind::ComboText : eKind::ComboIndex;
    if (qstrcmp(cls, "QDateTimeEdit") == 0 || qstrcmp(cls, "QDateEdit") == 0 ||
        qstrcmp(cls, "QTimeEdit") == 0)
        return eKind::DateTime;
    if (qstrcmp(cls, "QPlainTextEdit") == 0) return eKind::Memo;
    return eKind::None;
}

// The widget whose children are walked, or null when w is no container.
QWidget *WalkRoot(QWidget *w) {
    // Unlike ContainerRoot, only these four exact classes count as containers below the registered
    // level. A QScrollArea without an inner widget gives null, which Walk treats like a widget
    // with no children.
    const char *cls = w->metaObject()->className();
    if (qstrcmp(cls, "QScrollArea") == 0) return static_cast<QScrollArea *>(w)->widget();
    if (qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QFrame") == 0 ||
        qstrcmp(cls, "QGroupBox") == 0)
        return w;
    return nullptr;
}

// Direct children only, so Walk does the recursion itself; a null container, such as an empty
// scroll area, gives an empty list.
QList<QWidget *> ChildWidgets(QWidget *w) {
    return w ? w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
             : QList<QWidget *>();
}

// A widget without a "tag" property reads as 0 and is never skipped, and a mask of 0 skips
// nothing. Example: tag 6 with mask 4 shares bit 4, so the widget is left out.
bool Skipped(QWidget *w, int32_t mask) {
    return (w->property("tag").toInt() & mask) != 0;
}

void Walk(QWidget *container, int32_t mask, const std::function<void(QWidget *, eKind)> &apply) {
    // The child list is taken again at every step: applying a value may add or remove children.
    for (qsizetype i = 0;; ++i) {
        const QList<QWidget *> children = ChildWidgets(container);
        if (i >= children.size()) break;
        QWidget *child = children[i];
        // Skipping here also prunes the child's whole subtree, because the recursion below is
        // never reached.
        if (Skipped(child, mask)) continue;
        QWidget *inner = WalkRoot(child);
        // A container is either walked into or, when it has no children, classified. KindOf gives
        // None for every container class, so an empty container is passed over.
        if (inner && !ChildWidgets(inner).isEmpty()) {
            Walk(inner, mask, apply);
            continue;
        }
        const eKind kind = KindOf(child);
        // A nameless widget has no value name to be stored under, so it is left alone.
        if (kind != eKind::None && !child->objectName().isEmpty()) apply(child, kind);
    }
}

// The registered widget itself is walked whatever its class. Only a scroll area is replaced by its
// inner widget, which may be null and then yields no children.
QWidget *ContainerRoot(QWidget *registered) {
    if (qstrcmp(registered->metaObject()->className(), "QScrollArea") == 0)
        return static_cast<QScrollArea *>(registered)->widget();
    return registered;
}

} // namespace

TControlsRegistry::TControlsRegistry(int32_t skipMask) : skipMask_(skipMask) {}

TControlsRegistry::~TControlsRegistry() = default;

// The registration order is the walk order for both saving and loading.
void TControlsRegistry::AddControl(QWidget *container) {
    containers_.append(container);
}

QString TControlsRegistry::DateTimeText(const QDateTime &value) {
    // The C locale keeps digits and separators fixed whatever the user's locale, so a profile
    // saved under one locale loads under another. HH is the zero-padded 24-hour hour, and seconds
    // are dropped.
    return QLocale::c().toString(value, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDateTime TControlsRegistry::ParseDateTimeText(const QString &text) {
    // Compiled once. It accepts surrounding blanks, a four-digit year, a one- or two-digit month,
    // day and hour, two-digit minutes, and optional two-digit seconds that default to 0.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The pattern admits values such as month 13 or hour 25; QDate and QTime reject them here,
    // giving the invalid result that LoadControls treats as unreadable.
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time);
}

void TControlsRegistry::SaveControls(const QString &key) {
    TRegistry reg(platform::KEY_WRITE);
    // The path is given a leading backslash, and true asks for the key to be created when it is
    // missing.
    if (!reg.OpenKey(QLatin1Char('\\') + key, true))
        throw ERegistryException(QStringLiteral("Cannot open or create '%1'").arg(key));
    const auto write = [&reg](QWidget *w, eKind kind) {
        const QString name = w->objectName();
        switch (kind) {
        case eKind::Check:
        case eKind::Toggle:
            // ToggleSwitch derives from QCheckBox, so the same cast serves both kinds.
            reg.WriteInteger(name, static_cast<QCheckBox *>(w)->isChecked() ? 1 : 0);
            break;
        case eKind::Edit: reg.WriteString(name, static_cast<QLineEdit *>(w)->text()); break;
        case eKind::Spin: reg.WriteInteger(name, static_cast<QSpinBox *>(w)->value()); break;
        case eKind::ComboIndex:
            reg.WriteInteger(name, static_cast<QComboBox *>(w)->currentIndex());
            break;
        case eKind::ComboText:
            reg.WriteString(name, static_cast<QComboBox *>(w)->currentText());
            break;
        case eKind::DateTime:
            reg.WriteString(name, DateTimeText(static_cast<QDateTimeEdit *>(w)->dateTime()));
            break;
        case eKind::Memo:
            // Plain newlines become CR LF for storage, and LoadControls turns them back. Example:
            // the two lines "a" and "b" are stored as a, CR, LF, b.
            reg.WriteString(name, static_cast<QPlainTextEdit *>(w)->toPlainText().replace(
                                      QLatin1Char('\n'), QStringLiteral("\r\n")));
            break;
        case eKind::None: break;
        }
    };
    for (QWidget *container : containers_) Walk(ContainerRoot(container), skipMask_, write);
    reg.CloseKey();
    reg.Flush();
}

QStringList TControlsRegistry::LoadControls(const QString &key) {
    QStringList skipped;
    TRegistry reg(platform::KEY_READ);
    // A missing key returns an empty list without a log entry, and opening it read-only does not
    // create it.
    if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + key)) return skipped;
    const auto read = [&reg, &skipped](QWidget *w, eKind kind) {
        const QString name = w->objectName();
        // Each ERegistryException in this block, whether from the reads or from the range and
        // parse checks below, only records the name; the widget keeps its value and the walk goes
        // on.
        try {
            switch (kind) {
            case eKind::Check:
            case eKind::Toggle:
                static_cast<QCheckBox *>(w)->setChecked(reg.ReadInteger(name) != 0);
                break;
            // QSpinBox::setValue bounds the value to the spin box's range, so a stored integer
            // outside it is clamped rather than skipped.
            case eKind::Spin: static_cast<QSpinBox *>(w)->setValue(reg.ReadInteger(name)); break;
            case eKind::ComboIndex: {
                auto *combo = static_cast<QComboBox *>(w);
                const int32_t index = reg.ReadInteger(name);
                // -1 is allowed and clears the selection, matching what SaveControls writes for a
                // combo with none. Example: with three items, 2 is set, while 3 is refused and the
                // name is skipped.
                if (index < -1 || index >= combo->count())
                    throw ERegistryException(
                        QStringLiteral("Index out of range for '%1'").arg(name));
                combo->setCurrentIndex(index);
                break;
            }
            default: {
                // Text kinds: a missing value is skipped too, so a control added after the
                // profile was saved keeps what it shows.
                if (!reg.ValueExists(name))
                    throw ERegistryException(
                        QStringLiteral("Failed to get data for '%1'").arg(name));
                const QString text = reg.ReadString(name);
                if (kind == eKind::Edit)
                    static_cast<QLineEdit *>(w)->setText(text);
                else if (kind == eKind::ComboText)
                    static_cast<QComboBox *>(w)->setCurrentText(text);
                else if (kind == eKind::Memo)
                    static_cast<QPlainTextEdit *>(w)->setPlainText(
                        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
                else if (kind == eKind::DateTime) {
                    // The result is also invalid for text that matches the pattern but names no
                    // real date or time.
                    const QDateTime value = ParseDateTimeText(text);
                    if (!value.isValid())
                        throw ERegistryException(
                            QStringLiteral("Invalid date and time for '%1'").arg(name));
                    static_cast<QDateTimeEdit *>(w)->setDateTime(value);
                }
                break;
            }
            }
        } catch (const ERegistryException &) {
            skipped << name;
        }
    };
    for (QWidget *container : containers_) Walk(ContainerRoot(container), skipMask_, read);
    // One warning covers all skipped names, and it is written only when a log exists; the list is
    // returned either way.
    if (!skipped.isEmpty() && gLogs)
        gLogs->Log(
            QStringLiteral("Sregistry"), __LINE__, QStringLiteral("LoadControls"),
            QStringLiteral("Stored controls missing or unreadable in '%1'; they keep their values")
                .arg(key),
            llWarning, skipped.join(QStringLiteral(", ")));
    return skipped;
}
