// Tests of code that logs: a clean log folder before and after each test, and the lines so far.
#pragma once

#include "log/diagnostic_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloseLog();
        testing_support::ClearLogFolder();
    }
    void TearDown() override
    {
        CloseLog();
        testing_support::ClearLogFolder();
    }
    // Closes the log and answers its lines (time stamps cut off); `restart` clears the log
    // folder so that the next lines start a fresh file.
    static std::vector<std::string> TakeLog(bool restart)
    {
        CloseLog();
        std::vector<std::string> lines = testing_support::LogTexts();
        if (restart)
            testing_support::ClearLogFolder();
        return lines;
    }
};
