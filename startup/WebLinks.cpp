/*
 * Builds the program's web addresses. The server base comes from one of two registry values under
 * Misc, and GetServerBase picks which one to read. Site links decode the compiled-in address, join
 * a language text to it with JoinUrlParts, and may add the origin query.
 */
#include "startup/WebLinks.h"

#include "core/CharCrypt.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "startup/Lang.h"
#include "startup/SysInfo.h"

namespace {

// "https://www.quellbrook.example"
constexpr uint8_t kSiteAddress[] = {
    0x7F, 0x61, 0xEB, 0x45, 0xDF, 0x2F, 0x82, 0xF8, 0x2A, 0x25, 0xE6, 0x13, 0x31, 0x67, 0xDA, 0xEA,
    0x47, 0xC1, 0xED, 0xBA, 0x4E, 0x8E, 0xBC, 0xBD, 0xF1, 0x38, 0x52, 0x0B, 0x19, 0x36, 0xA6, 0x84};

QString Decode(const uint8_t *stored) {
    QByteArray clear;
    CharCrypt::DecodeStored(clear, stored);
    return QString::fromUtf8(clear);
}

QString ReadMiscString(const char *name) {
    platform::TRegistry reg(platform::KEY_READ);
    // A missing Misc key gives an empty address, the same result as an empty setting.
    if (!reg.OpenKeyReadOnly(RegistryAbsoluteKey(QStringLiteral("Misc")))) return QString();
    try {
        return reg.ReadString(QLatin1String(name)).trimmed();
    } catch (const platform::ERegistryException &) {
        return QString(); // a value of another type is no address
    }
}

QString WithOrigin(QString link, bool withOrigin) {
    // The query is appended last, after any language part, so it always ends the link.
    if (withOrigin) link += QStringLiteral("?ot=qbk");
    return link;
}

} // namespace

QString GetServerBase(int32_t eapihh, bool currentSystem) {
    // For example, eapihh 0 on a current system picks the current setting, while eapihh 1 picks
    // the old one even there.
    const bool current = eapihh == 2 || (eapihh != 1 && currentSystem);
    return ReadMiscString(current ? kServerAddressSetting : kServerAddressOldSetting);
}

QString GetServerBase() {
    return GetServerBase(GlobalSettings.EAPIHH.load(), GetWindowsVersionCode() >= kWindows10Code);
}

QString JoinUrlParts(const QString &first, const QString &second) {
    if (second.isEmpty()) return first;
    QString a = first;
    // Every trailing slash of the first part and every leading slash of the second is stripped, so
    // "a//" and "//b" give "a/b".
    QString b = second;
    while (a.endsWith(u'/')) a.chop(1);
    while (b.startsWith(u'/')) b.remove(0, 1);
    return a + u'/' + b;
}

QString GetSiteLink(bool withLanguagePart, bool withOrigin) {
    QString link = Decode(kSiteAddress);
    if (withLanguagePart) link = JoinUrlParts(link, GetLangString(50));
    return WithOrigin(link, withOrigin);
}

QString GetHelpLink(bool withOrigin) {
    return WithOrigin(JoinUrlParts(Decode(kSiteAddress), GetLangString(53)), withOrigin);
}

QString GetHelpLink2(bool withOrigin) {
    return WithOrigin(JoinUrlParts(Decode(kSiteAddress), GetLangString(54)), withOrigin);
}
