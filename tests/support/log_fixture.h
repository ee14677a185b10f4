// Tests of code that logs: a clean log folder before and after each test, and the lines so far.
#pragma once

#include "log/diagnostic_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloseLog();
        ClearLogFolder();
    }
    void TearDown() override
    {
        CloseLog();
        ClearLogFolder();
    }
    // Closes the log and answers its lines (time stamps cut off); `restart` clears the log
    // folder so that the next lines start a fresh file.
    static std::vector<std::string> TakeLog(bool restart)
    {
        CloseLog();
        std::vector<std::string> lines = LogTexts();
        if (restart)
            ClearLogFolder();
        return lines;
    }
};

// Whether the lines hold this line, or one that starts with start.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

}  // namespace testing_support
