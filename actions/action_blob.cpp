#include "actions/action_blob.h"

#include "actions/action_blob_reader.h"
#include "actions/action_record.h"
#include "actions/file_action.h"
#include "actions/ping_resend.h"
#include "actions/registry_action.h"
#include "actions/url_action.h"
#include "log/diagnostic_log.h"
#include "platform/handles.h"
#include "platform/registry_key.h"
#include "protocol/host_protocol.h"

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<RegistryValue> MakeValue(const ActionItemSpec& spec)
{
    switch (spec.valueType) {
    case RegistryValueType::kString:
        return std::make_unique<StringRV>(spec.valueName, ToWide(spec.data));
    case RegistryValueType::kBinary:
        return std::make_unique<BinaryRV>(spec.valueName);  // empty, whatever "Data" says
    case RegistryValueType::kInteger:
        return std::make_unique<DWordRV>(spec.valueName, 0);  // 0, whatever "Data" says
    default:
        return nullptr;
    }
}

// The root key of a "Key" text with its sub-key attached under the sub-key's own alias.
std::unique_ptr<RegistryKey> MakeKeyTree(const RegistryKeyTreeSpec& spec, RegistryKey*& subKey)
{
    auto root = std::make_unique<RegistryKey>(spec.rootName);
    auto sub = std::make_unique<RegistryKey>(*root, spec.subKeyPath);
    const Utf8String alias = SubKeyAlias(sub.get());
    subKey = root->AddChild(alias, std::move(sub));
    return root;
}

std::unique_ptr<DoActionItem> MakeRegistryItem(const Utf8String& productId, const Utf8String& secondText,
                                               const ActionItemSpec& spec, RegistryKey& subKey)
{
    std::unique_ptr<RegistryKey> newKey;
    std::unique_ptr<RegistryValue> value;
    if (spec.operation == kRegistryAddKey)
        newKey = std::make_unique<RegistryKey>(subKey, spec.subKeyName);
    else if (spec.operation == kRegistryAddValue)
        value = MakeValue(spec);
    // The reader makes registry items only for the operations the item carries out.
    return std::make_unique<RegistryDoActionItem>(spec.name, spec.version, productId, secondText, subKey,
                                                  static_cast<RegistryOperation>(spec.operation), std::move(newKey),
                                                  std::move(value));
}

}  // namespace

ParsedActionBlob::ParsedActionBlob() = default;
ParsedActionBlob::ParsedActionBlob(ParsedActionBlob&&) noexcept = default;

ParsedActionBlob::~ParsedActionBlob()
{
    for (std::unique_ptr<DoActionItem>& item : items)
        item.reset();
}

ParsedActionBlob ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob)
{
    const ActionBlobPlan plan = ReadActionBlob(blob);
    ParsedActionBlob parsed;
    parsed.accepted = plan.accepted;
    parsed.verdict = plan.verdict;
    // The sub-key of each tree of the plan, made when the first item needs it, so that a tree
    // no item uses is never made.
    std::vector<RegistryKey*> subKeys(plan.keyTrees.size(), nullptr);
    for (const ActionItemSpec& spec : plan.items) {
        switch (spec.kind) {
        case ActionItemKind::kRegistry: {
            RegistryKey*& subKey = subKeys[spec.keyTree];
            if (!subKey)
                parsed.keyTrees.push_back(MakeKeyTree(plan.keyTrees[spec.keyTree], subKey));
            parsed.items.push_back(MakeRegistryItem(productId, secondText, spec, *subKey));
            break;
        }
        case ActionItemKind::kFile:
            parsed.items.push_back(std::make_unique<FileDoActionItem>(spec.name, spec.version, productId, secondText,
                                                                      spec.path, kFileWrite, spec.data));
            break;
        case ActionItemKind::kURL:
            parsed.items.push_back(std::make_unique<URLDoActionItem>(spec.name, spec.version, productId, secondText,
                                                                     spec.viewer, spec.url, kURLLocVerPing));
            break;
        }
    }
    return parsed;
}

