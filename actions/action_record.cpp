#include "actions/action_record.h"

#include "log/diagnostic_log.h"
#include "log/folders.h"
#include "platform/file_object.h"
#include "xml/xml_document_file.h"
#include "xml/xml_writer.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace {
const char kRootName[] = "DoActionItems";
const char kOutboxRootName[] = "PingOutbox";

const char* RootName(RecordKind kind)
{
    return kind == RecordKind::kPingOutbox ? kOutboxRootName : kRootName;
}

// What the log calls the document.
const char* DocumentNoun(RecordKind kind)
{
    return kind == RecordKind::kPingOutbox ? "ping outbox" : "action record";
}
}  // namespace

std::optional<Utf8String> ActionRecordPath(const Utf8String& productId)
{
    const std::optional<Utf8String> folder = GetUpdaterDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder + "\\" + productId + "." + "oxp" + ".xml";
}

std::optional<Utf8String> PingOutboxPath(const Utf8String& productId)
{
    const std::optional<Utf8String> folder = GetUpdaterDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder + "\\" + productId + "." + "oxp" + ".outbox.xml";
}

WideString ActionRecordMutexName(const Utf8String& path)
{
    WideString lower = ToWide(path);
    if (!lower.empty())
        CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
    // A hash of the path, since a name may not hold backslashes and the path may be long.
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t unit : lower) {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\OXMActionRecord_%016llx_%u", static_cast<unsigned long long>(hash),
                  static_cast<unsigned>(lower.size()));
    return name;
}

std::unique_ptr<XmlElement> ParseActionRecordText(const Utf8String& bytes)
{
    XmlParseError quiet;  // not well-formed is an answer here, not a complaint
    XmlDocument parsed = ParseXml(bytes, &quiet);
    if (parsed.status != XmlParseStatus::kOk || !parsed.root || parsed.root->name != kRootName)
        return nullptr;
    return std::move(parsed.root);
}

ActionRecordDocument::ActionRecordDocument(const Utf8String& productId, RecordKind kind) : kind_(kind)
{
    const std::optional<Utf8String> record = ActionRecordPath(productId);
    const std::optional<Utf8String> path = kind == RecordKind::kPingOutbox ? PingOutboxPath(productId) : record;
    if (!path || !record)
        return;
    path_ = *path;
    mutexPath_ = *record;
    tempPath_ = path_ + ".tmp";
    badPath_ = path_ + ".bad";
}

ActionRecordDocument::~ActionRecordDocument()
{
    if (held_)
        ReleaseMutex(mutex_.get());
}

RecordAccess ActionRecordDocument::Acquire(uint32_t waitMs)
{
    if (path_.empty())
        return RecordAccess::kUnguarded;
    if (held_)
        return RecordAccess::kAcquired;
    if (!mutex_)
        mutex_.reset(CreateMutexW(nullptr, FALSE, ActionRecordMutexName(mutexPath_).c_str()));
    if (!mutex_)
        return RecordAccess::kBusy;
    // An abandoned mutex: its holder died, and the atomic save left the document whole.
    const DWORD waited = WaitForSingleObject(mutex_.get(), waitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return held_ ? RecordAccess::kAcquired : RecordAccess::kBusy;
}

void ActionRecordDocument::Load()
{
    root_.reset();
    index_.reset();
    setAsideOld_ = false;
    changed_ = false;
    if (path_.empty())
        return;
    (void)RemoveFile(tempPath_);  // left by a save that was cut short
    if (std::unique_ptr<FileObject> file = OpenFile(path_, false, FileObject::kReadWrite)) {
        XmlDocumentFile read(file.get());
        read.file = nullptr;
        file->Close();
        if (read.unreadableNow) {
            // Not a verdict on the document: it is left as it is, and nothing is recorded.
            LogLine(std::string("  Could not read the ") + DocumentNoun(kind_) + " now: " + path_);
            return;
        }
        if (read.valid && read.root && read.root->name == RootName(kind_))
            root_ = std::move(read.root);
        else
            setAsideOld_ = true;
    } else if (FileExists(path_)) {
        // Held by another opener, or not ours to change: left as it is, and nothing is recorded.
        LogLine(std::string("  Could not open the ") + DocumentNoun(kind_) + ": " + path_);
        return;
    }
    if (!root_)
        root_ = std::make_unique<XmlElement>(RootName(kind_));
    index_ = std::make_unique<ActionRecordIndex>(*root_);
}

bool ActionRecordDocument::Lookup(ActionRecord& record) const
{
    if (!index_) {
        record.version = 0;
        return false;
    }
    return index_->Lookup(record);
}

bool ActionRecordDocument::IsDone(const DoActionItem& item) const
{
    ActionRecord stored{item.Name(), 0, item.ProductId()};
    return Lookup(stored) && stored.version >= item.Version();
}

bool ActionRecordDocument::Record(const ActionRecord& record)
{
    if (!index_ || !index_->Record(record))
        return false;
    changed_ = true;
    return true;
}

bool ActionRecordDocument::Forget(const Utf8String& name)
{
    if (!index_)
        return false;
    auto& children = root_->children;
    const auto kept = std::remove_if(children.begin(), children.end(),
                                     [&name](const std::unique_ptr<XmlElement>& child) { return child->name == name; });
    if (kept == children.end())
        return false;
    children.erase(kept, children.end());
    index_ = std::make_unique<ActionRecordIndex>(*root_);
    changed_ = true;
    return true;
}

RecordSave ActionRecordDocument::Save()
{
    if (!changed_ || !root_)
        return RecordSave::kUnchanged;
    changed_ = false;
    const bool setAside = setAsideOld_ && FileExists(path_);
    if (!ReplaceFileContent(path_, tempPath_, SerializeXmlTree(*root_), setAside ? badPath_ : Utf8String())) {
        LogLine(std::string("  Could not save the ") + DocumentNoun(kind_) + ": " + path_);
        return RecordSave::kFailed;
    }
    if (setAside)
        LogLine(std::string("  Unreadable ") + DocumentNoun(kind_) + " kept as " + badPath_);
    setAsideOld_ = false;
    return RecordSave::kSaved;
}
