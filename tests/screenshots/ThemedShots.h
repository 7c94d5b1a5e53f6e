// A test fixture for pictures of widgets in the shipped themes: the language table the captions
// come from and the build's themes folder, restored after each test; Apply(name) makes a theme
// the program's look.
#pragma once

#include "startup/Lang.h"
#include "support/TestEnv.h"
#include "ui/theme/ThemeApplier.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class ThemedShots : public ::testing::Test {
protected:
    void SetUp() override {
        lang_ = std::make_unique<TLangResources>(dir_.path(), "<Quellbrook>");
        lang_->SetSource(3);
        previous_ = gLangResources.exchange(lang_.get());
        SetThemesFolderOverride(
            QDir(QCoreApplication::applicationDirPath() + "/../themes").absolutePath());
    }
    void TearDown() override {
        SetThemesFolderOverride(QString());
        gLangResources = previous_;
    }
    bool Apply(const QString &theme) {
        try {
            ApplyTheme(themes_, theme, TThemeTargets());
        } catch (...) {
            return false;
        }
        return themes_.Name == theme;
    }

    qbtest::TempDir dir_;
    std::unique_ptr<TLangResources> lang_;
    TLangResources *previous_ = nullptr;
    TThemes themes_;
};