namespace {

// What an item works on, for the line of its failure: "file C:\x.txt", "registry WriteKey
// HKEY_CURRENT_USER\Software\X".
Utf8String ItemTarget(const DoActionItem& item)
{
    if (const auto* file = dynamic_cast<const FileDoActionItem*>(&item))
        return "file " + file->Path();
    if (const auto* registry = dynamic_cast<const RegistryDoActionItem*>(&item)) {
        const RegistryKey& subKey = registry->SubKey();
        Utf8String key = ToUtf8(subKey.Name());
        if (subKey.Parent())
            key = ToUtf8(subKey.Parent()->Name()) + "\\" + key;
        return Utf8String("registry ") + RegistryOperationText(registry->Operation()) + " " + key;
    }
    return "URL";
}

// Runs the items in order up to the first failure and records what they did. An AddKey or
// AddValue only changes memory: it counts as done once a WriteKey of its tree has written it in
// the same run, so until then its record waits. Records still waiting when the run ends are
// dropped, and the next run attaches those keys and values again.
void RunItems(const std::vector<std::unique_ptr<DoActionItem>>& items, ActionRecordDocument& record)
{
    std::map<const RegistryKey*, std::vector<const ActionRecord*>> waiting;  // by sub-key, in order
    for (const std::unique_ptr<DoActionItem>& item : items) {
        const auto* registry = dynamic_cast<const RegistryDoActionItem*>(item.get());
        const RegistryOperation operation = registry ? registry->Operation() : kRegistryOperationNone;
        std::vector<const ActionRecord*>* tree = registry ? &waiting[&registry->SubKey()] : nullptr;
        // A WriteKey done before still writes what this run attached to its tree.
        const bool writesWaiting = operation == kRegistryWriteKey && !tree->empty();
        if (!writesWaiting && record.IsDone(*item))
            continue;
        SetLastError(ERROR_SUCCESS);
        if (!item->Do()) {
            const DWORD error = GetLastError();
            LogLine("  Action failed, the run stops: " + item->Name() + " version " + std::to_string(item->Version()) +
                    ", " + ItemTarget(*item) + ", error " + std::to_string(error));
            return;
        }
        if (operation == kRegistryAddKey || operation == kRegistryAddValue) {
            tree->push_back(&item->Record());
            continue;
        }
        if (operation == kRegistryWriteKey) {
            for (const ActionRecord* attached : *tree)
                (void)record.Record(*attached);
            tree->clear();
        }
        (void)record.Record(item->Record());
    }
}

// This run's pings that reached no service, in order.
std::vector<std::string> UnsentPings(const std::vector<std::unique_ptr<DoActionItem>>& items)
{
    std::vector<std::string> unsent;
    for (const std::unique_ptr<DoActionItem>& item : items)
        if (const auto* url = dynamic_cast<const URLDoActionItem*>(item.get()))
            if (!url->UnsentPing().empty())
                unsent.push_back(url->UnsentPing());
    return unsent;
}

}  // namespace

ActionRunOutcome RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                               uint32_t recordWaitMs)
{
    // The host owns the semaphore; releasing it once tells it that the actions are finished.
    UniqueHandle semaphore(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, oxm_protocol::kHostSemaphoreName));
    if (!semaphore)
        return ActionRunOutcome::kNoHostSemaphore;
    // Released however the run ends, an exception included, so that the host never waits for
    // actions that stopped.
    struct ReleaseAtEnd {
        HANDLE semaphore;
        bool released = false;
        ~ReleaseAtEnd()
        {
            if (!released)
                ReleaseSemaphore(semaphore, 1, nullptr);
        }
    } release{semaphore.get()};
    LogLine("Got DoActions semaphore");
    {
        const ParsedActionBlob parsed = ParseActionBlob(productId, secondText, blob);
        if (const std::optional<Utf8String> verdict = ActionBlobVerdictLine(parsed.verdict))
            LogLine(*verdict);
        bool recordHeld = true;
        if (parsed.accepted && !parsed.items.empty()) {
            // Held from reading the document to the end of its save, so that no action runs in
            // two processes at once and neither save loses the other's records.
            ActionRecordDocument record(productId);
            const RecordAccess access = record.Acquire(recordWaitMs);
            if (access == RecordAccess::kBusy) {
                LogLine("  Action record in use by another process, no action run: " + record.Path());
                recordHeld = false;
            } else if (access == RecordAccess::kNotAFileName) {
                // Such an id could never record a run: its actions would run at every call.
                LogLine(std::string("  Product id names no action record (") + ProductIdFaultText(record.Fault()) +
                        "), no action run: " + productId);
                recordHeld = false;
            } else {
                const RecordLoad load = record.Load();
                // Too large, or not readable now: nothing is known to be done, and running
                // everything again would be worse than waiting for the next call.
                if (load == RecordLoad::kRead || load == RecordLoad::kNotOpened) {
                    RunItems(parsed.items, record);
                    (void)record.Save();  // a failure is logged and leaves the previous document
                }
            }
        }
        // Another process holding the record holds the outbox as well: it sends them.
        if (recordHeld)
            ServePingOutbox(productId, UnsentPings(parsed.items), recordWaitMs);
    }
    ReleaseSemaphore(semaphore.get(), 1, nullptr);
    release.released = true;
    LogLine("Released DoActions semaphore");
    return ActionRunOutcome::kFinished;
}
