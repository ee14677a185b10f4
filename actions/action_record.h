// The action record document: which action has been carried out up to which version, one file
// per product id in the updater's data folder. It belongs to one action run at a time: the run
// takes the document's named mutex, reads the file, and saves it (atomically) before it lets go.
// Nothing of it is kept between runs.
#pragma once

#include "actions/action_record_tree.h"
#include "actions/do_action_item.h"
#include "platform/handles.h"

#include <cstdint>
#include <memory>
#include <optional>

struct XmlElement;

// How long a run waits for another process to finish with the same document.
constexpr uint32_t kActionRecordWaitMs = 60000;

// The document's file for a product id: product id + ".oxp.xml" in the data folder.
std::optional<Utf8String> ActionRecordPath(const Utf8String& productId);
// The product's ping outbox beside it: product id + ".oxp.outbox.xml".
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
    kAcquired,   // the mutex is held (also when its last holder died holding it)
    kBusy,       // another process held it for the whole wait
    kUnguarded,  // no data folder: there is no document to guard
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
    // Reads the document (with the mutex held). A leftover temporary file goes; a file that
    // opens but holds no record document is set aside as .bad at the save; one that does not
    // open is left alone, and then nothing is recorded.
    void Load();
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
    const Utf8String& TempPath() const { return tempPath_; }
    const Utf8String& BadPath() const { return badPath_; }

private:
    RecordKind kind_;
    Utf8String path_;  // empty without a data folder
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
