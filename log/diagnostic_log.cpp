#include "log/diagnostic_log.h"

#include "log/folders.h"
#include "log/log_text.h"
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

uint64_t LogTrimOffset(uint64_t size)
{
    return size <= kLargeLogSize ? size / 2 : size - kLargeLogKept;
}

namespace {
// The size the system gives, 64-bit; 0 when it gives none, as for a read that failed.
uint64_t SizeOf(const FileObject& file)
{
    return file.Size().value_or(0);
}

// The bytes a trim keeps, read in pieces: at most half of kLargeLogSize, never the whole file.
std::optional<std::string> KeptPart(FileObject& file, uint64_t size)
{
    std::string kept;
    if (file.ReadRange(LogTrimOffset(size), static_cast<uint32_t>(kLargeLogSize / 2), kept) !=
        FileObject::ReadStatus::kRead)
        return std::nullopt;
    return kept;
}

// Keeps the part from LogTrimOffset on, through a handle open for both. A failed read leaves
// the file as it was.
void Trim(FileObject& file, uint64_t size)
{
    // The cut empties the file before the kept part is written: a write that fails after it is
    // asked for once more, so that one failed call does not lose the kept part.
    if (const std::optional<std::string> kept = KeptPart(file, size))
        if (!file.Write(*kept, FileObject::kReplace))
            (void)file.Write(*kept, FileObject::kReplace);
}
}  // namespace

DiagnosticLog::DiagnosticLog(const Utf8String& candidate) : path(candidate)
{
    // The usual case, an existing log that may be read and written, takes one open for the
    // probe, the trim and the lines. Any refusal takes the separate opens below, whose own
    // failures choose between a new file, a fall-back file and a log that stays closed.
    if (auto both = OpenFile(candidate, false, FileObject::kReadWrite)) {
        sizeAtOpen = SizeOf(*both);
        if (sizeAtOpen > kLogSizeLimit)
            Trim(*both, sizeAtOpen);
        file = std::move(both);
        isOpen = true;
        return;
    }

    bool existed = false;
    if (auto probe = OpenFile(candidate, false, FileObject::kRead)) {
        sizeAtOpen = SizeOf(*probe);
        existed = true;
    }

    if (sizeAtOpen > kLogSizeLimit) {
        if (auto reader = OpenFile(candidate, false, FileObject::kRead)) {
            if (const std::optional<std::string> kept = KeptPart(*reader, sizeAtOpen)) {
                reader.reset();
                if (auto writer = OpenFile(candidate, false, FileObject::kWrite))
                    if (!writer->Write(*kept, FileObject::kReplace))
                        (void)writer->Write(*kept, FileObject::kReplace);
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
    const Utf8String line = FormatLogTimestamp() + " : " + LogText(text) + "\r\n";
    (void)g_currentLog->file->Write(line, FileObject::kAppend);
}

void CloseLog() noexcept
{
    g_currentLog.reset();
}
