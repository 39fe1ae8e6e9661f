// The steps that switch the system proxy on and off, in the order the running programs see them:
// the user's values are kept before anything changes, the address is written before the proxy is
// switched on, and every change is announced.

#include "platform/system_proxy_switch.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app::SavedSystemProxy;
using app::SystemProxyOff;
using app::SystemProxyState;

// Values in memory that record every step taken on them.
class RecordingStore final : public app::SystemProxyStore {
public:
    SystemProxyState values;
    std::optional<SavedSystemProxy> kept;
    std::vector<std::string> steps;
    std::string failOn;  // a step that throws

    SystemProxyState current() override { return values; }
    void writeServer(const std::optional<std::string>& server) override
    {
        step("server=" + server.value_or("<none>"));
        values.server = server;
    }
    void writeEnable(const std::optional<std::uint32_t>& enable) override
    {
        step("enable=" + (enable ? std::to_string(*enable) : std::string("<none>")));
        values.enable = enable;
    }
    std::optional<SavedSystemProxy> saved() override { return kept; }
    void save(const SavedSystemProxy& saved) override
    {
        step("save");
        kept = saved;
    }
    void forgetSaved() override
    {
        step("forget");
        kept.reset();
    }
    void announce() noexcept override { steps.push_back("announce"); }

private:
    void step(const std::string& name)
    {
        if (!failOn.empty() && name.rfind(failOn, 0) == 0)
            throw std::runtime_error("cannot write " + name);
        steps.push_back(name);
    }
};

const std::vector<unsigned short> kPorts = {7890, 7891};
using Steps = std::vector<std::string>;

TEST(SystemProxySwitch, OnKeepsTheUsersValuesThenWritesTheAddressBeforeTheSwitch)
{
    RecordingStore store;
    store.values = {1, "10.0.0.2:3128"};
    app::switchSystemProxyOn(store, "127.0.0.1:7890", kPorts);
    EXPECT_EQ(store.steps, Steps({"save", "server=127.0.0.1:7890", "enable=1", "announce"}));
    ASSERT_TRUE(store.kept);
    EXPECT_EQ(*store.kept, (SavedSystemProxy{{1, "10.0.0.2:3128"}, "127.0.0.1:7890"}));

    // A reconnect on another port keeps the first values.
    store.steps.clear();
    app::switchSystemProxyOn(store, "127.0.0.1:7000", kPorts);
    EXPECT_EQ(store.steps, Steps({"save", "server=127.0.0.1:7000", "enable=1", "announce"}));
    EXPECT_EQ(*store.kept, (SavedSystemProxy{{1, "10.0.0.2:3128"}, "127.0.0.1:7000"}));

    store.steps.clear();
    EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), SystemProxyOff::restored);
    EXPECT_EQ(store.steps, Steps({"server=10.0.0.2:3128", "enable=1", "forget", "announce"}));
    EXPECT_EQ(store.values, (SystemProxyState{1, "10.0.0.2:3128"}));
}

TEST(SystemProxySwitch, OffGivesBackAnOffProxySwitchFirst)
{
    // Switched off before its old address comes back, so no program sees that address switched on.
    RecordingStore store;
    store.values = {0, "proxy.corp:8080"};
    app::switchSystemProxyOn(store, "127.0.0.1:7890", kPorts);
    store.steps.clear();
    EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), SystemProxyOff::restored);
    EXPECT_EQ(store.steps, Steps({"enable=0", "server=proxy.corp:8080", "forget", "announce"}));

    // Values that did not exist are removed again.
    RecordingStore empty;
    app::switchSystemProxyOn(empty, "127.0.0.1:7890", kPorts);
    empty.steps.clear();
    EXPECT_EQ(app::switchSystemProxyOff(empty, kPorts), SystemProxyOff::restored);
    EXPECT_EQ(empty.steps, Steps({"enable=<none>", "server=<none>", "forget", "announce"}));
    EXPECT_EQ(empty.values, SystemProxyState{});
}

