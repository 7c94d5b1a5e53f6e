// Overrides of the built-in cards from the settings store: one subkey per card under
// "<root>\IdCards\Ext" (named by the card's key) and "<root>\IdCards\Codec" (named by the codec
// id in decimal), each holding optional DWORD values for the fields to change. Every value is
// read on its own: a missing or mistyped one keeps the field. All changes go to one log record.
#include "filetypes/IdCards.h"

#include "core/Logs.h"
#include "filetypes/CodecName.h"
#include "platform/Registry.h"

namespace {

// Reads one DWORD; false (and nothing stored) when the value is missing or not a DWORD.
bool ReadDword(platform::TRegistry &reg, bool opened, const QString &name, uint32_t &out) {
    if (!opened) return false;
    try {
        out = uint32_t(reg.ReadInteger(name));
        return true;
    } catch (const platform::ERegistryException &) {
        return false;
    }
}

QStringList SubkeyNames(platform::TRegistry &reg, const QString &keyPath) {
    QStringList names;
    reg.CloseKey();
    // The key is created on first use, so that it is there to be filled in by hand.
    if (reg.OpenKey(keyPath, true)) {
        reg.GetKeyNames(names);
        reg.CloseKey();
    }
    return names;
}

} // namespace

void TExtIdCards::LoadFromIdCardsExtRegistry(platform::TRegistryStore &store) {
    FOverrideLog.clear();
    const QString keyPath = FSettings.RegistryRoot + QStringLiteral("\\IdCards\\Ext");
    QString log;
    {
        platform::TRegistry reg(platform::KEY_READ, store);
        reg.SetRootKey(platform::HKEY_CURRENT_USER);
        const QStringList names = SubkeyNames(reg, keyPath);
        for (const QString &name : names) {
            bool found = false;
            ExtIdCard card = *Find(name, &found);
            const bool opened = reg.OpenKey(keyPath + u'\\' + name, false);
            uint32_t v = 0;
            if (ReadDword(reg, opened, QStringLiteral("FT"), v)) card.FT = int8_t(v & 0xFF);
            if (ReadDword(reg, opened, QStringLiteral("FF"), v)) card.FF = uint16_t(v & 0xFFFF);
            if (ReadDword(reg, opened, QStringLiteral("SFF"), v)) card.SFF = uint8_t(v & 0xFF);
            if (ReadDword(reg, opened, QStringLiteral("Excluded"), v))
                card.Excluded = int8_t(v & 0xFF);
            if (ReadDword(reg, opened, QStringLiteral("Transparent"), v))
                card.Transparent = int8_t(v & 0xFF);
            if (ReadDword(reg, opened, QStringLiteral("Metadata"), v)) card.Metadata = v;
            if (ReadDword(reg, opened, QStringLiteral("Crc3"), v)) card.Crc3 = uint8_t(v & 0xFF);
            if (ReadDword(reg, opened, QStringLiteral("eCodecViewer"), v)) card.CodecViewer = v;
            if (ReadDword(reg, opened, QStringLiteral("eCodecInfo"), v)) card.CodecInfo = v;
            if (ReadDword(reg, opened, QStringLiteral("eCodecHash"), v)) card.CodecHash = v;
            if (ReadDword(reg, opened, QStringLiteral("eCodecThumb"), v)) card.CodecThumb = v;
            reg.CloseKey();
            Put(name, card);
            log += name + QStringLiteral(":\t");
            ExtIdCardToText(log, card);
            log += found ? QStringLiteral("\t(IdCard updated)") : QStringLiteral("\t(New IdCard)");
            log += QStringLiteral("\r\n");
        }
    }
    FNone = &FCards.find(QStringLiteral("NONE"))->second;
    FOverrideLog = log;
    if (!log.isEmpty() && gLogs)
        gLogs->Log(QStringLiteral("IdCards"), 1091, QStringLiteral("LoadFromIdCardsExtRegistry"),
                   QStringLiteral("Some ExtIdCard have been overloaded"), llInfo, log, -1, false);
}

void TCodecIdCards::LoadFromIdCardsCodecRegistry(platform::TRegistryStore &store) {
    FOverrideLog.clear();
    const QString keyPath = FRegistryRoot + QStringLiteral("\\IdCards\\Codec");
    QString log;
    {
        platform::TRegistry reg(platform::KEY_READ, store);
        reg.SetRootKey(platform::HKEY_CURRENT_USER);
        const QStringList names = SubkeyNames(reg, keyPath);
        for (const QString &name : names) {
            const int32_t id = IdOfName(name);
            if (id == -1) continue; // not a codec id; the default card is never overridden
            bool found = false;
            CodecIdCard card = *Find(id, &found);
            const bool opened = reg.OpenKey(keyPath + u'\\' + name, false);
            uint32_t v = 0;
            if (ReadDword(reg, opened, QStringLiteral("Excluded"), v)) card.Excluded = int32_t(v);
            if (ReadDword(reg, opened, QStringLiteral("RealVideoMode"), v))
                card.RealVideoMode = int8_t(uint8_t(v & 0xFF)); // low 8 bits, signed
            reg.CloseKey();
            FCards[id] = card;
            QString codecName;
            GetCodecName(codecName, id);
            log += name + QStringLiteral(" (") + codecName + QStringLiteral("):\t");
            CodecIdCardToText(log, card);
            log += found ? QStringLiteral("\t(CodecIdCard updated)")
                         : QStringLiteral("\t(New CodecIdCard)");
            log += QStringLiteral("\r\n");
        }
    }
    FOverrideLog = log;
    if (!log.isEmpty() && gLogs)
        gLogs->Log(QStringLiteral("IdCards"), 1492, QStringLiteral("LoadFromIdCardsCodecRegistry"),
                   QStringLiteral("Some CodecIdCard have been overloaded"), llInfo, log, -1, false);
}
