// oxm-blob check [--kind actions|prepost] [--json] FILE...
#include "tools/oxm_blob/blob_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
constexpr const char* kNullDevice = "NUL";
#else
#include <fcntl.h>
#include <unistd.h>
constexpr const char* kNullDevice = "/dev/null";
#endif

namespace {

// The order of the exit tests in main decides which of these wins: an unreadable FILE outranks
// findings, and findings outrank a clean result.
constexpr int kExitClean = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;

// The plug-in's full version: the blob checker reads blobs as that build of the library does.
const char kVersion[] = "oxm-blob " OXM_FULL_VERSION_TEXT;

const char kHelp[] =
    "Usage: oxm-blob check [--kind actions|prepost] [--json] FILE...\n"
    "Checks action blobs and pre/post-app blobs with the plug-in's own readers and prints one\n"
    "line per finding: FILE:LINE:COLUMN: error|warning: text [id].\n"
    "\n"
    "Options:\n"
    "  --kind actions|prepost  read every FILE as that kind (by default told apart by content)\n"
    "  --json                  print the findings as a JSON array instead\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version and exit\n"
    "FILE - reads standard input. A FILE is a regular file of at most 1048576 bytes; a folder, a\n"
    "device, a FIFO or a larger file cannot be read (exit status 66).\n"
    "\n"
    "Exit status: 0 nothing found, 1 something found, 64 usage error, 66 a FILE cannot be read.\n"
    "The ids are explained in docs/blob-authoring.md.\n";

// Returns the exit status as well as printing, so main can leave with "return Usage(...)". The
// message goes to standard error and leaves standard output to findings and help.
int Usage(const std::string& problem)
{
    std::cerr << "oxm-blob: " << problem << "\nTry 'oxm-blob --help'.\n";
    return kExitUsage;
}

// Far beyond any blob the host hands over, and small enough that a device that never ends
// (/dev/zero on standard input) cannot grow the checker.
constexpr size_t kMaxBlobBytes = 1048576;

// At most kMaxBlobBytes + 1 bytes of in: one more than a blob may hold tells a larger input.
bool ReadBounded(std::istream& in, std::string& text, std::string& why)
{
    text.clear();
    char chunk[65536];
    // With 65536-byte chunks, 16 full reads make exactly 1048576 bytes. The <= then allows a 17th
    // read, which brings nothing if the input ends there, or brings the extra bytes that prove it
    // too large.
    while (in && text.size() <= kMaxBlobBytes) {
        in.read(chunk, sizeof chunk);
        // A short last read puts the stream in a failed state and ends the loop, but gcount still
        // tells how many bytes arrived, so the tail is kept.
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // An ordinary end of input sets failbit too, so only badbit counts as a read error.
    if (in.bad()) {
        why = "read error";
        return false;
    }
    if (text.size() > kMaxBlobBytes) {
        why = "larger than " + std::to_string(kMaxBlobBytes) + " bytes";
        return false;
    }
    return true;
}

// Each false return leaves a reason in why, which main prints. The name - skips the file tests
// below, so a pipe or a device is accepted there and only the byte limit holds.
bool ReadWhole(const std::string& path, std::string& text, std::string& why)
{
    if (path == "-")
        return ReadBounded(std::cin, text, why);
    // Looked at before it is opened: opening a FIFO would wait for a writer, and reading a
    // device such as /dev/zero would never end.
    struct stat facts;
    if (stat(path.c_str(), &facts) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(facts.st_mode)) {
        why = "it is a folder";
        return false;
    }
    if (!S_ISREG(facts.st_mode)) {
        why = "it is not a regular file (a device or a FIFO); pass it on standard input as -";
        return false;
    }
    // Refuses a large file without reading it. ReadBounded still counts the bytes, because the
    // file can grow after this test.
    if (static_cast<unsigned long long>(facts.st_size) > kMaxBlobBytes) {
        why = "larger than " + std::to_string(kMaxBlobBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    return ReadBounded(in, text, why);
}

// The library's name probe reports its parser's complaints on standard error; a checker's
// standard error is for its own messages.
class QuietStandardError {
public:
    QuietStandardError()
    {
        // Text already buffered belongs to the real standard error, so it is flushed before
        // descriptor 2 changes.
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open(kNullDevice, O_WRONLY);
        // Without a saved copy, descriptor 2 could not be restored, so a failed dup leaves
        // standard error as it is.
        if (saved_ >= 0 && null >= 0)
            dup2(null, 2);
        // After dup2, descriptor 2 refers to the null device by itself and the extra descriptor
        // can go.
        if (null >= 0)
            close(null);
    }
    ~QuietStandardError()
    {
        // Flushed while descriptor 2 still points to the null device. Otherwise text buffered
        // during the check would appear on the restored standard error.
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("missing command");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kHelp;
        return kExitClean;
    }
    if (args[0] == "--version") {
        std::cout << kVersion << "\n";
        return kExitClean;
    }
    if (args[0] != "check")
        return Usage("unknown command '" + args[0] + "'");

    BlobKind kind = BlobKind::kAuto;
    bool json = false;
    std::vector<std::string> files;
    bool optionsEnd = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone -, an empty argument and everything after -- count as files, so "-- --json" names
        // a file called --json.
        if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return kExitClean;
        } else if (arg == "--kind" || arg.compare(0, 7, "--kind=") == 0) {
            std::string value;
            if (arg == "--kind") {
                if (i + 1 == args.size())
                    return Usage("--kind needs a value: actions or prepost");
                // Moves i past the value, so that the loop does not take it for a FILE. Whatever
                // follows is taken: "--kind --json" is a usage error about the value '--json'.
                value = args[++i];
            } else {
                // 7 is the length of "--kind=". With nothing after the sign the value is empty and
                // is refused below.
                value = arg.substr(7);
            }
            if (value == "actions")
                kind = BlobKind::kActions;
            else if (value == "prepost")
                kind = BlobKind::kPrePost;
            else
                return Usage("--kind must be actions or prepost, not '" + value + "'");
        } else {
            return Usage("unknown option '" + arg + "'");
        }
    }
    if (files.empty())
        return Usage("check needs at least one FILE");

    bool unreadable = false;
    // Collected over all files before printing, so that --json gives one array and not one per
    // file.
    std::vector<std::pair<std::string, Finding>> all;
    for (const std::string& file : files) {
        std::string text, why;
        if (!ReadWhole(file, text, why)) {
            std::cerr << "oxm-blob: " << file << ": cannot be read: " << why << "\n";
            // One unreadable FILE does not stop the others from being checked.
            unreadable = true;
            continue;
        }
        std::vector<Finding> findings;
        {
            // The inner block ends the silence right after the check, so the "cannot be read"
            // message for a later file is still seen.
            QuietStandardError quiet;
            findings = CheckBlob(text, kind);
        }
        for (const Finding& finding : findings)
            all.emplace_back(file == "-" ? "<stdin>" : file, finding);
    }
    if (json) {
        std::cout << FormatFindingsJson(all);
    } else {
        for (const auto& [file, finding] : all)
            std::cout << FormatFinding(file, finding) << "\n";
    }
    std::cout.flush();
    // Tested first: with one unreadable file and one that has findings, the findings are printed
    // but the status is 66, not 1.
    if (unreadable)
        return kExitNoInput;
    return all.empty() ? kExitClean : kExitFindings;
}
