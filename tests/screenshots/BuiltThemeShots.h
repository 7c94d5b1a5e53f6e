// A fixture for pictures of forms in the build's own themes: skipped when the themes were not
// built, with the data module the forms take their pictures from, and the program's look put
// back after each test. The form with a language table also gives its captions a table of its
// own. kShotThemes names each shipped theme and the tag its pictures carry.
#pragma once

#include "startup/Lang.h"
#include "support/TestEnv.h"
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplier.h"
#include "ui/theme/Themes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

struct ShotTheme {
    const char *folder, *shot;
};
inline constexpr ShotTheme kShotThemes[] = {{"QBK Blue", "blue"}, {"QBK Dark", "dark"}};

class BuiltThemeShots : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QCoreApplication::applicationDirPath() + "/../themes";
        if (!QFileInfo::exists(built + "/QBK Blue/Theme.ini")) GTEST_SKIP() << "themes not built";
        SetThemesFolderOverride(built);
        if (!dmContainer) dmContainer = std::make_unique<TdmContainer>();
    }
    void TearDown() override {
        LoadStyle(QString());
        ApplyThemePalette(nullptr);
        Theme = TThemeData();
        SetThemesFolderOverride(QString());
    }
    TThemes themes_;
};

class BuiltThemeShotsWithLang : public BuiltThemeShots {
protected:
    void SetUp() override {
        BuiltThemeShots::SetUp();
        if (IsSkipped()) return;
        lang_ = std::make_unique<TLangResources>(langDir_.path(), "<Quellbrook>");
        lang_->SetSource(3);
        previous_ = gLangResources.exchange(lang_.get());
    }
    void TearDown() override {
        if (lang_) gLangResources = previous_;
        BuiltThemeShots::TearDown();
    }
    qbtest::TempDir langDir_;
    std::unique_ptr<TLangResources> lang_;
    TLangResources *previous_ = nullptr;
};
