// The product application's executable path from the registry keywords "rk", "rsk", "rv", "exeapp".
#pragma once

#include "prepost/param_parser.h"

#include <memory>

// The value as UTF-16, or null when it is empty.
std::unique_ptr<WideString> ParamToWide(const ParsedParam& param);
// ParamToWide of Get(index), or an empty string when absent or empty.
WideString ParamText(const CParamParser& parser, int32_t index);
// "app" as the edition is read from it: only a 7-bit ASCII value, else empty.
WideString AppEditionText(const CParamParser& parser);
// "Lumera" in any ASCII case names the viewer edition; anything else the full edition.
bool IsViewerEdition(const WideString& app);
// A REG_SZ or REG_EXPAND_SZ value (expanded); any other type counts as no path.
bool GetAppPath(const CParamParser& parser, WideString& path);
