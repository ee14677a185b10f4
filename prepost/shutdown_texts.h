// Which localized strings the shutdown prompt shows, by prompt mode and edition.
#pragma once

#include <cstdint>

// Prompt modes: the first prompt, every later one, every one while the host flag is set.
enum PromptMode : int32_t {
    kPromptFirst = 0,
    kPromptAgain = 1,
    kPromptHostFlag = 2,
};

// Editions: 1 the viewer, 2 the full edition.
enum Edition : int32_t {
    kEditionViewer = 1,
    kEditionFull = 2,
};

// Identifier of the prompt's message; null for a mode outside the three.
const char* PromptMessageId(int32_t mode, int32_t edition);
// Identifier of the text shown while waiting for the application to close.
const char* WaitingTextId(int32_t edition);

extern const char kTitleId[];
extern const char kCancelLabelId[];
extern const char kContinueLabelId[];
