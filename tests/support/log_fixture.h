// Tests of code that logs: a clean log folder before and after each test, and the lines so far.
#pragma once

#include "log/diagnostic_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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

}  // namespace testing_support
