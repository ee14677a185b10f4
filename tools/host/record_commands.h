// The host's commands on a product's action record, made from the library's own blob reader and
// record document rather than through the plug-in, so that they cannot disagree with it. They
// print to standard output and leave what went wrong in `problem`; nothing here loads the
// plug-in.
#pragma once

#include <string>
#include <vector>

namespace record_commands {

enum class Outcome {
    kDone,          // printed, or (forget) removed and saved
    kNoRecord,      // forget: the action is not recorded (or no such ping waits); nothing changed
    kBusy,          // forget: another process held the document for the whole wait; nothing changed
    kNoDataFolder,  // the updater's data folder is unknown
    kFailed,        // the document cannot be read, or (forget) saved; the previous one stays
    kNothingRuns,   // plan: the blob runs no item (not well-formed, refused, no item, all done), or an item fails
};

// How long forget waits for the document by default: as long as an action run does.
unsigned long DefaultRecordWaitMs();

// A dry run: what the plug-in would do with the blob for that product on this machine, item by
// item, against the record document and the facts as they are now. It changes nothing: the
// document is read as it lies, without the repairs of an action run.
Outcome Plan(const std::string& productId, const std::string& blob);
// The recorded actions with their versions, in the document's order, then the pings waiting in
// the product's outbox, oldest first.
Outcome Records(const std::string& productId, std::string& problem);
// The records of every product whose record document lies in the data folder, by product id.
Outcome RecordsOfEveryProduct(std::string& problem);

// One ProcessActionBlob call of the log: its lines from "Entering" to "Exiting", time stamps kept.
struct ActionCall {
    std::string productId;  // from its "  Product id: " line; empty when the log has none
    std::vector<std::string> lines;
    bool finished = false;  // its "Exiting" line was seen
};
// The calls in the order of the log; a call cut off by the log's trim starts at its first line kept.
std::vector<ActionCall> ActionCallsOfLog(const std::string& log);
// The last `count` of them, each under a heading with its product.
void PrintLastActionCalls(const std::string& logPath, const std::string& log, unsigned long count);

// Removes the action's record under the document's mutex and saves, as an action run does; a
// NAME holding "://" is a waiting ping's URL, dropped from the outbox the same way.
Outcome Forget(const std::string& productId, const std::string& name, unsigned long waitMs, std::string& problem);

}  // namespace record_commands
