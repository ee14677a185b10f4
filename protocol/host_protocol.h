// What the plug-in, the update manager and the product application agree on outside the binary
// contract: window messages, window class names and the name of the host's semaphore. Shared by
// the library, the host's client, the substitute programs and the tests; it depends on nothing.
#pragma once

namespace oxm_protocol {

// WM_USER, written out so that this header needs no system header.
constexpr unsigned kUserMessageBase = 0x0400;

// Asks the product application's main window to close; the application answers by closing or
// not at all.
constexpr unsigned kCloseRequestMessage = kUserMessageBase + 24;  // 1048
// Asks the host's message window for its shutdown flag; the answer is the flag.
constexpr unsigned kHostFlagMessage = kUserMessageBase + 1;  // 1025

// The host's message window, top-level or message-only, that answers kHostFlagMessage.
constexpr wchar_t kHostMessageWindowClass[] = L"OXMMsgWndClass";
// The update manager's own dialog, brought forward before the pre-app prompt.
constexpr wchar_t kHostDialogClass[] = L"UpdaterBaseDialogClass6";

// The host's semaphore: released once by the plug-in when ProcessActionBlob has done its work.
constexpr wchar_t kHostSemaphoreName[] = L"mUo__kBun1";

}  // namespace oxm_protocol
