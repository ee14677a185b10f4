// The pre/post-app blob: the parameter string and the localized strings.
#pragma once

#include "platform/text.h"

#include <string>

class StringToolbox;

void ParsePrePostApp(const std::string& blob, Utf8String& parameters, StringToolbox& toolbox);
