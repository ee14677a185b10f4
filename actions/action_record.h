// The action record document: which action ran up to which version.
#pragma once

// Saves the document when it holds changes, then closes its file. Called at unload.
void ReleaseActionRecordDocument();
