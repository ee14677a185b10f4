/*
 * Writes one fixed log line per failed check, nothing otherwise.
 */
#include "pluginfinder/updater_assert.h"

#include "log/diagnostic_log.h"

void UpdaterAssert(bool condition)
{
    if (!condition)
        LogLine(kUpdaterAssertLine);
}
