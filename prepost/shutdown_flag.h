// What outlives a shutdown: the registry flag "bUpdaterShutdown" per edition and the restart
// marker file "rvRestart.txt".
#pragma once

bool WriteShutdownFlag(bool viewer, bool value);
// True when the edition's flag is exactly 1.
bool ReadShutdownFlag(bool viewer);
bool WriteRVfile();
bool DeleteRVfile();
