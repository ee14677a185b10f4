// Which localized strings the shutdown prompt shows, by prompt mode and edition.
#pragma once

#include <cstdint>

// Prompt modes: the first prompt, every later one, every one while the host flag is set.
enum class PromptMode : int32_t {
    kFirst = 0,
    kAgain = 1,
    kHostFlag = 2,
};

enum class Edition : int32_t {
    kViewer = 1,
    kFull = 2,
};

// Identifier of the prompt's message; null for a mode outside the three.
const char* PromptMessageId(PromptMode mode, Edition edition);
// Identifier of the text shown while waiting for the application to close.
const char* WaitingTextId(Edition edition);

extern const char kTitleId[];
extern const char kCancelLabelId[];
extern const char kContinueLabelId[];
