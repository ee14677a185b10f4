// The plain-text diagnostic log every operation writes to, opened on demand and closed
// at the end of each host operation.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <memory>

class FileObject;

// Logs larger than this at opening are cut to their second half.
constexpr uint32_t kLogSizeLimit = 0x20000;
// A log larger than this at opening (only something outside the plug-in makes one) keeps only
// its last kLargeLogKept bytes, so that the trim never holds more than 512 KiB.
constexpr uint64_t kLargeLogSize = 1u << 20;
constexpr uint32_t kLargeLogKept = 64u << 10;

// Where the part a trim keeps starts, for a log of that size found above kLogSizeLimit.
uint64_t LogTrimOffset(uint64_t size);

struct DiagnosticLog {
    std::unique_ptr<FileObject> file;
    bool isOpen = false;
    uint64_t sizeAtOpen = 0;
    Utf8String path;

    explicit DiagnosticLog(const Utf8String& candidate);
    ~DiagnosticLog();
};

// Appends "time stamp : text\r\n" to the current log, opening it when there is none; the text
// as LogText (log/log_text.h) makes it: control bytes as %XX, cut past kLogTextLimit bytes.
void LogLine(const Utf8String& text);
// Closes and forgets the current log.
void CloseLog() noexcept;
// "%02d/%02d/%04d (%02d:%02d:%02d)" of the local time: month, day, year, hour, minute, second.
Utf8String FormatLogTimestamp();
// The file name of the log, made once when the library is loaded.
const Utf8String& LogFileName();
