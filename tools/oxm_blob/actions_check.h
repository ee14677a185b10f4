// The action blob's checker: what the reader would make of each item, said as findings.
#pragma once

#include "tools/oxm_blob/findings.h"

namespace blob_check {

// Reads the blob with the plug-in's own reader and adds what it finds to the sink.
void CheckActionBlob(const std::string& blob, Sink& sink);

}  // namespace blob_check
