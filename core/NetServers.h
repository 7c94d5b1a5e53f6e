// Lists of the network's servers and shares, walked through a network provider (see
// platform/NetShares.h): used by selection by rules to find the server of a path, and by network
// discovery and the location tree for their error texts. May block for as long as the network
// takes to answer; run it off the UI thread.
#pragma once

#include "platform/NetShares.h"

#include <QStringList>

#include <cstdint>

// Kinds of names WNetServerEnum collects.
enum : int32_t { wnServers = 1, wnShares = 2 };

// Walks the resource tree below start (null: the network root) and appends server names (kind
// 1, full remote name) or share names (kind 2, the name below start) to list, in the order the
// provider gives them; containers are walked with hidden shares shown. A share is skipped at
// the first level unless showHidden, when it is hidden or its attributes cannot be read.
// 1 when the enumeration was opened and closed, 0 otherwise (each failure is logged).
int32_t WNetServerEnum(platform::INetProvider &provider, const platform::TNetResource *start,
                       QStringList &list, int32_t kind, bool showHidden);
int32_t WNetServerEnum(const platform::TNetResource *start, QStringList &list, int32_t kind,
                       bool showHidden);
// Every server of the network into list.
void GetServerEnum(platform::INetProvider &provider, QStringList &list);
void GetServerEnum(QStringList &list);
// "WNet error=<code>. <description> | <provider>"; out unchanged when there is no last error.
void WNetErrorText(platform::INetProvider &provider, QString &out);
