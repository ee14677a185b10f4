#include "log/diagnostic_log.h"

#include "log/folders.h"
#include "platform/file_object.h"

#include <windows.h>

#include <cstdio>

namespace {
std::unique_ptr<DiagnosticLog> g_currentLog;

void OpenCurrentLog()
{
    Utf8String folder;
    if (!GetLogFolder(folder))
        return;
    const Utf8String base = folder + "\\" + LogFileName();
    Utf8String candidate = base;
    for (int n = 1;; ++n) {
        g_currentLog = std::make_unique<DiagnosticLog>(candidate);
        if (g_currentLog->isOpen || !FileExists(candidate) || !IsReadOnly(candidate))
            return;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%d", n);
        candidate = base + suffix;
    }
}
}  // namespace

const Utf8String& LogFileName()
{
    static const Utf8String name = "pellionPI.log";
    return name;
}

DiagnosticLog::DiagnosticLog(const Utf8String& candidate) : path(candidate)
{
    bool existed = false;
    if (auto probe = OpenFile(candidate, false, FileObject::kRead)) {
        Utf8String content;
        uint32_t count = 0;
        if (probe->ReadAll(content, 0, &count))
            sizeAtOpen = count;
        existed = true;
    }

    if (sizeAtOpen > kLogSizeLimit) {
        Utf8String secondHalf;
        bool read = false;
        if (auto reader = OpenFile(candidate, false, FileObject::kRead))
            read = reader->ReadAll(secondHalf, sizeAtOpen / 2);
        if (read) {
            if (auto writer = OpenFile(candidate, false, FileObject::kWrite))
                (void)writer->Write(secondHalf, FileObject::kReplace);
        }
    }

    file = OpenFile(candidate, !existed, FileObject::kWrite);
    isOpen = file != nullptr;
}

DiagnosticLog::~DiagnosticLog() = default;

Utf8String FormatLogTimestamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d (%02d:%02d:%02d)", now.wMonth, now.wDay, now.wYear,
                  now.wHour, now.wMinute, now.wSecond);
    return stamp;
}

void LogLine(const Utf8String& text)
{
    if (!g_currentLog)
        OpenCurrentLog();
    if (!g_currentLog || !g_currentLog->isOpen)
        return;
    const Utf8String line = FormatLogTimestamp() + " : " + text + "\r\n";
    (void)g_currentLog->file->Write(line, FileObject::kAppend);
}

void CloseLog()
{
    g_currentLog.reset();
}
