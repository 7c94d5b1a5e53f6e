// How the start-up shows a message before (and while) the main window exists. The start-up
// library has no widgets: the process entry installs a handler that shows the program's message
// dialog; without one the text goes to standard error.
#pragma once

#include <QString>

#include <functional>

enum class eStartupMessageKind { Warning = 0, Error = 1, Plain = 2 };

using TStartupMessageHandler = std::function<void(eStartupMessageKind kind, const QString &text)>;

void SetStartupMessageHandler(TStartupMessageHandler handler);
// Shows the text through the handler; after a termination request (platform/TermSignal.h), in an
// unattended run (startup/CommandLine.h), or without a handler, writes it to standard error
// instead.
void ShowStartupMessage(eStartupMessageKind kind, const QString &text);
