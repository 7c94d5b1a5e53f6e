// What the dialogs of this folder take from the start-up: the interface text of an id (the
// English text when no table is loaded) and the opener of web links. The start-up installs
// its own; tests install recording ones.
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
// english with %0%, %1%, ... replaced by the arguments in order.
QString UiLangStringArgs(int id, const QString &english, const QStringList &args);
void OpenUrl(const QUrl &url);
