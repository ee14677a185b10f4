// Registry actions through the built plug-in, read back from the prefix's registry.
#include "support/action_test_support.h"

#include "xml/xml_tree.h"

using namespace testing_support;

namespace {

// Runs blobs of registry items through the plug-in and checks both the keys and values left under
// HKEY_CURRENT_USER and the names in the record document. The last argument of the item helpers
// says whether an item continues the chain of the one before it: a chain opens with false, and the
// items that follow attach to the same key tree in memory. The tests show that this tree reaches
// the registry through a WriteKey item. A marker file item at the end of a blob shows whether the
// run got that far, since Run answers 0 for failed runs as well.
class RegistryActionTest : public ActionTest {
protected:
    // The value's type and bytes, or false when it is missing.
    static bool ReadValue(const WideString& path, const wchar_t* name, DWORD& type, std::string& bytes)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        // A value larger than this buffer makes the query fail with ERROR_MORE_DATA and so reads
        // as missing.
        BYTE data[1024];
        DWORD size = sizeof data;
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
        // Closed before the status is looked at, so the early return below leaks no handle.
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return false;
        bytes.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    static std::wstring StringValue(const WideString& path, const wchar_t* name)
    {
        DWORD type = 0;
        std::string bytes;
        // A value of another type also reads as missing, so comparing the text checks the type
        // too.
        if (!ReadValue(path, name, type, bytes) || type != REG_SZ)
            return L"<missing>";
        // Two bytes make one wchar_t here: the 4 bytes stored for "x" become two units, and the
        // cut at the NUL leaves one. Without a NUL, find gives npos and the whole text is kept.
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
        return text.substr(0, text.find(L'\0'));
    }
    // Names recorded in the document after unloading.
    std::vector<std::string> Recorded()
    {
        Unload();
        // Entries look like "ValueA=1" and keep the document's order, so comparing lists also
        // checks the order of recording.
        std::vector<std::string> names;
        const XmlDocument document = ParseXml(ReadFileBytes(RecordPath()));
        // A document without a root gives an empty list, just as a root without children does.
        if (document.root)
            for (const auto& child : document.root->children)
                names.push_back(child->name + "=" + GetAttribute(*child, "version"));
        return names;
    }
    std::string MarkerItem() const { return FileItem("Marker", 1, Utf8(temp_ + L"\\marker.txt"), "m"); }
    bool MarkerWritten() const { return PathExists(temp_ + L"\\marker.txt"); }
};

TEST_F(RegistryActionTest, ValueChainIsWrittenByWriteKey)
{
    // ValueA opens the chain with false; ValueB and Write continue it, so one WriteKey writes both
    // values.
    const std::string blob = Blob(AddValueItem("ValueA", "A", "String", "x", false) +
                                  AddValueItem("ValueB", "B", "String", "y") +
                                  RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"x");
    EXPECT_EQ(StringValue(TestKeyPath(), L"B"), L"y");
    // A string goes out with its terminating NUL unit.
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadValue(TestKeyPath(), L"A", type, bytes));
    // One unit for "x" and one for the NUL, 2 bytes each.
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"ValueA=1", "ValueB=1", "Write=1"}));
}

TEST_F(RegistryActionTest, NothingReachesTheRegistryWithoutWriteKey)
{
    EXPECT_EQ(Run(Blob(AddValueItem("ValueA", "A", "String", "x", false) +
                       RegistryItem("Child", 1, "AddKey", "<SubKeyName>Sub</SubKeyName>", true) + MarkerItem())),
              0);
    // The marker shows that the run reached its end, so the key is absent for want of a WriteKey
    // and not because the run stopped early.
    EXPECT_TRUE(MarkerWritten());
    EXPECT_FALSE(KeyExists(TestKeyPath()));
}

