// Runs the host's commands on the loaded plug-in: the operations through the client library's
// raw table slots, with the windows an update manager owns, and the commands on the action
// record, which need no plug-in.
#pragma once

#include "client/plugin_client.h"
#include "command_line.h"

#include <windows.h>

#include <string>

namespace host_cli {

struct Soaking;

class Host {
public:
    Host(const oxm_client::PluginLibrary& plugin, const oxm_client::Criteria& criteria)
        : plugin_(plugin), criteria_(criteria)
    {
    }
    // Runs one command and answers its exit code.
    int Execute(const Invocation& invocation);

private:
    int Dispatch(const Invocation& in, HWND hostWindow);
    int Eval(const Invocation& in);
    int Actions(const Invocation& in);
    int PrePost(const Invocation& in, bool pre, HWND hostWindow);
    int Map(const Invocation& in);
    int Keyfile(const Invocation& in);
    int Soak(const Invocation& in);
    void SoakRound(const Invocation& in, int round, Soaking& soaking) const;

    static const char* T(const std::string& s, const Options& opt)
    {
        return (opt.nullTexts && s.empty()) ? nullptr : s.c_str();
    }

    const oxm_client::PluginLibrary& plugin_;
    const oxm_client::Criteria& criteria_;
};

int ExitCodeOf(oxm_client::ResultCode code);
int Raw(oxm_client::ResultCode code);
// The commands on the action record run the library's own reader and record document, so they
// need no plug-in: on their own, the host does not load it.
bool NeedsNoPlugin(Command command);
// plan, records, report and forget; their exit code.
int RecordCommand(const Invocation& in);

}  // namespace host_cli
