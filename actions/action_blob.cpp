#include "actions/action_blob.h"

bool ParseActionBlob(const Utf8String&, const Utf8String&, const std::string&, std::list<DoActionItem*>&)
{
    return true;
}

OXMPlugInReturnCode RunActionBlob(const Utf8String&, const Utf8String&, const std::string&)
{
    return OXMPlugInSuccess;
}
