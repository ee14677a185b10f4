#include "actions/action_record.h"

#include "log/diagnostic_log.h"
#include "log/folders.h"
#include "platform/file_object.h"
#include "platform/utf8_codec.h"
#include "xml/xml_writer.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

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

// What a call does not do when the document cannot be read, at the end of the line that says why.
const char* NothingDone(RecordKind kind)
{
    return kind == RecordKind::kPingOutbox ? "no ping sent again" : "no action run";
}

// The same at the start of a line.
std::string DocumentNounFirst(RecordKind kind)
{
    std::string noun = DocumentNoun(kind);
    noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
    return noun;
}

bool IsDeviceName(const Utf8String& productId)
{
    // The system takes the name before the first dot, spaces at its end dropped, as the device.
    Utf8String base = AsciiLower(productId.substr(0, productId.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char* device : kDevices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// A name of this process's own beside path: no other process's leftover can be there.
Utf8String OwnName(const Utf8String& path)
{
    return path + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount());
}

// The first choice when nothing blocks it (nothing there, or a file that can be removed), else a
// name of this process's own: a folder, or a file nobody may remove, is stepped around.
Utf8String FreeName(const Utf8String& path)
{
    if (!IsDirectory(path) && RemoveFile(path))
        return path;
    return OwnName(path);
}

// Removes the files (not folders) a save that was cut short may have left: path + ".tmp" and
// path + ".tmp.*".
void RemoveLeftoverTemps(const Utf8String& tempPath)
{
    (void)RemoveFile(tempPath);
    const std::optional<WideString> pattern = SystemPath(ToWide(tempPath + ".*"));
    if (!pattern)
        return;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle find(FindFirstFileW(pattern->c_str(), &found));
    if (!find)
        return;
    const size_t folderEnd = tempPath.rfind('\\');
    const Utf8String folder = folderEnd == Utf8String::npos ? Utf8String() : tempPath.substr(0, folderEnd + 1);
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            (void)RemoveFile(folder + ToUtf8(found.cFileName));
    } while (FindNextFileW(find.get(), &found));
}
}  // namespace

ProductIdFault CheckProductId(const Utf8String& productId)
{
    if (productId.size() > kMaxProductIdBytes)
        return ProductIdFault::kTooLong;
    for (const char c : productId) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return ProductIdFault::kControlByte;
        if (c == '\\' || c == '/')
            return ProductIdFault::kSeparator;
        if (c == ':')
            return ProductIdFault::kColon;
        if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return ProductIdFault::kReservedChar;
    }
    if (!productId.empty() && (productId.back() == '.' || productId.back() == ' '))
        return ProductIdFault::kTrailingDotOrSpace;
    if (IsDeviceName(productId))
        return ProductIdFault::kDeviceName;
    if (!DecodeUtf8(productId))
        return ProductIdFault::kNotUtf8;
    return ProductIdFault::kNone;
}

const char* ProductIdFaultText(ProductIdFault fault)
{
    switch (fault) {
    case ProductIdFault::kNone:
        return "none";
    case ProductIdFault::kTooLong:
        return "longer than 200 bytes";
    case ProductIdFault::kSeparator:
        return "it holds a path separator";
    case ProductIdFault::kColon:
        return "it holds a colon";
    case ProductIdFault::kControlByte:
        return "it holds a control byte";
    case ProductIdFault::kReservedChar:
        return "it holds one of < > \" | ? *";
    case ProductIdFault::kDeviceName:
        return "it is a device name";
    case ProductIdFault::kTrailingDotOrSpace:
        return "it ends in a dot or a space";
    case ProductIdFault::kNotUtf8:
        return "it is not UTF-8";
    }
    return "unknown";
}


std::optional<Utf8String> ActionRecordPath(const Utf8String& productId)
{
    if (CheckProductId(productId) != ProductIdFault::kNone)
        return std::nullopt;
    const std::optional<Utf8String> folder = GetUpdaterDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder + "\\" + productId + "." + "oxp" + ".xml";
}

