// What the host beside a plug-in file makes of it: the version it reads from the file's version
// resource as data, and exit code 69 with the system's reason when the file cannot serve as
// the plug-in.
#include "support/child_process.h"
#include "support/log_fixture.h"
#include "support/test_support.h"

// The build number the build gave the version resource and the host.
#include "oxm_version.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

using namespace testing_support;
using testing_support::HostRun;
using testing_support::RunBuiltHost;
using testing_support::RunHost;

namespace {

// The one version number of the project, read from the top-level CMakeLists.txt.
std::string ProjectVersion()
{
    std::string source = OXM_SOURCE_DIR;
    for (char& c : source)
        if (c == '/')
            c = '\\';
    const std::string cmake = ReadFileBytes(ToWide("Z:" + source + "\\CMakeLists.txt"));
    std::smatch match;
    if (!std::regex_search(cmake, match, std::regex(R"(project\(OXMProduct VERSION ([0-9]+\.[0-9]+\.[0-9]+))")))
        return std::string();
    return match[1];
}

// The bytes of a module's version resource, read with the loader's data-file mode.
std::string VersionResource(const WideString& path)
{
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return std::string();
    std::string bytes;
    if (HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)))  // RT_VERSION
        if (HGLOBAL loaded = LoadResource(module, info))
            if (const void* data = LockResource(loaded))
                bytes.assign(static_cast<const char*>(data), SizeofResource(module, info));
    FreeLibrary(module);
    return bytes;
}

std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        out += c, out += '\0';
    return out;
}

// A string entry of the resource: its key, NUL padding to a 4-byte boundary, then the value
// and its NUL.
bool HasString(const std::string& block, const std::string& key, const std::string& value)
{
    const std::string wideKey = Utf16(key) + std::string(2, '\0');
    for (size_t at = block.find(wideKey); at != std::string::npos; at = block.find(wideKey, at + 1)) {
        size_t value_at = at + wideKey.size();
        while (value_at % 4 != 0 && value_at < block.size() && block[value_at] == '\0')
            ++value_at;
        if (block.compare(value_at, value.size() * 2 + 2, Utf16(value) + std::string(2, '\0')) == 0)
            return true;
    }
    return false;
}

// The four numbers of the fixed part: file version then product version.
bool FixedVersions(const std::string& block, unsigned (&file)[4], unsigned (&product)[4])
{
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const size_t at = block.find(signature);
    if (at == std::string::npos || at + 24 > block.size())
        return false;
    auto word = [&](size_t offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(block[offset])) |
               static_cast<unsigned>(static_cast<unsigned char>(block[offset + 1])) << 8;
    };
    // Signature, structure version, then file MS, file LS, product MS, product LS.
    const unsigned numbers[8] = {word(at + 10), word(at + 8),  word(at + 14), word(at + 12),
                                 word(at + 18), word(at + 16), word(at + 22), word(at + 20)};
    for (int i = 0; i < 4; ++i) {
        file[i] = numbers[i];
        product[i] = numbers[4 + i];
    }
    return true;
}

// The host logs; each run starts with a clean log folder.
using PluginVersion = LogFixture;

TEST_F(PluginVersion, ResourceCarriesTheProjectVersionAndTheProductNames)
{
    const std::string version = ProjectVersion();
    ASSERT_FALSE(version.empty());
    const std::string block = VersionResource(BinPath(L"OXMProduct.oxp"));
    ASSERT_FALSE(block.empty());

    unsigned file[4] = {}, product[4] = {};
    ASSERT_TRUE(FixedVersions(block, file, product));
    std::ostringstream fixedText;
    fixedText << file[0] << '.' << file[1] << '.' << file[2];
    EXPECT_EQ(fixedText.str(), version);
    EXPECT_EQ(file[3], static_cast<unsigned>(OXM_VERSION_BUILD));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(product[i], file[i]) << i;

    EXPECT_TRUE(HasString(block, "FileVersion", version + "." + std::to_string(OXM_VERSION_BUILD)));
    EXPECT_TRUE(HasString(block, "LegalCopyright", "Copyright (C) 2026 Quorv. All rights reserved."));
    EXPECT_TRUE(HasString(block, "ProductVersion", version));
    EXPECT_TRUE(HasString(block, "OriginalFilename", "OXMProduct.oxp"));
    EXPECT_TRUE(HasString(block, "CompanyName", "Quorv"));
    EXPECT_TRUE(HasString(block, "ProductName", "Quorv Pellion"));
    EXPECT_TRUE(HasString(block, "FileDescription", "Quorv Pellion plug-in for the update manager"));
}

