/*
 * Maps prompt mode and edition to string identifiers, which the prompt then looks up in its string
 * table; no text is held here.
 */
#include "prepost/shutdown_texts.h"

const char kTitleId[] = "IDS_SHUTDOWN_TITLE";
const char kCancelLabelId[] = "IDS_SHUTDOWN_CANCEL";
const char kContinueLabelId[] = "IDS_SHUTDOWN_CONTINUE";

const char* PromptMessageId(PromptMode mode, Edition edition)
{
    const bool viewer = edition == Edition::kViewer;
    switch (mode) {
    case PromptMode::kFirst:
        return viewer ? "IDS_AUTOSHUTDOWN_MSG_LUM" : "IDS_AUTOSHUTDOWN_MSG_PELL";
    case PromptMode::kAgain:
        return viewer ? "IDS_SHUTDOWN_MSG_LUM" : "IDS_SHUTDOWN_MSG_PELL";
    case PromptMode::kHostFlag:
        return viewer ? "IDS_PDFINBROWSER_MSG_LUM" : "IDS_PDFINBROWSER_MSG_PELL";
    }
    // Reached only by a value cast from outside the enum; ChooseDialogStrings tests for this null
    // and reports the mode's number instead.
    return nullptr;
}

const char* WaitingTextId(Edition edition)
{
    // The full edition's waiting text carries no edition suffix.
    return edition == Edition::kViewer ? "IDS_PLEASEWAIT_MSG_LUM" : "IDS_PLEASEWAIT_MSG";
}
