// The general library: one include for the pure helpers every subsystem uses (texts, numbers,
// dates, masks, paths, colours). Each theme lives in its own header, listed here.
#pragma once

#include "core/DateTimeText.h"
#include "core/DateWord.h"
#include "core/DeleteUtils.h"
#include "core/FileUtils.h"
#include "core/FuzzyText.h"
#include "core/GrowArray.h"
#include "core/Hsl.h"
#include "core/Masks.h"
#include "core/NumText.h"
#include "core/PathText.h"
#include "core/StringsBank.h"
#include "core/ShellOps.h"
#include "core/SysFunctions.h"
#include "core/TextConv.h"
