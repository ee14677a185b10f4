#include "actions/action_blob.h"

#include "actions/action_blob_reader.h"
#include "actions/action_record.h"
#include "actions/file_action.h"
#include "actions/registry_action.h"
#include "actions/url_action.h"
#include "log/diagnostic_log.h"
#include "platform/handles.h"
#include "platform/registry_key.h"
#include "protocol/host_protocol.h"

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// The keys of one "Key" text, made when the first item needs them. That item owns them, so a
// tree that no item uses is never made and each tree has exactly one owner.
struct KeyTree {
    RegistryKey* root = nullptr;
    RegistryKey* subKey = nullptr;
};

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

DoActionItem* MakeRegistryItem(const Utf8String& productId, const Utf8String& secondText, const ActionItemSpec& spec,
                               const RegistryKeyTreeSpec& treeSpec, KeyTree& tree)
{
    bool owner = false;
    if (!tree.root) {
        tree.root = new RegistryKey(nullptr, treeSpec.rootName, true, true);
        // The sub-key is owned by the root key once the item attaches it there.
        tree.subKey = new RegistryKey(tree.root, treeSpec.subKeyPath, true, true);
        owner = true;
    }
    std::unique_ptr<RegistryKey> newKey;
    std::unique_ptr<RegistryValue> value;
    if (spec.operation == kRegistryAddKey)
        newKey = std::make_unique<RegistryKey>(tree.subKey, spec.subKeyName, true, true);
    else if (spec.operation == kRegistryAddValue)
        value = MakeValue(spec);
    return new RegistryDoActionItem(spec.name, spec.version, productId, secondText, tree.root, tree.subKey, owner,
                                    spec.operation, std::move(newKey), std::move(value));
}

// Destroys the items of a run front to back, whether they ran or not.
struct ItemList {
    std::list<DoActionItem*> items;
    ~ItemList()
    {
        for (DoActionItem* item : items)
            delete item;
        items.clear();
    }
};

}  // namespace

bool ParseActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                     std::list<DoActionItem*>& items)
{
    const ActionBlobPlan plan = ReadActionBlob(blob);
    std::vector<KeyTree> trees(plan.keyTrees.size());
    for (const ActionItemSpec& spec : plan.items) {
        switch (spec.kind) {
        case ActionItemKind::kRegistry:
            items.push_back(
                MakeRegistryItem(productId, secondText, spec, plan.keyTrees[spec.keyTree], trees[spec.keyTree]));
            break;
        case ActionItemKind::kFile:
            items.push_back(new FileDoActionItem(spec.name, spec.version, productId, secondText, spec.path,
                                                 spec.operation, spec.data));
            break;
        case ActionItemKind::kURL:
            items.push_back(new URLDoActionItem(spec.name, spec.version, productId, secondText, spec.viewer, spec.url,
                                                spec.operation));
            break;
        }
    }
    return plan.accepted;
}

namespace {

// Runs the items in order up to the first failure and records what they did. An AddKey or
// AddValue only changes memory: it counts as done once a WriteKey of its tree has written it in
// the same run, so until then its record waits. Records still waiting when the run ends are
// dropped, and the next run attaches those keys and values again.
void RunItems(const std::list<DoActionItem*>& items, ActionRecordDocument& record)
{
    std::map<const RegistryKey*, std::vector<const ActionRecord*>> waiting;  // by sub-key, in order
    for (DoActionItem* item : items) {
        const auto* registry = dynamic_cast<const RegistryDoActionItem*>(item);
        const int32_t operation = registry ? registry->Operation() : 0;
        std::vector<const ActionRecord*>* tree = registry ? &waiting[registry->SubKey()] : nullptr;
        // A WriteKey done before still writes what this run attached to its tree.
        const bool writesWaiting = operation == kRegistryWriteKey && !tree->empty();
        if (!writesWaiting && record.IsDone(*item))
            continue;
        if (!item->Do())
            return;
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

}  // namespace

OXMPlugInReturnCode RunActionBlob(const Utf8String& productId, const Utf8String& secondText, const std::string& blob,
                                  uint32_t recordWaitMs)
{
    // The host owns the semaphore; releasing it once tells it that the actions are finished.
    UniqueHandle semaphore(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, oxm_protocol::kHostSemaphoreName));
    if (!semaphore)
        return OXMPlugInSuccess;
    LogLine("Got DoActions semaphore");
    {
        ItemList list;
        if (ParseActionBlob(productId, secondText, blob, list.items) && !list.items.empty()) {
            // Held from reading the document to the end of its save, so that no action runs in
            // two processes at once and neither save loses the other's records.
            ActionRecordDocument record(productId);
            if (record.Acquire(recordWaitMs) == RecordAccess::kBusy) {
                LogLine("  Action record in use by another process, no action run: " + record.Path());
            } else {
                record.Load();
                RunItems(list.items, record);
                (void)record.Save();  // a failure is logged and leaves the previous document
            }
        }
    }
    ReleaseSemaphore(semaphore.get(), 1, nullptr);
    LogLine("Released DoActions semaphore");
    return OXMPlugInSuccess;
}
