// Tests of code that looks up the localized strings: an empty string toolbox and a clean log
// before and after each test.
#pragma once

#include "prepost/string_toolbox.h"
#include "support/log_fixture.h"

namespace testing_support {

class ToolboxFixture : public LogFixture {
protected:
    void SetUp() override
    {
        toolbox_.Clear();
        LogFixture::SetUp();
    }
    void TearDown() override
    {
        toolbox_.Clear();
        LogFixture::TearDown();
    }

    StringToolbox toolbox_;
};

}  // namespace testing_support
