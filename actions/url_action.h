// The URL action: pings the version-location service with what is installed where, and logs
// the size the service reports. It never fails a run.
#pragma once

#include "actions/action_blob_reader.h"
#include "actions/do_action_item.h"

#include <string>

class URLDoActionItem : public DoActionItem {
public:
    URLDoActionItem(const Utf8String& name, int32_t version, const Utf8String& productId, const Utf8String& secondText,
                    bool viewer, const std::string& url, URLOperation operation);
    // Always true.
    bool Do() override;

    bool Viewer() const { return viewer_; }
    const std::string& URL() const { return url_; }
    URLOperation Operation() const { return operation_; }
    // After Do: the ping URL when its request reached neither the service nor a proxy that took
    // it, else empty.
    const std::string& UnsentPing() const { return unsent_; }

private:
    bool viewer_;
    std::string url_;    // the service address, without query
    URLOperation operation_;
    std::string unsent_;
};