TEST_F(PluginVersion, HostPrintsItsOwnVersionAndThePluginsFromTheSameNumber)
{
    const std::string version = ProjectVersion();
    ASSERT_FALSE(version.empty());
    ClearLogFolder();
    const HostRun run = RunBuiltHost(L"--version");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string full = version + "." + std::to_string(OXM_VERSION_BUILD);
    EXPECT_EQ(run.out, "oxm_host " + full + "\nOXMProduct.oxp " + full + " (Quorv Pellion " + version + ")\n");
    EXPECT_FALSE(PathExists(LogFilePath()));
}

enum class Beside { Nothing, RefusingPlugin, KeyFile, Plugin };

struct BesideCase {
    const char* name;
    Beside beside;
    const wchar_t* arguments;
    int exitCode;
    const char* outHas;
    const char* errStart;  // "%DLL%" stands for the full path of the plug-in file beside the host
};

void PrintTo(const BesideCase& c, std::ostream* os)
{
    *os << c.name;
}

// A copy of the host in a scratch folder, with whatever file is to be the plug-in beside it.
class HostBeside : public LogFixture, public ::testing::WithParamInterface<BesideCase> {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        folder_ = MakeTempFolder(L"hostbeside");
        ASSERT_TRUE(CopyFileW(BinPath(L"oxm_host.exe").c_str(), (folder_ + L"\\oxm_host.exe").c_str(), FALSE));
        const wchar_t* source = nullptr;
        switch (GetParam().beside) {
        case Beside::Nothing:
            break;
        case Beside::RefusingPlugin:
            source = L"refusing_plugin\\OXMProduct.oxp";
            break;
        case Beside::KeyFile:
            source = L"keyfiles\\zero_counts.key";
            break;
        case Beside::Plugin:
            source = L"OXMProduct.oxp";
            break;
        }
        if (source)
            ASSERT_TRUE(CopyFileW(BinPath(source).c_str(), (folder_ + L"\\OXMProduct.oxp").c_str(), FALSE));
    }
    void TearDown() override
    {
        RemoveTree(folder_);
        LogFixture::TearDown();
    }
    WideString folder_;
};

TEST_P(HostBeside, AnswersFromTheFileBesideIt)
{
    const BesideCase& c = GetParam();
    const HostRun run = RunHost(folder_ + L"\\oxm_host.exe", c.arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find(c.outHas), std::string::npos) << run.out;
    std::string errStart = c.errStart;
    const size_t at = errStart.find("%DLL%");
    if (at != std::string::npos)
        errStart.replace(at, 5, ToUtf8(folder_ + L"\\OXMProduct.oxp"));
    EXPECT_EQ(run.err.substr(0, errStart.size()), errStart) << run.err;
    if (c.exitCode == 69 && errStart.back() == ' ')  // the system's reason follows on the same line
        EXPECT_GT(run.err.find('\n'), errStart.size() + 1) << run.err;
    if (c.exitCode == 69)
        EXPECT_EQ(run.out.find("CreateAnOXMComparisonCriteria"), std::string::npos) << run.out;
}

const BesideCase kBesideCases[] = {
    {"NoPluginCannotLoad", Beside::Nothing, L"keyfile x", 69, "", "oxm_host: cannot load %DLL%: "},
    {"NoPluginHasNoVersion", Beside::Nothing, L"--version", 69, "oxm_host ",
     "oxm_host: cannot read the version of %DLL%: "},
    // Its DllMain refuses to load: the version still comes from the file, read as data.
    {"RefusingPluginCannotLoad", Beside::RefusingPlugin, L"map http://x/", 69, "", "oxm_host: cannot load %DLL%: "},
    {"RefusingPluginVersionReadAsData", Beside::RefusingPlugin, L"--version", 0,
     "\nOXMProduct.oxp 9.8.7.6 (Refusing stand-in 9.8.7)\n", ""},
    // A resource-only file loads, but lacks the exports.
    {"KeyFileHasNoExports", Beside::KeyFile, L"eval NewPDFCheckProc c d", 69, "",
     "oxm_host: %DLL% has no export CreateAnOXMComparisonCriteria"},
    {"KeyFileHasNoVersionResource", Beside::KeyFile, L"--version", 69, "oxm_host ",
     "oxm_host: cannot read the version of %DLL%: "},
    // The plug-in is loaded from the host's folder, not from the search path.
    {"PluginBesideTheHost", Beside::Plugin, L"eval NewPDFCheckProc c d", 0, "CreateAnOXMComparisonCriteria -> object",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, HostBeside, testing::ValuesIn(kBesideCases),
                         [](const testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

}  // namespace
