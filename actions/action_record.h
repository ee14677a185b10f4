// The action record document: which action has been carried out up to which version, one file
// per product id in the updater's data folder. It belongs to one action run at a time: the run
// takes the document's named mutex, reads the file, and saves it (atomically) before it lets go.
// Nothing of it is kept between runs.
#pragma once

#include "actions/action_record_tree.h"
#include "actions/do_action_item.h"
#include "platform/handles.h"
#include "xml/xml_tree.h"

#include <cstdint>
#include <memory>
#include <optional>

struct XmlElement;

// How long a run waits for another process to finish with the same document.
constexpr uint32_t kActionRecordWaitMs = 60000;

// Why a product id cannot name a record document; kNone when it can.
enum class ProductIdFault {
    kNone,
    kTooLong,        // more than kMaxProductIdBytes
    kSeparator,      // "\" or "/"
    kColon,          // a drive or a stream
    kControlByte,    // a byte below 0x20 or 0x7F
    kReservedChar,   // one of < > " | ? *
    kDeviceName,     // CON, PRN, AUX, NUL, COM1..9, LPT1..9 before the first dot, any letter case
    kTrailingDotOrSpace,
    kNotUtf8,        // the system could not spell it
};
// The longest product id that names a document: its file name (".oxp.xml" added) stays within
// the 255 units a file name may have.
constexpr size_t kMaxProductIdBytes = 200;
// Whether product id + ".oxp.xml" is one file name of the data folder. Plain text, no system call.
[[nodiscard]] ProductIdFault CheckProductId(const Utf8String& productId);
const char* ProductIdFaultText(ProductIdFault fault);

// The largest record document read: far above any real one (a record of 1,000 actions is about
// 47 KB), low enough that a call that reads, changes and saves one stays under 256 MiB.
constexpr uint32_t kActionRecordLimit = 16u << 20;

// The document's file for a product id: product id + ".oxp.xml" in the data folder; none without
// a data folder, or for an id that CheckProductId refuses.
std::optional<Utf8String> ActionRecordPath(const Utf8String& productId);
// The product's ping outbox beside it: product id + ".oxp.outbox.xml" (none as above).
std::optional<Utf8String> PingOutboxPath(const Utf8String& productId);

// The documents kept for a product, all guarded by the action record's mutex and saved the same
// way: whole, through a temporary file.
enum class RecordKind {
    kActions,     // the action record: root "DoActionItems"
    kPingOutbox,  // the pings waiting to be sent again: root "PingOutbox"
};
// The name of the mutex that guards the document at path, in the session namespace: made from
// the full path lower-cased, so that every spelling of one file gives one name.
WideString ActionRecordMutexName(const Utf8String& path);

// The document's tree from the bytes of its file, when they hold a record document as Load
// accepts one; null otherwise.
std::unique_ptr<XmlElement> ParseActionRecordText(const Utf8String& bytes);

enum class RecordAccess {
    kAcquired,         // the mutex is held (also when its last holder died holding it)
    kBusy,             // another process held it for the whole wait
    kUnguarded,        // no data folder: there is no document to guard
    kNotAFileName,     // the product id names no document (ProductIdFault): nothing may run
};

enum class RecordLoad {
    kRead,          // the document, a new one, or (at the save) one that replaces an unreadable file
    kNotOpened,     // the file exists but does not open: every action runs, nothing is recorded
    kTooLarge,      // larger than the limit: left untouched, nothing may run
    kCannotReadNow, // the read failed or the parser had no memory: left untouched, nothing may run
};

// What one read of the document may take; the defaults are those of every call.
struct RecordReadLimits {
    uint32_t maxBytes = kActionRecordLimit;
    size_t parserMemory = kXmlParserMemoryBudget;
};

enum class RecordSave {
    kUnchanged,  // nothing to save
    kSaved,
    kFailed,     // the previous document stays in place
};

class ActionRecordDocument {
public:
    explicit ActionRecordDocument(const Utf8String& productId, RecordKind kind = RecordKind::kActions);
    // Lets go of the mutex; an unsaved change is dropped.
    ~ActionRecordDocument();
    ActionRecordDocument(const ActionRecordDocument&) = delete;
    ActionRecordDocument& operator=(const ActionRecordDocument&) = delete;

    // Waits for the document's mutex, at most waitMs.
    [[nodiscard]] RecordAccess Acquire(uint32_t waitMs);
    // Reads the document (with the mutex held). Leftover temporary files go; a file that opens
    // but holds no record document is set aside as .bad at the save; one that does not open is
    // left alone, and then nothing is recorded. One too large, one whose read fails and one the
    // parser has no memory for are left untouched: nothing is recorded and the caller runs
    // nothing. Logs why for each of those.
    [[nodiscard]] RecordLoad Load(const RecordReadLimits& limits = RecordReadLimits());
    // The item's action is recorded with a version at least the item's.
    bool IsDone(const DoActionItem& item) const;
    // True, and record.version set to the stored version, when the document holds the action
    // with a non-empty "version".
    bool Lookup(ActionRecord& record) const;
    // True when the document was changed: the action is new, or its stored version was lower.
    bool Record(const ActionRecord& record);
    // Removes every record of the action, so that it runs again; true when there was one.
    bool Forget(const Utf8String& name);
    // Writes the document when it changed: whole, through a temporary file, or not at all.
    [[nodiscard]] RecordSave Save();

    // The document's root once loaded, or null when its file could not be opened.
    XmlElement* Root() { return root_.get(); }
    // The root was changed by its user: the next Save writes it.
    void MarkChanged() { changed_ = root_ != nullptr; }

    const Utf8String& Path() const { return path_; }
    // The temporary file's and the set-aside file's first choice; a folder or a file that cannot
    // be removed there is stepped around with a name of this process's own.
    const Utf8String& TempPath() const { return tempPath_; }
    const Utf8String& BadPath() const { return badPath_; }
    ProductIdFault Fault() const { return fault_; }

private:
    RecordKind kind_;
    ProductIdFault fault_ = ProductIdFault::kNone;
    Utf8String path_;  // empty without a data folder or for a refused id
    Utf8String mutexPath_;  // the action record's path, whose mutex guards every kind
    Utf8String tempPath_;
    Utf8String badPath_;
    UniqueHandle mutex_;
    bool held_ = false;
    std::unique_ptr<XmlElement> root_;  // none: the file could not be opened, nothing is recorded
    std::unique_ptr<ActionRecordIndex> index_;
    bool setAsideOld_ = false;  // the file holds something else, kept as .bad before the save
    bool changed_ = false;
};
