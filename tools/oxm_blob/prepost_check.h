// The pre/post-app blob's checker: the parameter string and the prompt's texts, said as findings.
#pragma once

#include "tools/oxm_blob/findings.h"

namespace blob_check {

// Reads the blob with the plug-in's own reader and adds what it finds to the sink.
void CheckPrePostBlob(const std::string& blob, Sink& sink);

}  // namespace blob_check