TEST_F(RegistryActionTest, AddKeyThenWriteKeyCreatesBothKeys)
{
    // A single AddKey names two levels, and both must appear. ValueA comes after it in the chain
    // yet is expected in the top key, not in the added subkey.
    const std::string blob =
        Blob(RegistryItem("Child", 1, "AddKey", "<SubKeyName>Inner\\Deeper</SubKeyName>", false) +
             AddValueItem("ValueA", "A", "String", "top") + RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_TRUE(KeyExists(TestKeyPath()));
    EXPECT_TRUE(KeyExists(TestKeyPath() + L"\\Inner\\Deeper"));
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"top");
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Child=1", "ValueA=1", "Write=1"}));
}

TEST_F(RegistryActionTest, DuplicateValueNameFailsTheRun)
{
    const std::string blob = Blob(AddValueItem("First", "A", "String", "x", false) +
                                  AddValueItem("Second", "A", "String", "y") +
                                  RegistryItem("Write", 1, "WriteKey", "", true) + MarkerItem());
    // The run answers 0 although Second fails; the failure shows only in what is absent: the key,
    // the marker and the records.
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(KeyExists(TestKeyPath()));
    EXPECT_FALSE(MarkerWritten());
    // First only attached its value in memory; no WriteKey wrote it, so it is not done.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{}));
}

// A WriteKey recorded as done runs again when this run attached something to its tree, and its
// record stays as it was; with nothing attached it is skipped.
TEST_F(RegistryActionTest, DoneWriteKeyWritesWhatThisRunAttached)
{
    // CreateDirectoryW makes one level at a time, and the record is written before any run could
    // have made its folders.
    CreateDirectoryW(LogFolder().c_str(), nullptr);
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    // Write is recorded with version 2 while the blob carries version 1, so it counts as done. The
    // 2 must survive the rerun.
    WriteFileBytes(RecordPath(), RecordDocument({{"Write", 2}}));
    const std::string blob =
        Blob(AddValueItem("Value", "A", "String", "x", false) + RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"x");
    EXPECT_EQ(ReadFileBytes(RecordPath()), RecordDocument({{"Write", 2}, {"Value", 1}}));

    // With the key gone, a write by the second run would show. Value is now recorded and skipped,
    // so nothing is attached and Write is skipped too.
    DeleteRegistryTree(HKEY_CURRENT_USER, TestKeyPath());
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(KeyExists(TestKeyPath()));
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Write=2", "Value=1"}));
}

TEST_F(RegistryActionTest, ContinueOnTheFirstItemRefusesTheBlob)
{
    // The first item asks to continue, but there is no item before it.
    EXPECT_EQ(Run(Blob(AddValueItem("A", "A", "String", "x", true) + RegistryItem("Write", 1, "WriteKey", "", true) +
                       MarkerItem())),
              0);
    EXPECT_EQ(TakeReleases(), 1);
    // The marker item does not depend on the registry, so its absence shows that the whole blob
    // was refused, not just the chain.
    EXPECT_FALSE(MarkerWritten());
    EXPECT_FALSE(KeyExists(TestKeyPath()));
}