TEST(SystemProxySwitch, OffWithoutKeptValues)
{
    struct Case {
        const char* name;
        SystemProxyState values;
        SystemProxyOff outcome;
        Steps steps;
    };
    const Case cases[] = {
        {"ours, on", {1, "127.0.0.1:7890"}, SystemProxyOff::switchedOff, {"enable=0", "announce"}},
        {"ours, per protocol", {1, "http=127.0.0.1:7890;https=127.0.0.1:7891"}, SystemProxyOff::switchedOff, {"enable=0", "announce"}},
        {"ours, already off", {0, "127.0.0.1:7890"}, SystemProxyOff::alreadyOff, {}},
        {"another proxy", {1, "10.0.0.2:3128"}, SystemProxyOff::notOurs, {}},
        {"partly another proxy", {1, "http=127.0.0.1:7890;https=10.0.0.2:3128"}, SystemProxyOff::notOurs, {}},
        {"another local port", {1, "127.0.0.1:1080"}, SystemProxyOff::notOurs, {}},
        {"nothing set", {}, SystemProxyOff::alreadyOff, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        store.values = c.values;
        EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), c.outcome);
        EXPECT_EQ(store.steps, c.steps);
    }
}

TEST(SystemProxySwitch, KeptValuesGoWhenTheUserChoseAnotherProxy)
{
    RecordingStore store;
    store.values = {1, "10.0.0.2:3128"};
    app::switchSystemProxyOn(store, "127.0.0.1:7890", kPorts);
    store.values.server = "10.9.9.9:8080";  // set by the user while connected
    store.steps.clear();
    EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), SystemProxyOff::notOurs);
    EXPECT_EQ(store.steps, Steps({"forget"}));
    EXPECT_EQ(store.values, (SystemProxyState{1, "10.9.9.9:8080"}));

    // The server this program wrote is ours even on a port it no longer uses.
    store.values = {1, "10.0.0.2:3128"};
    app::switchSystemProxyOn(store, "127.0.0.1:5555", kPorts);
    EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), SystemProxyOff::restored);
    EXPECT_EQ(store.values, (SystemProxyState{1, "10.0.0.2:3128"}));
}

TEST(SystemProxySwitch, AFailedStepLeavesWhatTheNextTryNeeds)
{
    // The user's values cannot be kept: nothing else is written.
    RecordingStore store;
    store.values = {1, "10.0.0.2:3128"};
    store.failOn = "save";
    EXPECT_THROW(app::switchSystemProxyOn(store, "127.0.0.1:7890", kPorts), std::runtime_error);
    EXPECT_TRUE(store.steps.empty());
    EXPECT_EQ(store.values, (SystemProxyState{1, "10.0.0.2:3128"}));

    // Switched on halfway: the next switch-off still gives the values back.
    store.failOn = "enable";
    EXPECT_THROW(app::switchSystemProxyOn(store, "127.0.0.1:7890", kPorts), std::runtime_error);
    store.failOn = "server=10";
    EXPECT_THROW(app::switchSystemProxyOff(store, kPorts), std::runtime_error);
    EXPECT_TRUE(store.kept);
    store.failOn.clear();
    EXPECT_EQ(app::switchSystemProxyOff(store, kPorts), SystemProxyOff::restored);
    EXPECT_EQ(store.values, (SystemProxyState{1, "10.0.0.2:3128"}));
    EXPECT_FALSE(store.kept);
}

TEST(SystemProxySwitch, OwnServerForms)
{
    struct Case {
        const char* server;
        bool ours;
    };
    const Case cases[] = {
        {"127.0.0.1:7890", true},
        {" 127.0.0.1:7891 ", true},
        {"http=127.0.0.1:7890;https=127.0.0.1:7890", true},
        {"http=127.0.0.1:7890;https=10.0.0.2:8080", false},
        {"127.0.0.1:6789", false},
        {"127.0.0.1:78900", false},
        {"127.0.0.1:7890x", false},
        {"10.0.0.2:7890", false},
        {"localhost.evil:7890", false},
        {"", false},
        {";", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::isOwnProxyServer(c.server, kPorts), c.ours) << c.server;
}

}  // namespace
