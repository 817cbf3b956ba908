#pragma once

// An app started with fakes for the desktop and private folders, for tests of the whole app's
// windows and steps without a display of their own.
#include "App/AppDelegate.h"
#include "Platform/Defaults.h"

#include "FakeApps.h"
#include "FakeClock.h"
#include "FakeHotKeys.h"
#include "FakePasteboard.h"
#include "FakeScreenCapture.h"
#include "FakeScreens.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brevalto {

class CountingPrompt final : public AutomationPrompt {
public:
    explicit CountingPrompt(int* asked, bool answer) : asked_(asked), answer_(answer) {}
    bool confirm(const AutomationRequest&) override {
        ++*asked_;
        return answer_;
    }

private:
    int* asked_;
    bool answer_;
};

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        screens.setScreens({FakeScreens::screen("main", 0, 0, 1440, 900)});
        screens.setPrimaryHeight(900);
        screens.setMouse({700, 100});
    }

    std::unique_ptr<AppDelegate> make(bool allow = true) { return std::make_unique<AppDelegate>(environment(allow)); }

    AppEnvironment environment(bool allow = true) {
        AppEnvironment env;
        env.platform.defaults = &defaults;
        env.platform.clock = &clock;
        env.platform.pasteboard = &pasteboard;
        env.platform.apps = &apps;
        env.platform.screens = &screens;
        env.platform.screenCapture = &screenCapture;
        env.platform.hotKeys = &hotKeys;
        env.dataFolder = folder / "data";
        env.stagingRoot = folder / "staging";
        env.prompt = std::make_unique<CountingPrompt>(&asked, allow);
        env.login = LaunchAtLogin(folder / "autostart", folder / "data", "/usr/bin/brevalto");
        env.historyAlert = historyAlert;
        return env;
    }

    TestFolder folder;
    FakeClock clock;
    Defaults defaults;
    FakePasteboard pasteboard;
    FakeApps apps;
    FakeScreens screens;
    FakeScreenCapture screenCapture;
    FakeHotKeys hotKeys;
    int asked = 0;
    std::function<bool(const QString&, const QString&)> historyAlert;
};

}  // namespace brevalto
