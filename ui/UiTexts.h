// What the dialogs of this folder take from the start-up: the interface text of an id (the
// English text when no table is loaded) and the opener of web links. The program installs the
// language tables' look-up before the start-up (InstallProgramHooks); tests install their own.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

using TUiTextLookup = std::function<QString(int id, const QString &english)>;
using TUrlOpener = std::function<void(const QUrl &url)>;

// Null restores the built-in English texts / the desktop's opener.
void SetUiTextLookup(TUiTextLookup lookup);
void SetUrlOpener(TUrlOpener opener);

QString UiLangString(int id, const QString &english);
// The text with %0%, %1%, ... replaced by the arguments as the language tables do: one pass per
// argument in order, each over the text the earlier passes left.
QString UiLangStringArgs(int id, const QString &english, const QStringList &args);
void OpenUrl(const QUrl &url);
