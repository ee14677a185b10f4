// The native build has no log file: lines are formatted and dropped, so that the parsers'
// logging paths still run under the sanitizers.
#include "log/diagnostic_log.h"

#include "platform/file_object.h"

namespace {
size_t g_droppedBytes = 0;
}

DiagnosticLog::DiagnosticLog(const Utf8String& candidate) : path(candidate) {}
DiagnosticLog::~DiagnosticLog() = default;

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
    const Utf8String line = FormatLogTimestamp() + " : " + text + "\r\n";
    g_droppedBytes += line.size();
}

void CloseLog() {}
