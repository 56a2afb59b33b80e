// The main job from outside: a lease starts a decoder, its frames go live in the bridge, and all ends with
// the lease. The decoder is the stub, whose frames are numbers.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <span>

#include "base/fnv1a.h"
#include "bridge/bridge_location.h"
#include "core/window_messages_win.h"
#include "demand_test_win.h"
#include "ui/controls.h"

namespace vextra::test {
namespace {

namespace fs = std::filesystem;

class Demand : public DemandTest {};
using ReleaseDemand = Demand;

TEST_F(Demand, ALeaseMakesWholeFramesLive) {
    goLive();
    for (int i = 0; i < 50; ++i) {
        const Viewer::Picture picture = viewer().read();
        ASSERT_EQ(picture.header.state, static_cast<std::uint32_t>(BridgeState::kLive));
        ASSERT_TRUE(picture.isWhole());
        Sleep(10);
    }
}

// It only says what is so without it.
TEST_F(Demand, ALeaseMakesABrokerLiveThatWasStartedWithForce) {
    broker().start(L"--test-pattern --background --force");
    viewer().takeLease();
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive));
}

TEST_F(Demand, TheHeaderSaysWhatTheFrameIsAndWhoWroteIt) {
    goLive();
    const BridgeHeader header = viewer().read().header;
    EXPECT_EQ(header.magic, kBridgeMagic);
    EXPECT_EQ(header.version, kBridgeVersion);
    EXPECT_EQ(header.width, 1280u);
    EXPECT_EQ(header.height, 720u);
    EXPECT_EQ(header.stride, 5120u);
    EXPECT_EQ(header.payloadBytes, 3'686'400u);
    EXPECT_EQ(header.writerPid, broker().processId());
    DWORD session = 99;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    EXPECT_EQ(header.writerSession, session);
    EXPECT_LE(GetTickCount64() - header.tickMs, 1000u);
}

TEST_F(Demand, FrameNumbersRiseByOne) {
    goLive();
    std::uint64_t last = viewer().header().frameCounter;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(viewer().waitForFrameAfter(last, 2000));
        const std::uint64_t next = viewer().header().frameCounter;
        EXPECT_EQ(next, last + 1);
        last = next;
    }
}

TEST_F(Demand, TheDecoderStopsAboutHalfASecondAfterTheLease) {
    goLive();
    const FollowedProcess child(decoderProcess());
    const Tick released = GetTickCount64();
    viewer().releaseLease();
    ASSERT_TRUE(viewer().waitForState(BridgeState::kStopped, 3000));
    const Tick afterMs = GetTickCount64() - released;
    EXPECT_GE(afterMs, 490u);
    EXPECT_LE(afterMs, 1200u);
    EXPECT_TRUE(child.endsWithin(std::chrono::seconds(3)));
    EXPECT_EQ(viewer().header().sequence % 2, 0u);
}

TEST_F(ReleaseDemand, AHolderThatCrashedLosesItsLeaseAfterThreeSeconds) {
    goLive();
    viewer().abandonLease();
    const Tick lastBeat = viewer().demand().slots[0].heartbeatTickMs;
    ASSERT_TRUE(viewer().waitForState(BridgeState::kStopped, 6000));
    const Tick afterMs = GetTickCount64() - lastBeat;
    EXPECT_GE(afterMs, 3000u + 490u);
    EXPECT_LE(afterMs, 3000u + 1500u);
}

TEST_F(Demand, ALeaseThatComesBackInTimeKeepsTheDecoder) {
    goLive();
    viewer().releaseLease();
    Sleep(200);
    viewer().takeLease();
    Sleep(800);
    EXPECT_EQ(state(), static_cast<std::uint32_t>(BridgeState::kLive));
    EXPECT_FALSE(decoderHasStarted(2));
}

TEST_F(Demand, AfterTheBrokerHasEndedTheBridgeSaysStopped) {
    goLive();
    broker().command(202);
    ASSERT_EQ(broker().waitForExit(5000), 0u);
    const BridgeHeader header = viewer().read().header;
    EXPECT_EQ(header.state, static_cast<std::uint32_t>(BridgeState::kStopped));
    EXPECT_GT(header.frameCounter, 0u);
}

TEST_F(Demand, TheDecoderGetsTheAddressOfThePrivateProfile) {
    writeProfile("rtsp://user:p%40ss@camera.example:554/live?channel=1", "udp");
    broker().start(L"--background");
    viewer().takeLease();
    const StubRecord record = decoder().record();
    EXPECT_EQ(record.argumentAfter(L"-i"), L"rtsp://user:p%40ss@camera.example:554/live?channel=1");
    EXPECT_EQ(record.argumentAfter(L"-rtsp_transport"), L"udp");
    EXPECT_EQ(record.argumentAfter(L"-rw_timeout"), L"5000000");
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
}

TEST_F(Demand, NoAddressReachesTheLog) {
    writeProfile("rtsp://secretuser:secretpass@secrethost/secretpath");
    broker().start(L"--background");
    viewer().takeLease();
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
    broker().command(202);
    broker().waitForExit(5000);
    EXPECT_EQ(readFile(broker().dataFolder() + L"\\diagnostic.log").find("secret"), std::string::npos);
}

