#include "actions/action_record.h"

void ReleaseActionRecordDocument() {}
