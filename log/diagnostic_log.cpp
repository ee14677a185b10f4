#include "log/diagnostic_log.h"

#include "log/folders.h"
#include "platform/file_object.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace {
std::unique_ptr<DiagnosticLog> g_currentLog;

void OpenCurrentLog()
{
    const std::optional<Utf8String> folder = GetLogFolder();
    if (!folder)
        return;
    const Utf8String base = *folder + "\\" + LogFileName();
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

namespace {
// The number of bytes a read of the whole file gives, read in pieces so that no copy of the
// file is built; 0 when the read fails, as for a file too large to read at once.
uint32_t CountBytes(FileObject& file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Handle(), &size) || size.QuadPart > 0x7FFFFFFF)
        return 0;
    char piece[16384];
    uint32_t total = 0;
    while (total < size.QuadPart) {
        DWORD got = 0;
        if (!ReadFile(file.Handle(), piece, sizeof piece, &got, nullptr))
            return 0;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Keeps the bytes from the middle on, through a handle open for both. A failed read leaves
// the file as it was.
void TrimToSecondHalf(FileObject& file, uint32_t size)
{
    if (const std::optional<FileContent> secondHalf = file.ReadAll(size / 2))
        (void)file.Write(secondHalf->text, FileObject::kReplace);
}
}  // namespace

DiagnosticLog::DiagnosticLog(const Utf8String& candidate) : path(candidate)
{
    // The usual case, an existing log that may be read and written, takes one open for the
    // probe, the trim and the lines. Any refusal takes the separate opens below, whose own
    // failures choose between a new file, a fall-back file and a log that stays closed.
    if (auto both = OpenFile(candidate, false, FileObject::kReadWrite)) {
        sizeAtOpen = CountBytes(*both);
        if (sizeAtOpen > kLogSizeLimit)
            TrimToSecondHalf(*both, sizeAtOpen);
        file = std::move(both);
        isOpen = true;
        return;
    }

    bool existed = false;
    if (auto probe = OpenFile(candidate, false, FileObject::kRead)) {
        sizeAtOpen = CountBytes(*probe);
        existed = true;
    }

    if (sizeAtOpen > kLogSizeLimit) {
        if (auto reader = OpenFile(candidate, false, FileObject::kRead)) {
            if (const std::optional<FileContent> secondHalf = reader->ReadAll(sizeAtOpen / 2)) {
                reader.reset();
                if (auto writer = OpenFile(candidate, false, FileObject::kWrite))
                    (void)writer->Write(secondHalf->text, FileObject::kReplace);
            }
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

void CloseLog() noexcept
{
    g_currentLog.reset();
}
