// The product application's executable path from the registry keywords "rk", "rsk", "rv", "exeapp".
#pragma once

#include "prepost/param_parser.h"

#include <memory>

// The value as UTF-16, or null when it is empty.
std::unique_ptr<WideString> ParamToWide(const ParsedParam& param);
// ParamToWide of Get(index), or an empty string when absent or empty.
WideString ParamText(const CParamParser& parser, int32_t index);
bool GetAppPath(const CParamParser& parser, WideString& path);
