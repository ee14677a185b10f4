#include "prepost/shutdown_flag.h"

bool WriteShutdownFlag(bool, bool) { return false; }
bool ReadShutdownFlag(bool) { return false; }
bool WriteRVfile() { return false; }
bool DeleteRVfile() { return false; }
