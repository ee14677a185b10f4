/*
 * Shows what an action run would do and what earlier runs have recorded, and drops single entries
 * from those records. The dry run hands the blob to the library's reader with a Collector as
 * observer, reads the record document as it lies, and passes each item made to DryRun, which keeps
 * its records only in memory. The listings read the documents without taking their mutex.
 * Forgetting does change a file, so it follows a fixed order: acquire the mutex, load, change,
 * save, and stop at the first step that fails. Results go to standard output, while most failures
 * come back as an Outcome with a problem text for the caller to show.
 */
#include "record_commands.h"

#include "actions/action_blob_reader.h"
#include "actions/action_record.h"
#include "actions/action_record_tree.h"
#include "actions/ping_outbox.h"
#include "actions/ping_url.h"
#include "common/quoting.h"
#include "log/folders.h"
#include "http/http_text.h"
#include "platform/file_object.h"
#include "platform/registry_roots.h"
#include "platform/handles.h"
#include "platform/platform_facts.h"
#include "pluginfinder/product_facts.h"
#include "xml/xml_tree.h"

#include <algorithm>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace record_commands {

namespace {

// Texts from a blob or the registry, every byte told apart.
std::string Quoted(const std::string& text)
{
    // The leading :: is needed: inside this namespace the plain name finds only this one-argument
    // function, which hides the global one.
    return ::Quoted(text, Backslashes::kEscaped);
}

// A missing file is kept apart from an unreadable one because it is the ordinary state before the
// first record, whereas an unreadable one means that a run records nothing.
enum class FileState { kMissing, kRead, kUnreadable, kTooLarge };

// The bytes count only with kRead; after a failure partway through, they may hold the start of the
// file.
struct RecordFile {
    FileState state = FileState::kMissing;
    Utf8String bytes;
    // Holds the Windows error code for kMissing and kUnreadable, but the file's size in bytes for
    // kTooLarge.
    DWORD error = 0;
};

// The document's file as it lies, shared with every other opener: a reader that leaves no trace
// and does not keep an action run of another process from opening or replacing it.
RecordFile ReadAsItLies(const Utf8String& path)
{
    RecordFile file;
    const UniqueFileHandle handle(CreateFileW(ToWide(path).c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        // Fetched before any other call can replace the thread's last error.
        file.error = GetLastError();
        // A missing folder counts as a missing file, so a product whose data folder was not
        // created yet is not reported as an error.
        file.state = file.error == ERROR_FILE_NOT_FOUND || file.error == ERROR_PATH_NOT_FOUND ? FileState::kMissing
                                                                                                : FileState::kUnreadable;
        return file;
    }
    // An action run leaves a larger one untouched and runs nothing; reading it would only cost.
    LARGE_INTEGER size;
    // A file of exactly kActionRecordLimit bytes is still read. When the size cannot be asked,
    // reading goes ahead and its own result decides.
    if (GetFileSizeEx(handle.get(), &size) && size.QuadPart > kActionRecordLimit) {
        file.state = FileState::kTooLarge;
        // The size is capped to fit 32 bits: a file of 5368709120 bytes is reported as 4294967295,
        // where a plain cast would wrap it to 1073741824.
        file.error = static_cast<DWORD>(size.QuadPart > 0xFFFFFFFF ? 0xFFFFFFFF : size.QuadPart);
        return file;
    }
    char chunk[65536];
    DWORD got = 0;
    // A successful read of 0 bytes is the end of the file and the only way to kRead; leaving the
    // loop means that a read failed.
    while (ReadFile(handle.get(), chunk, sizeof chunk, &got, nullptr)) {
        if (got == 0) {
            file.state = FileState::kRead;
            return file;
        }
        file.bytes.append(chunk, got);
    }
    file.error = GetLastError();  // a document read in part is no document
    file.state = FileState::kUnreadable;
    return file;
}

// The records an action run would start from: none when it could not open the file (then it
// records nothing), an empty root when there is no document yet or the file holds something else.
struct StartingRecords {
    // Null when the document cannot be used. The tree lives on the heap, so moving this structure
    // leaves it at the same address.
    std::unique_ptr<XmlElement> root;
    // Built over *root and declared after it, so it is destroyed first. Null means that nothing
    // can be looked up or recorded, which DryRun tests before each use.
    std::unique_ptr<ActionRecordIndex> index;
    std::string description;
    bool runsNothing = false;  // an action run would run no item at all
};

// Why an action run for that product id runs nothing whatever the blob; empty when it may run.
std::string RefusedProductId(const std::string& productId)
{
    // Checked without touching the disk, so a refused id is reported before any path is built from
    // it.
    const ProductIdFault fault = CheckProductId(productId);
    if (fault == ProductIdFault::kNone)
        return std::string();
    return std::string("the product id names no action record (") + ProductIdFaultText(fault) + ")";
}

// The size comes from RecordFile::error, so it carries the cap set in ReadAsItLies. The text ends
// without a full stop because the dry run appends to it.
std::string TooLargeText(const Utf8String& path, DWORD size)
{
    return path + " is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(kActionRecordLimit) +
           "): it is left as it is";
}

// Whether an action run could open the file to read and save it: one that cannot (read-only, or
// denied) runs every action and records nothing. Asked with full sharing, so that the question
// never keeps a run of another process from opening the file.
bool OpensForSaving(const Utf8String& path, DWORD& error)
{
    // OPEN_EXISTING neither creates nor truncates the file, so asking for write access changes
    // nothing in it. The error is set only on failure and otherwise keeps the caller's value.
    const UniqueFileHandle handle(CreateFileW(ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        error = GetLastError();
    return static_cast<bool>(handle);
}

// Turns the state of the file into what a run would do with it. Without a root and index every
// item runs unrecorded, with runsNothing no item runs, and otherwise the index decides which items
// are already done.
StartingRecords ReadStartingRecords(const std::string& productId)
{
    StartingRecords records;
    const std::optional<Utf8String> found = ActionRecordPath(productId);
    if (!found) {
        records.description = "no data folder: every action runs and nothing is recorded";
        return records;
    }
    const Utf8String& path = *found;
    RecordFile file = ReadAsItLies(path);
    // Tested before the other states because here the error field is a size and must not be
    // printed as an error code.
    if (file.state == FileState::kTooLarge) {
        records.description = TooLargeText(path, file.error) + " and no action runs";
        records.runsNothing = true;
        return records;
    }
    // Asked only for a file that was read. A missing one would fail to open as well and be
    // reported as unreadable, although a run can still start with an empty document.
    if (file.state == FileState::kRead && !OpensForSaving(path, file.error))
        file.state = FileState::kUnreadable;
    if (file.state == FileState::kUnreadable) {
        records.description = path + " cannot be opened (error " + std::to_string(file.error) +
                              "): every action runs and nothing is recorded";
        return records;
    }
    // The root stays null both for a missing file and for text that is no record document; the
    // file state then picks the description.
    if (file.state == FileState::kRead)
        records.root = ParseActionRecordText(file.bytes);
    if (records.root) {
        records.description = path + ", " + std::to_string(records.root->children.size()) + " recorded";
    } else {
        records.description = path + (file.state == FileState::kMissing
                                          ? " does not exist yet: every action runs"
                                          : " holds no record document: every action runs and the run keeps the "
                                            "file as .bad");
        // An empty root still gives the dry run an index, so an item later in the blob finds what
        // an earlier one recorded.
        records.root = std::make_unique<XmlElement>("DoActionItems");
    }
    records.index = std::make_unique<ActionRecordIndex>(*records.root);
    return records;
}

// One child of the blob's document element, as the reader reported it.
struct BlobElement {
    // The texts are copies, so an entry does not depend on the element passed to the observer. The
    // operation stays empty when the element has no Operation child.
    Utf8String tag;
    Utf8String name;
    Utf8String version;
    Utf8String operation;
    // Counted from the start of the whole blob, including the white space that the reader skips.
    int32_t line = 0;
    ActionElementReport report;
};

// Gathers what ReadActionBlob reports, so that Plan can print it once the outcome of the whole
// blob is known. Positions arrive relative to the text after the leading white space and are moved
// back to the blob's own lines and columns here.
class Collector : public ActionBlobObserver {
public:
    // Must be given the same blob as ReadActionBlob, or the offsets and the skipped lines would
    // not match the text.
    explicit Collector(const std::string& blob) : leading_(blob), parsed_(SkipLeadingXmlSpace(blob)) {}

    void NotWellFormed(const XmlParseError& error) override
    {
        wellFormed = false;
        parseError = error;
        if (parseError.line == 1)
            parseError.column += leading_.columns;
        if (parseError.line > 0)
            parseError.line += leading_.lines;
    }
    void Element(const XmlElement& element, const ActionElementReport& report, const ActionBlobPlan&) override
    {
        BlobElement entry;
        entry.tag = element.name;
        entry.name = GetAttribute(element, "name");
        entry.version = GetAttribute(element, "version");
        if (const XmlElement* operation = FindChild(element, "Operation"))
            entry.operation = operation->text;
        entry.line = LineAt(element.offset) + leading_.lines;
        entry.report = report;
        elements.push_back(std::move(entry));
    }

    bool wellFormed = true;
    XmlParseError parseError;
    std::vector<BlobElement> elements;

private:
    // The line of a byte of the parsed text, counting CR LF, CR and LF as the parser does.
    int32_t LineAt(int32_t offset) const
    {
        int32_t line = 1;
        const size_t end = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), parsed_.size());
        for (size_t i = 0; i < end; ++i) {
            // The look-ahead is bounded by the whole text and not by the offset, so a CR just
            // before the offset is still recognised as half of a pair.
            if (parsed_[i] == '\n' || (parsed_[i] == '\r' && (i + 1 >= parsed_.size() || parsed_[i + 1] != '\n')))
                ++line;
        }
        return line;
    }

    XmlLeadingSpace leading_;  // the reader's positions start after it
    Utf8String parsed_;        // the text the reader parses
};

// Describes what would be written, not what the blob asks for: the data of a Binary or Integer
// item does not appear, since it is not what reaches the registry.
std::string ValueText(const ActionItemSpec& spec)
{
    switch (spec.valueType) {
    case RegistryValueType::kString:
        return "REG_SZ " + Quoted(spec.data);
    case RegistryValueType::kBinary:
        return "REG_BINARY of 0 bytes (Binary data is written empty)";
    case RegistryValueType::kInteger:
        return "REG_DWORD 0 (Integer data is written as 0)";
    case RegistryValueType::kNone:
        break;
    }
    return "";
}

// What the keys of one "Key" text hold in memory during the run: attached by AddKey and AddValue,
// written by every WriteKey, and the records that wait for that write.
struct KeyTreeState {
    // Keys and values stay after a WriteKey, so a later WriteKey of the same tree lists them
    // again; only the waiting records are cleared.
    std::vector<Utf8String> keys;
    std::vector<std::pair<Utf8String, std::string>> values;  // name, type and data
    std::vector<ActionRecord> waiting;
};

// Walks the items as the action run does, up to the first failure, assuming that each item whose
// outcome depends on this machine succeeds.
class DryRun {
public:
    // Keeps references to all three arguments, so they must outlive it. The records are not const
    // because each simulated record goes into their index. There is one tree state for each entry
    // of plan.keyTrees, at the same position.
    DryRun(const std::string& productId, const ActionBlobPlan& plan, StartingRecords& records)
        : productId_(productId), plan_(plan), records_(records), trees_(plan.keyTrees.size())
    {
    }

    void Item(const ActionItemSpec& spec, const std::string& heading)
    {
        // Once an item has failed for good, the later ones are still listed, so that the output
        // accounts for each item of the blob.
        if (stopped_) {
            std::printf("%s: not run (the run stopped before it)\n", heading.c_str());
            return;
        }
        // The pointer is null for file and URL items, so only a registry item may carry
        // kRegistryWriteKey; the next test relies on that.
        KeyTreeState* tree = spec.kind == ActionItemKind::kRegistry ? &trees_[spec.keyTree] : nullptr;
        // A WriteKey done before still writes what this run attached to its tree.
        const bool writesWaiting = spec.operation == kRegistryWriteKey && !tree->waiting.empty();
        // Lookup puts the recorded version into this probe, which starts at 0. With version 3
        // recorded, an item of version 2 or 3 is skipped and one of version 4 runs.
        ActionRecord stored{spec.name, 0, productId_};
        if (!writesWaiting && records_.index && records_.index->Lookup(stored) && stored.version >= spec.version) {
            std::printf("%s: skipped as done (recorded version %d)\n", heading.c_str(), static_cast<int>(stored.version));
            return;
        }
        const ActionRecord own{spec.name, spec.version, productId_};
        switch (spec.kind) {
        case ActionItemKind::kRegistry:
            Registry(spec, *tree, own, heading);
            return;
        case ActionItemKind::kFile: {
            WideString wide;
            // The faults found here lie in the blob itself and do not depend on the machine, so
            // the dry run can report them as certain failures.
            if (spec.path.empty()) {
                Fails(heading, "no File to write");
                return;
            }
            // A path that does not convert to UTF-16 is treated like a relative one. Conversion
            // comes first because the full path test needs the wide text.
            if (Utf8ToWide(spec.path, wide) <= 0 || !IsFullPath(wide)) {
                Fails(heading, "the path " + Quoted(spec.path) +
                                   " is not a full path: C:\\... or \\\\server\\share\\...");
                return;
            }
            ++ran_;
            std::printf("%s: runs\n      writes the file %s (%u bytes)\n", heading.c_str(),
                        ToUtf8(FullPath(wide)).c_str(), static_cast<unsigned>(spec.data.size()));
            break;
        }
        case ActionItemKind::kURL:
            // Counted before the URL is looked at: an item with an empty or refused URL still
            // counts as run and is recorded.
            ++ran_;
            if (spec.url.empty()) {
                std::printf("%s: runs\n      pings nothing (no URL)\n", heading.c_str());
            } else if (const URLRefusal refusal = PingURLRefusal(spec.url); refusal != URLRefusal::kNone) {
                // The run goes on past it and records it: only the ping is lost.
                failed_ = true;
                std::printf("%s: fails to ping (Refused URL: %s), and the run goes on and records it\n",
                            heading.c_str(), URLRefusalText(refusal));
            } else {
                std::printf("%s: runs\n      pings %s\n", heading.c_str(), PingURL(spec).c_str());
            }
            break;
        }
        // Reached by file and URL items only. Registry items return earlier because their record
        // may have to wait for a WriteKey.
        Record(own);
    }

    // Whether any item runs, and whether one fails.
    bool RanSomething() const { return ran_ > 0; }
    // True also after a refused ping URL, where the run itself goes on.
    bool Failed() const { return failed_; }

private:
    // Ends the simulated run. Records still waiting in a tree are then not written, because no
    // later WriteKey is simulated.
    void Fails(const std::string& heading, const std::string& why)
    {
        std::printf("%s: fails (%s), and the run stops here\n", heading.c_str(), why.c_str());
        stopped_ = true;
        failed_ = true;
    }

    // Joins root and subkey, so HKEY_CURRENT_USER with Software\Sample gives
    // HKEY_CURRENT_USER\Software\Sample. A tree on the root itself gets no trailing backslash.
    std::string KeyPath(size_t tree) const
    {
        const RegistryKeyTreeSpec& spec = plan_.keyTrees[tree];
        return spec.subKeyPath.empty() ? spec.rootName : spec.rootName + "\\" + spec.subKeyPath;
    }

    // Builds the URL for display from the item, the product id and facts looked up when the plan
    // is made, so the same blob can give another URL on another machine.
    std::string PingURL(const ActionItemSpec& spec) const
    {
        PingFacts facts;
        facts.viewer = spec.viewer;
        facts.productId = productId_;
        facts.installedVersion = GetInstalledVersion(PingProductWord(spec.viewer));
        GetWindowsPlatform(facts.platformId, facts.major, facts.minor);
        return BuildPingURL(spec.url, facts);
    }

    // AddKey and AddValue only change the tree in memory, and their records wait there. WriteKey
    // is the step that creates and writes, so it releases the waiting records and then adds its
    // own.
    void Registry(const ActionItemSpec& spec, KeyTreeState& tree, const ActionRecord& own, const std::string& heading)
    {
        const std::string key = KeyPath(spec.keyTree);
        switch (spec.operation) {
        case kRegistryAddKey: {
            std::printf("%s: runs\n      AddKey attaches the key %s\\%s, written by a WriteKey of %s\n",
                        heading.c_str(), key.c_str(), spec.subKeyName.c_str(), key.c_str());
            // Attaching the same subkey twice is no failure, but the key is kept once so that a
            // WriteKey lists it once. Names are compared byte for byte.
            bool known = false;
            for (const Utf8String& attached : tree.keys)
                known |= attached == spec.subKeyName;
            if (!known)
                tree.keys.push_back(spec.subKeyName);
            break;
        }
        case kRegistryAddValue:
            // Unlike a repeated key, a repeated value name ends the run. Values outlive a
            // WriteKey, so a name stays taken in its tree until the end of the blob.
            for (const auto& attached : tree.values)
                if (attached.first == spec.valueName) {
                    Fails(heading, key + " already holds a value " + Quoted(spec.valueName) + " from this run");
                    return;
                }
            tree.values.emplace_back(spec.valueName, ValueText(spec));
            std::printf("%s: runs\n      AddValue attaches to %s the value %s = %s, written by a WriteKey of it\n",
                        heading.c_str(), key.c_str(), Quoted(spec.valueName).c_str(), ValueText(spec).c_str());
            break;
        case kRegistryWriteKey:
            // The root name is tested only here, so an AddKey or AddValue under an unknown root is
            // still shown as running. When this test fails, the records waiting in the tree are
            // not made.
            if (!FindRegistryRoot(plan_.keyTrees[spec.keyTree].rootName, RootSpelling::kLong)) {
                Fails(heading, "the root key " + Quoted(plan_.keyTrees[spec.keyTree].rootName) +
                                   " is not one of the registry's, such as HKEY_CURRENT_USER: error 6");
                return;
            }
            std::printf("%s: runs\n      WriteKey creates the key %s\n", heading.c_str(), key.c_str());
            for (const Utf8String& attached : tree.keys)
                std::printf("      creates the key %s\\%s\n", key.c_str(), attached.c_str());
            for (const auto& attached : tree.values)
                std::printf("      writes the value %s = %s\n", Quoted(attached.first).c_str(), attached.second.c_str());
            // Attached items are recorded before the WriteKey itself, in the order in which they
            // were attached.
            for (const ActionRecord& waiting : tree.waiting)
                Record(waiting);
            // With nothing left waiting, a later WriteKey of this tree can again be skipped as
            // done.
            tree.waiting.clear();
            break;
        // An operation with no case here is neither counted nor recorded.
        default:
            return;
        }
        ++ran_;
        // An AddKey of version 2 followed by a WriteKey of version 1 therefore records nothing at
        // first, then the AddKey with version 2 and the WriteKey with version 1.
        if (spec.operation == kRegistryWriteKey) {
            Record(own);
        } else {
            std::printf("      its record waits for a WriteKey of %s\n", key.c_str());
            tree.waiting.push_back(own);
        }
    }

    // Changes only the index in memory, which lets a second item of the same name be judged as it
    // would be in a real run.
    void Record(const ActionRecord& record)
    {
        if (!records_.index) {
            std::printf("      records nothing (the record document cannot be opened)\n");
            return;
        }
        // Looked up before recording because the call below can change the index. The old version
        // is needed for the last message, for instance when a WriteKey ran again only for its
        // waiting attachments.
        ActionRecord stored{record.name, 0, record.productId};
        const bool had = records_.index->Lookup(stored);
        if (records_.index->Record(record) == RecordChange::kChanged)
            std::printf("      records %s version %d\n", record.name.c_str(), static_cast<int>(record.version));
        else if (!had && !IsRecordableActionName(record.name))
            std::printf("      records nothing: the name %s cannot be recorded, so the action runs on every update\n",
                        Quoted(record.name).c_str());
        else
            std::printf("      records nothing new (%s is recorded with version %d)\n", record.name.c_str(),
                        static_cast<int>(stored.version));
    }

    const std::string& productId_;
    const ActionBlobPlan& plan_;
    StartingRecords& records_;
    // Indexed by ActionItemSpec::keyTree, so all items of one key share the same state.
    std::vector<KeyTreeState> trees_;
    bool stopped_ = false;
    bool failed_ = false;
    size_t ran_ = 0;
};

// The number is the element's place among all children of the document element, counted from 1, so
// elements that make no item take a number too.
std::string Heading(size_t number, const BlobElement& element, const ActionBlobPlan& plan)
{
    std::string text = "  " + std::to_string(number) + ". line " + std::to_string(element.line) + " " + element.tag;
    const bool item = element.tag == "RegistryDoActionItem" || element.tag == "FileDoActionItem" ||
                      element.tag == "URLDoActionItem";
    if (!item)
        return text;
    text += " " + Quoted(element.name) + " version ";
    // The item's index is checked against the plan as well, because headings are also made for
    // elements of a refused blob. Without a usable item the version is read from the attribute
    // text.
    if (element.report.item != kNoActionItem && element.report.item < plan.items.size())
        text += std::to_string(plan.items[element.report.item].version);
    else
        text += std::to_string(DecimalValue(element.version));
    if (element.report.item != kNoActionItem && element.report.item < plan.items.size() &&
        plan.items[element.report.item].kind == ActionItemKind::kRegistry)
        text += std::string(" ") + RegistryOperationText(plan.items[element.report.item].operation);
    return text;
}

}  // namespace

// Hands out the wait that the action record code itself defines, so the number is kept in one
// place.
unsigned long DefaultRecordWaitMs()
{
    return kActionRecordWaitMs;
}

// Prints its findings and answers kDone only when at least one item runs and none fails. It first
// rules out what stops the whole run, then walks the elements in the order of the blob.
Outcome Plan(const std::string& productId, const std::string& whole)
{
    std::printf("plan for %s: a dry run that changes nothing; it assumes that the host holds its semaphore and "
                "that every item it runs succeeds where this desktop decides\n",
                productId.c_str());
    // The host hands the blob over as a C string: the plug-in reads nothing past a NUL byte.
    const std::string blob = whole.substr(0, whole.find('\0'));
    // Without a NUL byte the whole text is kept. UTF-16 text that starts with the bytes 3C 00 is
    // cut to a single byte, which is why the message names that encoding.
    if (blob.size() != whole.size())
        std::printf("the blob holds a NUL byte, so it is not UTF-8 text (UTF-16?): the plug-in reads only the %u "
                    "bytes before it\n",
                    static_cast<unsigned>(blob.size()));
    Collector collector(blob);
    const ActionBlobPlan plan = ReadActionBlob(blob, &collector);
    if (!collector.wellFormed) {
        if (collector.parseError.line == 0)
            std::printf("the blob is empty: nothing runs\n");
        else
            std::printf("the blob is not well-formed (%s at line %d, column %d): nothing runs\n",
                        collector.parseError.message.c_str(), static_cast<int>(collector.parseError.line),
                        static_cast<int>(collector.parseError.column));
        return Outcome::kNothingRuns;
    }
    // Points into the collector's vector, which no longer grows once ReadActionBlob has returned.
    const BlobElement* refused = nullptr;
    for (const BlobElement& element : collector.elements)
        if (element.report.outcome == ActionElementOutcome::kRefused)
            refused = &element;

    // Stays without an index for a refused blob; no item is simulated then, and the record
    // document is not read.
    StartingRecords records;
    if (refused) {
        std::printf("the blob is refused at line %d, %s: none of its items runs\n", static_cast<int>(refused->line),
                    ActionRefusalText(refused->report.refusal));
    } else if (plan.items.empty()) {
        std::printf("the blob makes no item: nothing runs\n");
    } else {
        // Checked only once the blob is known to make items, so a fault in the blob is reported
        // before one in the product id.
        const std::string refusedId = RefusedProductId(productId);
        if (!refusedId.empty()) {
            std::printf("%s: nothing runs\n", refusedId.c_str());
            return Outcome::kNothingRuns;
        }
        records = ReadStartingRecords(productId);
        std::printf("record document: %s\n", records.description.c_str());
        if (records.runsNothing)
            return Outcome::kNothingRuns;
    }

    DryRun run(productId, plan, records);
    size_t number = 0;
    for (const BlobElement& element : collector.elements) {
        const std::string heading = Heading(++number, element, plan);
        switch (element.report.outcome) {
        case ActionElementOutcome::kNotAnItem:
            std::printf("%s: makes nothing (not an item)\n", heading.c_str());
            break;
        case ActionElementOutcome::kMadeNothing:
            std::printf("%s: makes nothing (operation %s)\n", heading.c_str(), Quoted(element.operation).c_str());
            break;
        case ActionElementOutcome::kRefused:
            std::printf("%s: not reached (the blob is refused here: %s)\n", heading.c_str(),
                        ActionRefusalText(element.report.refusal));
            break;
        case ActionElementOutcome::kNotReached:
            std::printf("%s: not reached (the blob is refused)\n", heading.c_str());
            break;
        case ActionElementOutcome::kMadeItem:
            // A refusal covers the whole blob, so items made before the refused element do not run
            // either.
            if (refused)
                std::printf("%s: not reached (the blob is refused)\n", heading.c_str());
            else
                run.Item(plan.items[element.report.item], heading);
            break;
        }
    }
    if (!run.RanSomething()) {
        std::printf("nothing runs\n");
        return Outcome::kNothingRuns;
    }
    // One failure outweighs the items that ran: a plan with three good items and a refused ping
    // URL still answers kNothingRuns.
    return run.Failed() ? Outcome::kNothingRuns : Outcome::kDone;
}

namespace {

// The product's ping outbox as it lies: the pings an action run sends again, oldest first.
Outcome WaitingPings(const std::string& productId, std::string& problem)
{
    // No folder and no file are both plain success without output, since having no waiting pings
    // is the normal case.
    const std::optional<Utf8String> found = PingOutboxPath(productId);
    if (!found)
        return Outcome::kDone;
    const Utf8String& path = *found;
    const RecordFile file = ReadAsItLies(path);
    if (file.state == FileState::kMissing)
        return Outcome::kDone;
    if (file.state == FileState::kUnreadable) {
        problem = "cannot read " + path + " (error " + std::to_string(file.error) + ")";
        return Outcome::kFailed;
    }
    const std::unique_ptr<XmlElement> root = ParsePingOutboxText(file.bytes);
    if (!root) {
        std::printf("%s holds no ping outbox: no ping waits (an action run keeps it as .bad)\n", path.c_str());
        return Outcome::kDone;
    }
    const std::vector<WaitingPing> pings = ReadWaitingPings(*root);
    std::printf("%s: %u pings waiting to be sent again\n", path.c_str(), static_cast<unsigned>(pings.size()));
    for (const WaitingPing& ping : pings)
        std::printf("  %s first tried %s\n", Quoted(ping.url).c_str(), FormatUtcTime(ping.firstAttemptMs).c_str());
    return Outcome::kDone;
}

// Takes the document's mutex as an action run does; the outcome to answer when that fails.
std::optional<Outcome> AcquireForChange(ActionRecordDocument& document, unsigned long waitMs, const char* noun,
                                        std::string& problem)
{
    // An empty result means that the mutex is held and the caller may load. The busy case leaves
    // the switch for the shared message at the end, and the others answer at once. The noun only
    // words the messages, so one function serves both documents.
    switch (document.Acquire(static_cast<uint32_t>(waitMs))) {
    case RecordAccess::kAcquired:
        return std::nullopt;
    case RecordAccess::kUnguarded:
        problem = std::string("no data folder for the ") + noun;
        return Outcome::kNoDataFolder;
    case RecordAccess::kBusy:
        break;
    case RecordAccess::kNotAFileName:
        problem = std::string("the product id names no ") + noun + " (" + ProductIdFaultText(document.Fault()) +
                  "); nothing changed";
        return Outcome::kFailed;
    }
    problem = document.Path() + " is in use by another process (waited " + std::to_string(waitMs) +
              " ms); nothing changed";
    return Outcome::kBusy;
}

// Loads the document for a change; false, with the problem, for one an action run would leave
// untouched too (too large, or not readable now).
bool LoadedForChange(ActionRecordDocument& document, std::string& problem)
{
    // Call it only after AcquireForChange has succeeded. Other load results pass, even one that
    // leaves no root, so a caller that uses Root() must test it.
    const RecordLoad load = document.Load();
    if (load != RecordLoad::kTooLarge && load != RecordLoad::kCannotReadNow)
        return true;
    problem = "cannot read " + document.Path() + " now; nothing changed";
    return false;
}

// Drops the waiting ping of that URL under the record's mutex, as an action run changes it.
Outcome ForgetPing(const std::string& productId, const std::string& url, unsigned long waitMs, std::string& problem)
{
    ActionRecordDocument outbox(productId, RecordKind::kPingOutbox);
    if (const std::optional<Outcome> refused = AcquireForChange(outbox, waitMs, "ping outbox", problem))
        return *refused;
    if (!LoadedForChange(outbox, problem))
        return Outcome::kFailed;
    std::vector<WaitingPing> pings;
    if (outbox.Root())
        pings = ReadWaitingPings(*outbox.Root());
    // An outbox without a root is answered like one without that URL, and nothing is written in
    // either case.
    if (!outbox.Root() || !RemoveWaitingPing(pings, url)) {
        problem = "no ping of " + url + " waits in " + outbox.Path() + "; nothing changed";
        return Outcome::kNoRecord;
    }
    WriteWaitingPings(*outbox.Root(), pings);
    // The tree was edited through Root(), behind the document's back, so the change has to be
    // announced before Save. Forget needs no such call because there the document makes the change
    // itself.
    outbox.MarkChanged();
    if (outbox.Save() != RecordSave::kSaved) {
        problem = "cannot save " + outbox.Path() + "; the previous outbox stays";
        return Outcome::kFailed;
    }
    std::printf("forgot the waiting ping %s: it is not sent again (%s saved)\n", Quoted(url).c_str(),
                outbox.Path().c_str());
    return Outcome::kDone;
}

}  // namespace

// Lists one product's record document and then its outbox. Pings can wait without any record
// document, so a missing or foreign document still leads on to WaitingPings.
Outcome Records(const std::string& productId, std::string& problem)
{
    const std::string refusedId = RefusedProductId(productId);
    if (!refusedId.empty()) {
        problem = refusedId;
        return Outcome::kFailed;
    }
    const std::optional<Utf8String> found = ActionRecordPath(productId);
    if (!found) {
        problem = "no data folder for the action record";
        return Outcome::kNoDataFolder;
    }
    const Utf8String& path = *found;
    const RecordFile file = ReadAsItLies(path);
    if (file.state == FileState::kUnreadable) {
        problem = "cannot read " + path + " (error " + std::to_string(file.error) + ")";
        return Outcome::kFailed;
    }
    if (file.state == FileState::kTooLarge) {
        problem = TooLargeText(path, file.error);
        return Outcome::kFailed;
    }
    if (file.state == FileState::kMissing) {
        std::printf("%s does not exist: no action is recorded\n", path.c_str());
        return WaitingPings(productId, problem);
    }
    const std::unique_ptr<XmlElement> root = ParseActionRecordText(file.bytes);
    if (!root) {
        std::printf("%s holds no record document: no action is recorded (an action run keeps it as .bad)\n",
                    path.c_str());
        return WaitingPings(productId, problem);
    }
    std::printf("%s: %u recorded\n", path.c_str(), static_cast<unsigned>(root->children.size()));
    for (const auto& action : root->children) {
        // An entry with no version, or an empty one, is listed as not done instead of as version
        // 0.
        const std::optional<Utf8String> version = FindAttribute(*action, "version");
        if (version && !version->empty())
            std::printf("  %s version %d\n", action->name.c_str(), static_cast<int>(DecimalValue(*version)));
        else
            std::printf("  %s without a version (not done)\n", action->name.c_str());
    }
    return WaitingPings(productId, problem);
}

// Finds products by their file names alone and lists each through Records, which does the reading
// and checking.
Outcome RecordsOfEveryProduct(std::string& problem)
{
    const std::optional<Utf8String> folder = GetUpdaterDataFolder();
    if (!folder) {
        problem = "no data folder for the action record";
        return Outcome::kNoDataFolder;
    }
    // Record documents and outboxes only: their temporary and set-aside files end otherwise.
    std::vector<std::string> products;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle find(FindFirstFileW(ToWide(*folder + "\\*").c_str(), &found));
    // A folder that cannot be searched leaves the list empty and gets the same answer as one
    // without documents.
    if (find) {
        do {
            const std::string name = ToUtf8(found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // The name must be longer than the suffix, so a file called just ".oxp.xml" names no
            // product. "Sample.oxp.xml" and "Sample.oxp.outbox.xml" both give "Sample", and
            // neither name matches the other suffix.
            for (const std::string suffix : {".oxp.xml", ".oxp.outbox.xml"})
                if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    products.push_back(name.substr(0, name.size() - suffix.size()));
        } while (FindNextFileW(find.get(), &found));
    }
    // Sorting puts equal names side by side, which std::unique needs, and a product with both
    // files would otherwise be listed twice.
    std::sort(products.begin(), products.end());
    products.erase(std::unique(products.begin(), products.end()), products.end());
    if (products.empty()) {
        std::printf("%s holds no record document: no action is recorded\n", folder->c_str());
        return Outcome::kDone;
    }
    // A failing product does not end the listing. Each failure is printed in its place, and the
    // last one becomes the outcome and the problem returned.
    Outcome outcome = Outcome::kDone;
    for (const std::string& product : products) {
        std::string failed;
        const Outcome one = Records(product, failed);
        if (one != Outcome::kDone) {
            std::printf("%s\n", failed.c_str());
            outcome = one;
            problem = failed;
        }
    }
    return outcome;
}

// Splits the log into calls by their entering and exiting lines and keeps both of those lines.
// Lines outside a call are dropped.
std::vector<ActionCall> ActionCallsOfLog(const std::string& log)
{
    std::vector<ActionCall> calls;
    bool inside = false;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // The last line may lack its line feed; the next start then lies past the end of the log
        // and the loop stops.
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "MM/DD/YYYY (HH:MM:SS) : text"
        const size_t mark = line.find(" : ");
        // Only the first " : " is cut off with the time stamp, so a later one stays in the text. A
        // line without it is taken whole.
        const std::string text = mark == std::string::npos ? line : line.substr(mark + 3);
        // An entering line also starts a new call when the previous one has no exiting line, and
        // that one stays marked as unfinished.
        if (text == "Entering ProcessActionBlob()") {
            calls.emplace_back();
            inside = true;
        } else if (!inside) {
            continue;
        }
        // There is a last call here because the flag is set only together with adding one.
        ActionCall& call = calls.back();
        call.lines.push_back(line);
        // The prefix is 14 characters long, counting its two leading spaces and the one after the
        // colon. Only the first id that is not empty is kept.
        if (text.rfind("  Product id: ", 0) == 0 && call.productId.empty())
            call.productId = text.substr(14);
        if (text == "Exiting ProcessActionBlob()") {
            call.finished = true;
            inside = false;
        }
    }
    return calls;
}

void PrintLastActionCalls(const std::string& logPath, const std::string& log, unsigned long count)
{
    const std::vector<ActionCall> calls = ActionCallsOfLog(log);
    // Capped at the number of calls so that the subtraction below cannot wrap around. With 7 calls
    // and a count of 3 the loop runs from index 4 to 6 and prints calls 5 to 7, numbered by their
    // place in the whole log.
    const size_t shown = std::min(calls.size(), static_cast<size_t>(count));
    std::printf("%s: %u ProcessActionBlob calls, the last %u of them:\n", logPath.c_str(),
                static_cast<unsigned>(calls.size()), static_cast<unsigned>(shown));
    for (size_t i = calls.size() - shown; i < calls.size(); ++i) {
        const ActionCall& call = calls[i];
        std::printf("call %u, product %s%s\n", static_cast<unsigned>(i + 1),
                    call.productId.empty() ? "(not named)" : call.productId.c_str(),
                    call.finished ? "" : " (not finished in the log)");
        for (const std::string& line : call.lines)
            std::printf("  %s\n", line.c_str());
    }
}

// Removes one entry under the mutex, so that an action run of another process cannot save its own
// changes in between. The steps are the same as in ForgetPing.
Outcome Forget(const std::string& productId, const std::string& name, unsigned long waitMs, std::string& problem)
{
    // No action name holds "://": such a name is a waiting ping's URL.
    if (name.find("://") != std::string::npos)
        return ForgetPing(productId, name, waitMs, problem);
    ActionRecordDocument document(productId);
    if (const std::optional<Outcome> refused = AcquireForChange(document, waitMs, "action record", problem))
        return *refused;
    if (!LoadedForChange(document, problem))
        return Outcome::kFailed;
    // Without such a record the function returns before Save, so the file is not rewritten for
    // nothing.
    if (!document.Forget(name)) {
        problem = "no record of " + name + " in " + document.Path() + "; nothing changed";
        return Outcome::kNoRecord;
    }
    if (document.Save() != RecordSave::kSaved) {
        problem = "cannot save " + document.Path() + "; the previous document stays";
        return Outcome::kFailed;
    }
    std::printf("forgot %s: it runs again at the next update (%s saved)\n", name.c_str(), document.Path().c_str());
    return Outcome::kDone;
}

}  // namespace record_commands
