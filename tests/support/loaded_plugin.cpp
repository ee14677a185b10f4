/*
 * Brings the plug-in up in two steps, library and then criteria object, and reports a failure of
 * either to the running test.
 */
#include "support/loaded_plugin.h"

#include <gtest/gtest.h>

namespace testing_support {

LoadedPlugin::LoadedPlugin()
{
    const oxm_client::LoadStatus status = library_.Load(oxm_client::PluginBesideProgram());
    if (status != oxm_client::LoadStatus::Loaded) {
        // ADD_FAILURE does not stop the test, so callers must check the object before using it.
        ADD_FAILURE() << "the plug-in did not load: "
                      << (status == oxm_client::LoadStatus::MissingExport ? library_.MissingExport()
                                                                          : oxm_client::SystemMessage(library_.Error()));
        return;
    }
    criteria_ = library_.Create();
    if (!criteria_)
        ADD_FAILURE() << "the plug-in's factory answered null";
}

const oxm_client::Criteria* PluginOnDemand::Get()
{
    // A failed load also stays in plugin_: later calls answer null without another attempt until
    // Unload.
    if (!plugin_) {
        plugin_.emplace();
        if (*plugin_ && loaded_)
            loaded_(plugin_->Module());
    }
    return *plugin_ ? &plugin_->Object() : nullptr;
}

}  // namespace testing_support
