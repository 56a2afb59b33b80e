// The broker with a runtime of GStreamer that is none: what it does while such a one is loaded, and what it
// keeps of its failures.
#include <atomic>
#include <cstdio>
#include <string>

#include "broker_test_win.h"
#include "config/settings_store.h"
#include "core/supervisor_thread_win.h"
#include "stub_gstreamer/stub_runtime_win.h"
#include "ui/controls.h"
#include "ui/tray_text.h"

namespace vextra::test {
namespace {

BrokerSettings gstreamerSettings() {
    BrokerSettings settings;
    settings.source = SourceKind::kCustomUrl;
    settings.customUrl.assign(L"rtsp://user:secret@10.0.0.1/live");
    settings.decoder = DecoderBackend::kGstreamer;
    return settings;
}

// --- A running broker ---

class StubRuntime : public BrokerTest {
protected:
    // Loads nothing yet: a lease makes it do that.
    void startBroker(const std::string& behaviour) {
        const std::wstring bin = broker().installRoot() + L"\\deps\\gstreamer\\bin";
        makeLoneRuntime(bin);
        writeFile(bin + L"\\stub-gstreamer.txt", behaviour + "\n");
        record_ = bin + L"\\stub-gstreamer.record";
        std::filesystem::create_directories(broker().dataFolder());
        ASSERT_TRUE(saveSettings(broker().dataFolder(), gstreamerSettings()));
        broker().start(L"--background");
    }
    bool initialises() const { return fileExists(record_) && !readFile(record_).empty(); }
    bool waitUntilItInitialises() const {
        return waitUntil([&] { return initialises(); }, 10'000);
    }
    std::string seenAtLoading() {
        viewer().takeLease();
        EXPECT_TRUE(waitUntilItInitialises());
        return readFile(record_);
    }

private:
    std::wstring record_;
};
using ReleaseStubRuntime = StubRuntime;

// A damaged library, or a drive without a medium, must not stop the Supervisor behind a box.
TEST_F(StubRuntime, IsLoadedInAnErrorModeThatPutsUpNoBoxAndReportsCrashes) {
    startBroker("frames=endless");
    EXPECT_NE(seenAtLoading().find(
                  "errorMode=" + std::to_string(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX) + "\n"),
              std::string::npos);
}

TEST_F(StubRuntime, IsLoadedWithoutAHelperProcess) {
    startBroker("frames=endless");
    EXPECT_NE(seenAtLoading().find("helper=no\n"), std::string::npos);
}

TEST_F(StubRuntime, ThatPlaysGoesLive) {
    startBroker("frames=endless");
    viewer().takeLease();
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive, 10'000));
    EXPECT_EQ(broker().countEvents("GSTREAMER_START_OWN_PIPELINE"), 1u);
}

// Whatever the Supervisor does waits for it, commands above all; the window does not.
TEST_F(StubRuntime, ThatLoadsSlowlyHoldsUpTheSupervisorButNotTheWindow) {
    constexpr Tick kLoadingMs = 2000;
    startBroker("initMs=" + std::to_string(kLoadingMs));
    viewer().takeLease();
    ASSERT_TRUE(waitUntilItInitialises());
    const Tick begin = GetTickCount64();
    broker().command(kIdPause);
    Tick slowestAnswerMs = 0;
    while (GetTickCount64() - begin < kLoadingMs / 2) {
        const Tick asked = GetTickCount64();
        DWORD_PTR ignored = 0;
        ASSERT_NE(SendMessageTimeoutW(broker().window(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored), 0);
        slowestAnswerMs = std::max(slowestAnswerMs, GetTickCount64() - asked);
        Sleep(20);
    }
    EXPECT_EQ(broker().countEvents("PRODUCER_PAUSE_FALLBACK"), 0u);
    EXPECT_TRUE(broker().waitForEvent("PRODUCER_PAUSE_FALLBACK", 5000));
    const Tick pausedAfterMs = GetTickCount64() - begin;
    std::printf(
        "the window answered within %llu ms; a pause was carried out %llu ms after it was asked for\n",
        static_cast<unsigned long long>(slowestAnswerMs), static_cast<unsigned long long>(pausedAfterMs));
    EXPECT_LT(slowestAnswerMs, Tick{500});
    EXPECT_GE(pausedAfterMs, kLoadingMs / 2);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kPaused));
}

// The Supervisor is in the runtime's hands and never takes the command.
TEST_F(ReleaseStubRuntime, ThatHangsKeepsNobodyFromQuitting) {
    startBroker("initMs=60000");
    viewer().takeLease();
    ASSERT_TRUE(waitUntilItInitialises());
    const Tick asked = GetTickCount64();
    broker().command(kIdTrayQuit);
    EXPECT_EQ(broker().waitForExit(6000), 0u);
    EXPECT_GT(GetTickCount64() - asked, Tick{3000}) << "nothing hung";
    EXPECT_EQ(broker().countEvents("APP_EXIT_CLEAN"), 0u);
    broker().start(L"--background");
    EXPECT_TRUE(broker().waitForEvent("UI_READY"));
}

// --- The Supervisor's thread with its real doors, in this process, where what it keeps can be looked at ---

std::atomic<bool> sourceFails{true};

class ReleaseTimedFailureReason : public testing::Test {
protected:
    ReleaseTimedFailureReason() {
        makeStubRuntime(machine_.installRoot() + L"\\deps\\gstreamer\\bin", LibraryNames::kMinGw);
        GstApi& api = machine_.gstreamer.world().api;
        api.gst_bus_pop_filtered = [](GstBus*, std::int32_t) -> GstMessage* {
            static int error = 0;
            return sourceFails ? reinterpret_cast<GstMessage*>(&error) : nullptr;
        };
        api.gst_mini_object_unref = [](void*) {};  // that error was never allocated
        static FakeGstreamer& gstreamer = machine_.gstreamer;
        static decltype(GstApi::gst_app_sink_try_pull_sample) pull = nullptr;
        pull = api.gst_app_sink_try_pull_sample;
        api.gst_app_sink_try_pull_sample = [](GstElement* sink, std::uint64_t timeoutNs) {
            Sleep(60);
            gstreamer.sample = FakeGstreamer::goodSample();
            return pull(sink, timeoutNs);
        };
        log_.open(machine_.dataFolder() + L"\\test.log", EventLog::OpenMode::kReplace);
        shared_.settings = gstreamerSettings();
        shared_.previewDeadline = GetTickCount64() + 60'000;  // a demand
        if (!supervisor_.start(nullptr))
            failSetUp("Supervisor's thread");
    }
    // Which is waited for as the thread's owner ends.
    ~ReleaseTimedFailureReason() override {
        sendCommand(shared_, wakeEvent_.get(), SupervisorCommand::kQuit);
    }
    bool reasonBecomes(const std::wstring& reason) {
        return waitUntil([&] { return failureReasonNow(shared_) == reason; }, 10'000);
    }

    const InstalledMachine installed_;
    StubMachine machine_;
    SharedStatus shared_;
    EventLog log_{shared_.frameCounter};
    const UniqueHandle wakeEvent_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const UniqueHandle stopSignal_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SupervisorThread supervisor_{{
        .shared = &shared_,
        .log = &log_,
        .wakeEvent = wakeEvent_.get(),
        .stopSignal = stopSignal_.get(),
        .installRoot = machine_.installRoot(),
        .evidenceFolder = L"",
        .gstreamerPlaces = {.installRoot = machine_.installRoot(), .dataFolder = machine_.dataFolder()},
    }};
};

TEST_F(ReleaseTimedFailureReason, OfGstreamerStandsBesideTheStatusTextUntilAFrameIsLive) {
    EXPECT_TRUE(reasonBecomes(L"Falha na origem GStreamer; endereço omitido."));
    EXPECT_TRUE(waitUntil(
        [&] {
            return statusTextNow(shared_) ==
                   L"Produtor indisponível. MF envia fallback; reconexão automática limitada.";
        },
        5000));
    sourceFails = false;
    EXPECT_TRUE(reasonBecomes(L""));
    EXPECT_EQ(shared_.status, BrokerStatus::kLive);
}

}  // namespace
}  // namespace vextra::test
