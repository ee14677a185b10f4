#include "prepost/prepost_blob.h"

void ParsePrePostApp(const std::string&, Utf8String&, StringToolbox&) {}
