// Shared fixture of the settings tests: an empty store and a fresh record, and a log in a test
// folder whose records can be read back after it is closed.
#pragma once

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "settings/RegistryRoot.h"
#include "settings/StartupStep.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

namespace settingstest {

struct TRecord {
    QString Level;
    QString Text;
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each case normally runs in its own process; wiping keeps a whole-binary run honest too.
        {
            platform::TRegistry reg(platform::KEY_ALL_ACCESS);
            reg.DeleteKey(QStringLiteral("\\Software"));
        }
        for (const TSettingDef &def : SettingsCatalogue()) Scramble(def, 0);
        GlobalSettings.DefaultsApplied = false;
        StartupStepCounter = 0;
        logDir_ = std::make_unique<qbtest::TempDir>();
        gLogs = new TLogs(3, false, logDir_->path());
    }

    void TearDown() override {
        if (gLogs) delete static_cast<TLogs *>(gLogs);
    }

    // Closes the log and returns the records written after the opening ones.
    std::vector<TRecord> CloseLog() {
        delete static_cast<TLogs *>(gLogs);
        QByteArray bytes;
        QString error;
        std::vector<TRecord> out;
        EXPECT_TRUE(ReadLogBytes(logDir_->file(QStringLiteral("Logs.zip")), bytes, error))
            << error.toStdString();
        for (const TLogRecordText &r : ParseLog(bytes).Records) out.push_back({r.Level, r.Text});
        return out;
    }

    static std::vector<TRecord> WithLevel(const std::vector<TRecord> &records,
                                          const QString &level) {
        std::vector<TRecord> out;
        for (const TRecord &r : records)
            if (r.Level == level) out.push_back(r);
        return out;
    }

    // The step descriptions ("Begin Step 1", "End Step 1", ...) of the settings steps in order.
    static QStringList StepRecords(const std::vector<TRecord> &records) {
        QStringList out;
        static const QRegularExpression step(QStringLiteral("(Begin|End) Step \\d+"));
        for (const TRecord &r : records)
            if (r.Text.contains(QLatin1String("RegistryLoadStep1")) ||
                r.Text.contains(QLatin1String("RegistrySaveStep1"))) {
                const QRegularExpressionMatch m = step.match(r.Text);
                if (m.hasMatch()) out << m.captured(0);
            }
        return out;
    }

public:
    // Gives one setting a value derived from seed, different from its default for seed != 0 and
    // different between settings (so a swapped binding shows).
    static void Scramble(const TSettingDef &def, int seed) {
        const qsizetype index = &def - SettingsCatalogue().data();
        TSettingField field = def.Field(GlobalSettings);
        const int32_t number = seed == 0 ? 0 : int32_t(seed * 1000 + index) * (index % 2 ? -1 : 1);
        if (auto **v = std::get_if<TSettingInt *>(&field))
            **v = number;
        else if (auto **t = std::get_if<TSettingText *>(&field))
            **t = seed == 0 ? QString() : QStringLiteral("v%1-%2 \u00e9").arg(seed).arg(index);
        else if (auto **q = std::get_if<std::atomic<uint64_t> *>(&field))
            **q = seed == 0 ? 0 : 0x100000000ull * uint64_t(seed) + uint64_t(index);
        else if (auto **b = std::get_if<std::atomic<uint8_t> *>(&field))
            **b = uint8_t(seed == 0 ? 0 : 200 + seed);
        else if (auto **h = std::get_if<THostNameList *>(&field))
            (*h)->SetText(seed == 0 ? QString()
                                    : QStringLiteral("\\\\host%1\r\n\\\\ALPHA").arg(seed));
    }

    static QStringList Snapshot() {
        QStringList out;
        for (const TSettingDef &def : SettingsCatalogue())
            out << QString::fromLatin1(def.Name) + QLatin1Char('=') +
                       SettingValueText(def, GlobalSettings, false);
        return out;
    }

protected:
    std::unique_ptr<qbtest::TempDir> logDir_;
};

} // namespace settingstest
