// The edge of every call the host makes: nothing thrown inside gets past it. An exception that
// reached the host would end the host's process, so the call ends with its failure code instead.
#pragma once

#include <exception>
#include <utility>

// Writes "  NAME stopped by an exception: WHAT" when the log can still take a line, and closes
// the log. Never throws.
void LogStoppedByException(const char* operation, const std::exception* caught) noexcept;

// Runs body and answers what it answers; when anything is thrown, logs it and answers
// failureCode.
template <typename Result, typename Body>
Result CallAtEdge(const char* operation, Result failureCode, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& caught) {
        LogStoppedByException(operation, &caught);
    } catch (...) {
        LogStoppedByException(operation, nullptr);
    }
    return failureCode;
}