std::optional<Utf8String> PingOutboxPath(const Utf8String& productId)
{
    if (CheckProductId(productId) != ProductIdFault::kNone)
        return std::nullopt;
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

ActionRecordDocument::ActionRecordDocument(const Utf8String& productId, RecordKind kind)
    : kind_(kind), fault_(CheckProductId(productId))
{
    if (fault_ != ProductIdFault::kNone)
        return;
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
    if (fault_ != ProductIdFault::kNone)
        return RecordAccess::kNotAFileName;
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

RecordLoad ActionRecordDocument::Load(const RecordReadLimits& limits)
{
    root_.reset();
    index_.reset();
    setAsideOld_ = false;
    changed_ = false;
    if (path_.empty())
        return RecordLoad::kRead;  // nothing to read: nothing is recorded either
    RemoveLeftoverTemps(tempPath_);
    if (std::unique_ptr<FileObject> file = OpenFile(path_, false, FileObject::kReadWrite)) {
        std::string bytes;
        const FileObject::ReadStatus read = file->ReadRange(0, limits.maxBytes, bytes);
        const std::optional<uint64_t> size = file->Size();
        file->Close();
        if (read == FileObject::ReadStatus::kTooLarge) {
            LogLine("  " + DocumentNounFirst(kind_) + " too large (" + std::to_string(size.value_or(0)) + " bytes, at most " +
                    std::to_string(limits.maxBytes) + "), " + NothingDone(kind_) + ": " + path_);
            return RecordLoad::kTooLarge;
        }
        if (read == FileObject::ReadStatus::kFailed) {
            LogLine(std::string("  Could not read the ") + DocumentNoun(kind_) + " now (the read failed), " + NothingDone(kind_) +
                    ": " + path_);
            return RecordLoad::kCannotReadNow;
        }
        XmlParseError quiet;  // not well-formed is an answer here, not a complaint
        XmlParseLimits parse;
        parse.maxTextBytes = limits.maxBytes;
        parse.parserMemory = limits.parserMemory;
        // Up to the first NUL, as the document was always read.
        XmlDocument parsed = ParseXml(Utf8String(bytes.c_str()), &quiet, parse);
        if (parsed.status == XmlParseStatus::kOutOfMemory) {
            LogLine(std::string("  Could not read the ") + DocumentNoun(kind_) + " now (out of memory), " + NothingDone(kind_) +
                    ": " + path_);
            return RecordLoad::kCannotReadNow;
        }
        if (parsed.status == XmlParseStatus::kOk && parsed.root && parsed.root->name == RootName(kind_))
            root_ = std::move(parsed.root);
        else
            setAsideOld_ = true;
    } else if (FileExists(path_)) {
        // Held by another opener, or not ours to change: left as it is, and nothing is recorded.
        LogLine(std::string("  Could not open the ") + DocumentNoun(kind_) + ": " + path_);
        return RecordLoad::kNotOpened;
    }
    if (!root_)
        root_ = std::make_unique<XmlElement>(RootName(kind_));
    index_ = std::make_unique<ActionRecordIndex>(*root_);
    return RecordLoad::kRead;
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
    if (!index_)
        return false;
    switch (index_->Record(record)) {
    case RecordChange::kChanged:
        changed_ = true;
        return true;
    case RecordChange::kUnchanged:
        return false;
    case RecordChange::kNoMemory:
        // Done, yet not recorded: it runs again next time, which the log must explain.
        LogLine("  Could not record the action now (out of memory), it runs again next time: " + record.name);
        return false;
    }
    return false;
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
    const Utf8String badPath = setAside ? FreeName(badPath_) : Utf8String();
    if (!ReplaceFileContent(path_, FreeName(tempPath_), SerializeXmlTree(*root_), badPath)) {
        LogLine(std::string("  Could not save the ") + DocumentNoun(kind_) + ": " + path_);
        return RecordSave::kFailed;
    }
    if (setAside)
        LogLine(std::string("  Unreadable ") + DocumentNoun(kind_) + " kept as " + badPath);
    setAsideOld_ = false;
    return RecordSave::kSaved;
}
