// Sending the product's waiting pings again at the end of an action run.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

// Sends the product's waiting pings again (oldest first, at most kMaxPingsSentPerRun, all
// within kOutboxSendMs, each by the desktop's route), keeps the ones that still reach nothing,
// and adds unsent (this run's pings that reached nothing). Under the action record's mutex,
// waited for at most waitMs, so that two processes never send one ping twice.
void ServePingOutbox(const Utf8String& productId, const std::vector<std::string>& unsent, uint32_t waitMs);
