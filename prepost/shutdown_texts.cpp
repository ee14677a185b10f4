#include "prepost/shutdown_texts.h"

const char kTitleId[] = "IDS_SHUTDOWN_TITLE";
const char kCancelLabelId[] = "IDS_SHUTDOWN_CANCEL";
const char kContinueLabelId[] = "IDS_SHUTDOWN_CONTINUE";

const char* PromptMessageId(int32_t mode, int32_t edition)
{
    const bool viewer = edition == kEditionViewer;
    switch (mode) {
    case kPromptFirst:
        return viewer ? "IDS_AUTOSHUTDOWN_MSG_LUM" : "IDS_AUTOSHUTDOWN_MSG_PELL";
    case kPromptAgain:
        return viewer ? "IDS_SHUTDOWN_MSG_LUM" : "IDS_SHUTDOWN_MSG_PELL";
    case kPromptHostFlag:
        return viewer ? "IDS_PDFINBROWSER_MSG_LUM" : "IDS_PDFINBROWSER_MSG_PELL";
    default:
        return nullptr;
    }
}

const char* WaitingTextId(int32_t edition)
{
    // The full edition's waiting text carries no edition suffix.
    return edition == kEditionViewer ? "IDS_PLEASEWAIT_MSG_LUM" : "IDS_PLEASEWAIT_MSG";
}
