// The shutdown prompt's window fitted to its texts: its template copied from the plug-in's own
// module (mirrored for right-to-left languages), and its message measured with the dialog's font,
// the controls laid out and the dialog centred in its monitor's work area.
#pragma once

#include "platform/text.h"
#include "prepost/prompt_layout.h"

#include <windows.h>

#include <optional>
#include <vector>

// A copy of dialog template 1000 of module, mirrored when rightToLeft; none when the module has no
// such template. DWORDs keep the copy aligned as a template must be.
[[nodiscard]] std::optional<std::vector<DWORD>> CopyPromptTemplate(HMODULE module, bool rightToLeft);

// Gives the controls of a mirrored prompt right-to-left reading.
void SetRightToLeftReading(HWND dialog);

// Shows text in the message area and lays the dialog out around it: the area as tall as the text
// needs (never lower than it is), scrolling when the work area is too low, the buttons as wide as
// their labels. Answers the layout used.
PromptLayout ShowPromptMessage(HWND dialog, const WideString& text, bool rightToLeft);

// Gives the progress bar the message's text (the wait text) as its name for screen readers, both
// as its own text, which it never draws, and as the label just before it in the tab order.
void NameProgressBar(HWND dialog, HWND bar);