// Binary values are empty and Integer values hold 0 whatever "Data" says.
TEST_F(RegistryActionTest, ValueTypes)
{
    const std::string blob = Blob(AddValueItem("Int", "Number", "Integer", "5", false) +
                                  AddValueItem("Bin", "Bytes", "Binary", "0102") +
                                  AddValueItem("Str", "Text", "String", "gr\xC3\xBC\xC3\x9F &amp; \xE2\x82\xAC") +
                                  RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(blob), 0);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadValue(TestKeyPath(), L"Number", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Built from a count because a literal would end at its first NUL; "5" in the blob still gives
    // four zero bytes.
    EXPECT_EQ(bytes, std::string(4, '\0'));
    ASSERT_TRUE(ReadValue(TestKeyPath(), L"Bytes", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // ReadValue succeeded above, so the value exists and holds no bytes, which differs from a
    // missing one.
    EXPECT_EQ(bytes, "");
    // The UTF-8 pairs C3 BC and C3 9F become U+00FC and U+00DF, E2 82 AC becomes U+20AC, and the
    // XML entity becomes a plain ampersand.
    EXPECT_EQ(StringValue(TestKeyPath(), L"Text"), L"gr\u00FC\u00DF & \u20AC");
}

TEST_F(RegistryActionTest, OtherOperationsMakeNoItemAndDoNotStopTheRun)
{
    // A value that a delete or remove would take away stays.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the NUL: two units of 2 bytes.
    RegSetValueExW(key, L"Keep", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"k"), 4);
    HKEY inner = nullptr;
    RegCreateKeyExW(key, L"KeepKey", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &inner, nullptr);
    RegCloseKey(inner);
    RegCloseKey(key);

    // Names a value and a subkey that both exist, so an operation that did act on them would leave
    // a visible loss.
    const std::string named = "<ValueName>Keep</ValueName><SubKeyName>KeepKey</SubKeyName>";
    std::string items = AddValueItem("ValueA", "A", "String", "x", false);
    // These elements stand between ValueA and Write, so A arriving in the registry also shows that
    // they do not break the chain.
    for (const char* operation : {"RemoveKey", "RemoveValue", "DeleteKey", "WriteValue", "DeleteValue", "Bogus", ""})
        items += RegistryItem(std::string("Op") + operation, 1, operation, named, true);
    items += RegistryItem("Write", 1, "WriteKey", "", true) + MarkerItem();
    EXPECT_EQ(Run(Blob(items)), 0);

    EXPECT_TRUE(MarkerWritten());
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"x");
    EXPECT_EQ(StringValue(TestKeyPath(), L"Keep"), L"k");
    EXPECT_TRUE(KeyExists(TestKeyPath() + L"\\KeepKey"));
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"ValueA=1", "Write=1", "Marker=1"}));
}

// A registry element that makes no item still sets the keys the next items continue with.
TEST_F(RegistryActionTest, ContinueUsesTheKeysOfAnElementThatMadeNoItem)
{
    const std::string blob = Blob(RegistryItem("Nothing", 1, "DeleteValue", "", false) +
                                  AddValueItem("ValueA", "A", "String", "x") +
                                  RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(blob), 0);
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"x");
}

TEST_F(RegistryActionTest, UnknownRootNameFailsAtWriteKey)
{
    // The element is written out by hand so that its key can start with the short root HKCU.
    std::string blob = Blob(
        "<RegistryDoActionItem name=\"Short\"><Key>HKCU\\" + Utf8(TestKeyPath()) +
        "</Key><Operation>WriteKey</Operation></RegistryDoActionItem>" + MarkerItem());
    EXPECT_EQ(Run(blob), 0);
    EXPECT_FALSE(MarkerWritten());
    EXPECT_FALSE(KeyExists(TestKeyPath()));
}

// A value whose item was skipped as done is never attached, so a later WriteKey leaves it out.
TEST_F(RegistryActionTest, SkippedItemsAttachNothing)
{
    const std::string first = Blob(AddValueItem("ValueA", "A", "String", "x", false) +
                                   RegistryItem("Write", 1, "WriteKey", "", true));
    EXPECT_EQ(Run(first), 0);
    DeleteRegistryTree(HKEY_CURRENT_USER, TestKeyPath());
    // Write is raised to version 2 so that it runs again, while ValueA stays at its recorded
    // version 1 and is skipped.
    const std::string second = Blob(AddValueItem("ValueA", "A", "String", "x", false) +
                                    AddValueItem("ValueB", "B", "String", "y") +
                                    RegistryItem("Write", 2, "WriteKey", "", true));
    EXPECT_EQ(Run(second), 0);
    EXPECT_EQ(StringValue(TestKeyPath(), L"A"), L"<missing>");
    EXPECT_EQ(StringValue(TestKeyPath(), L"B"), L"y");
}

}  // namespace
