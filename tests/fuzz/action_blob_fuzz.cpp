// Any text as an action blob: the reader answers without crashing, every registry item names a
// key tree it made and that is usable, and the names of all items, recorded in a new record
// document, give a text that reads back with each recorded version.
#include "actions/action_blob_reader.h"
#include "actions/action_record_tree.h"
#include "xml/xml_tree.h"
#include "xml/xml_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ActionBlobPlan plan = ReadActionBlob(std::string(reinterpret_cast<const char*>(data), size));
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const ActionItemSpec& item = plan.items[i];
        if (item.kind == ActionItemKind::kRegistry) {
            Check(item.keyTree < plan.keyTrees.size());
            Check(plan.keyTrees[item.keyTree].valid);
            Check(item.operation == kRegistryAddKey || item.operation == kRegistryAddValue ||
                  item.operation == kRegistryWriteKey);
        }
        // Only the last item can be the one that was refused.
        if (i + 1 < plan.items.size() && item.kind == ActionItemKind::kRegistry &&
            item.operation == kRegistryAddValue)
            Check(item.valueType != RegistryValueType::kNone && !item.valueName.empty());
    }

    XmlElement root("DoActionItems");
    for (const ActionItemSpec& item : plan.items)
        RecordActionDoneIn(root, {item.name, item.version, "P"});
    const XmlDocument reread = ParseXml(SerializeXmlTree(root));
    Check(reread.status == XmlParseStatus::kOk && reread.root);
    for (const ActionItemSpec& item : plan.items) {
        ActionRecord stored{item.name, 0, "P"};
        if (LookupActionVersionIn(*reread.root, stored))
            Check(stored.version >= item.version);
        else
            Check(!IsRecordableActionName(item.name));
    }
    return 0;
}
