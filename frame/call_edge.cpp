#include "frame/call_edge.h"

#include "log/diagnostic_log.h"

void LogStoppedByException(const char* operation, const std::exception* caught) noexcept
{
    try {
        LogLine(Utf8String("  ") + operation + " stopped by an exception: " + (caught ? caught->what() : "unknown"));
    } catch (...) {
        // No memory even for the line: the call still ends with its failure code.
    }
    CloseLog();
}