TEST_F(Demand, AnEpisodeIsLoggedFromItsBeginToItsEnd) {
    goLive();
    viewer().releaseLease();
    ASSERT_TRUE(broker().waitForEvent("LAST_DEMAND_RELEASED_PRODUCER_STOP"));
    std::vector<std::string> episode;
    for (const std::string& event : broker().events()) {
        for (const char* code :
             {"DEMAND_BEGIN_DEVICE_UNCHANGED", "FFMPEG_START_OWN_PROCESS", "FIRST_FRAME_BOUNDED",
              "STOP_COMPLETE", "LAST_DEMAND_RELEASED_PRODUCER_STOP"}) {
            if (event == code)
                episode.push_back(event);
        }
    }
    EXPECT_EQ(episode, (std::vector<std::string>{"DEMAND_BEGIN_DEVICE_UNCHANGED", "FFMPEG_START_OWN_PROCESS",
                                                 "FIRST_FRAME_BOUNDED", "STOP_COMPLETE",
                                                 "LAST_DEMAND_RELEASED_PRODUCER_STOP"}));
    EXPECT_GE(broker().countEvents("PRODUCER_FRAME_LIVE"), 1u);
}

// The folder of pictures that there is none of would be the root of the drive.
TEST_F(Demand, FramesLeaveNoTraceWithoutAnEvidenceFolder) {
    constexpr wchar_t kDump[] = L"\\producer-1.bgra";
    ASSERT_FALSE(fs::exists(kDump)) << "left by something else";
    goLive();
    ASSERT_TRUE(viewer().waitForFrameAfter(1));
    EXPECT_EQ(readFile(broker().dataFolder() + L"\\diagnostic.log").find("producer_frame="),
              std::string::npos);
    EXPECT_FALSE(fs::exists(kDump));
}

TEST_F(ReleaseDemand, IdleNothingIsLogged) {
    startWithTestPattern();
    ASSERT_TRUE(broker().waitForEvent("MF_UPDATE_CHECK_COMPLETED", 20'000));
    const std::size_t before = broker().events().size();
    Sleep(2000);
    EXPECT_EQ(broker().events().size(), before);
}

TEST_F(Demand, EvidenceHoldsAHashOfEveryFrameAndSomeOfThemWhole) {
    const std::wstring evidence = machine_.root() + L"\\evidence";
    fs::create_directories(evidence);
    decoder().behave("frames=endless\nframesPerSecond=100");
    broker().useLog(evidence + L"\\app.log");
    broker().start(L"--test-pattern --background --evidence-dir \"" + evidence + L"\"");
    viewer().takeLease();
    ASSERT_TRUE(viewer().waitForFrameAfter(64, 15'000));
    broker().command(202);
    ASSERT_EQ(broker().waitForExit(5000), 0u);

    const std::string log = readFile(evidence + L"\\app.log");
    for (const std::uint64_t number : {1u, 64u}) {
        const std::string pixels = readFile(evidence + L"\\producer-" + std::to_wstring(number) + L".bgra");
        ASSERT_EQ(pixels, std::string(kFrameBytes, static_cast<char>(number - 1)));  // the stub counts from 0
        char line[80];
        std::snprintf(line, sizeof line,
                      "producer_frame=%llu fnv1a64=%016llX tick=", static_cast<unsigned long long>(number),
                      static_cast<unsigned long long>(fnv1a64(std::as_bytes(std::span(pixels)))));
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(evidence + L"\\producer-2.bgra"));
    for (std::uint64_t number = 1; number <= 64; ++number)
        EXPECT_NE(log.find("producer_frame=" + std::to_string(number) + " "), std::string::npos) << number;
}

// --- The user's commands ---

TEST_F(Demand, ThePreviewConnectsWithoutALease) {
    startWithTestPattern();
    broker().command(kIdPreview);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive));
    EXPECT_EQ(broker().countEvents("MANUAL_PREVIEW_BEGIN_60S"), 1u);
}

TEST_F(Demand, ASecondPressEndsThePreview) {
    startWithTestPattern();
    broker().command(kIdPreview);
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
    broker().command(kIdPreview);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kStopped, 3000));
    EXPECT_EQ(broker().countEvents("MANUAL_PREVIEW_RELEASE"), 1u);
}

TEST_F(Demand, APauseShowsFallbackAndASecondPressGoesOn) {
    goLive();
    broker().command(kIdPause);
    ASSERT_TRUE(viewer().waitForState(BridgeState::kPaused));
    broker().command(kIdPause);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive));
}

TEST_F(Demand, SuspendedAutomaticIgnoresLeasesUntilItIsSwitchedOn) {
    goLive();
    broker().command(kIdAutomatic);
    ASSERT_TRUE(viewer().waitForState(BridgeState::kStopped));
    Sleep(700);
    EXPECT_EQ(state(), static_cast<std::uint32_t>(BridgeState::kStopped));
    broker().command(kIdAutomatic);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive));
}

// --- The stop signal, a crash ---

TEST_F(Demand, AStopRequestThatFindsDemandIsIgnored) {
    goLive();
    PostMessageW(broker().window(), kMessageStopSignal, 0, 0);
    EXPECT_FALSE(broker().waitForExit(500).has_value());
}

TEST_F(Demand, ABrokerThatDiesTakesItsDecoderWithIt) {
    goLive();
    const FollowedProcess child(decoderProcess());
    broker().terminate();
    EXPECT_TRUE(child.endsWithin(std::chrono::seconds(3)));
}

// --- The real decoder ---

TEST_F(Demand, RealFfmpegMakesAMovingPictureLive) {
    useRealDecoder();
    startWithTestPattern();
    viewer().takeLease();
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive, 10'000));
    const Viewer::Picture first = viewer().read();
    ASSERT_TRUE(viewer().waitForFrameAfter(first.header.frameCounter + 15, 5000));
    EXPECT_NE(viewer().read().pixels, first.pixels);
}

}  // namespace
}  // namespace vextra::test
