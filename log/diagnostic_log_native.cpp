// The native build has no log file: lines are formatted and dropped, so that the parsers'
// logging paths still run under the sanitizers. No DiagnosticLog is made here, so its members
// (which own a FileObject, a Windows file) are not defined either.
#include "log/diagnostic_log.h"
#include "log/log_text.h"

namespace {
size_t g_droppedBytes = 0;
}

const Utf8String& LogFileName()
{
    static const Utf8String name = "pellionPI.log";
    return name;
}

Utf8String FormatLogTimestamp()
{
    return "01/01/2000 (00:00:00)";
}

void LogLine(const Utf8String& text)
{
    const Utf8String line = FormatLogTimestamp() + " : " + LogText(text) + "\r\n";
    g_droppedBytes += line.size();
}

void CloseLog() noexcept {}
