// Texts the settings take from outside: the manual host-name list (a stored string), a stored
// control's date-time text, and metadata texts normalised before comparison. None may crash; the
// host list stays sorted and free of case duplicates and survives its own text; a date-time that
// parses comes back from its stored form to the same minute.
// Input: byte 0 chooses the normalisation bits; the rest is the text (UTF-8).
#include "settings/GlobalSettings.h"
#include "settings/SettingsRules.h"
#include "ui/ControlsRegistry.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int filter = data[0] & 7;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    THostNameList list;
    list.SetText(text);
    const QStringList items = list.Items();
    for (qsizetype i = 1; i < items.size(); ++i)
        if (items[i - 1].compare(items[i], Qt::CaseInsensitive) >= 0) __builtin_trap();
    THostNameList again;
    again.SetText(list.Text());
    if (again.Items() != items) __builtin_trap();

    const QDateTime parsed = TControlsRegistry::ParseDateTimeText(text);
    if (parsed.isValid()) {
        const QDateTime back =
            TControlsRegistry::ParseDateTimeText(TControlsRegistry::DateTimeText(parsed));
        if (!back.isValid() || back.date() != parsed.date() ||
            back.time().hour() != parsed.time().hour() ||
            back.time().minute() != parsed.time().minute())
            __builtin_trap();
    }

    (void)NormaliseText(text, filter);
    return 0;
}
