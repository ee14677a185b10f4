// A check that reports a broken expectation in the diagnostic log and carries on.
#pragma once

constexpr const char kUpdaterAssertLine[] = "One of the Updater Component has encountered an assert, Please Debug.";

// Logs kUpdaterAssertLine when condition is false; never stops the program.
void UpdaterAssert(bool condition);
