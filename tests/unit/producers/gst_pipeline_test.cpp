#include "producers/gst_pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "stub_gstreamer/gstreamer_under_test.h"

namespace vextra::test {
namespace {

constexpr wchar_t kUrl[] = L"rtsp://user:secret@10.0.0.1/live";
constexpr wchar_t kOutsideContract[] =
    L"Quadro GStreamer com formato/stride fora do contrato BGRA 1280×720 a 16 fps.";
const GstInput kCamera{.url = kUrl, .transport = RtspTransport::kTcp, .latencyMs = 50};

class GstPipelineTest : public ::testing::Test {
protected:
    ~GstPipelineTest() override {
        pipeline_.stop();
        EXPECT_EQ(gstreamer_.handedOut, 0) << "references were kept";
        EXPECT_EQ(gstreamer_.mapped, 0) << "memory stays mapped";
        EXPECT_EQ(gstreamer_.state, kGstStateNull) << "the pipeline still plays";
    }

    bool start(const GstInput& input = kCamera) { return pipeline_.startGstreamer(underTest_.api(), input); }
    bool pull() { return pipeline_.pullGstreamerFrame(frame_.data()); }
    bool pullOf(FakeGstreamer::Sample sample) {
        EXPECT_TRUE(start());
        gstreamer_.sample = std::move(sample);
        return pull();
    }
    void expectRefusedStart(std::wstring_view reason) {
        EXPECT_FALSE(start());
        EXPECT_EQ(pipeline_.reason(), reason);
        EXPECT_EQ(gstreamer_.handedOut, 0);
    }
    void expectOutsideContract(FakeGstreamer::Sample sample) {
        EXPECT_FALSE(pullOf(std::move(sample)));
        EXPECT_TRUE(pipeline_.gstreamerFailed());
        EXPECT_EQ(pipeline_.reason(), kOutsideContract);
    }
    // As sampleWithStride makes them: every row its number, from the top, without padding.
    bool frameIsWhole() const {
        for (std::uint32_t y = 0; y < kFrameHeightPx; ++y)
            for (std::uint32_t x = 0; x < kFrameStrideBytes; ++x)
                if (frame_[y * kFrameStrideBytes + x] != static_cast<std::byte>(y % 251))
                    return false;
        return true;
    }

    GstreamerUnderTest underTest_;
    FakeGstreamer& gstreamer_ = underTest_.fake();
    GstPipeline pipeline_;
    std::vector<std::byte> frame_ = std::vector<std::byte>(kFrameBytes, std::byte{0xCD});
};

// --- Start ---

TEST_F(GstPipelineTest, UsesTheFixedText) {
    ASSERT_TRUE(start());
    EXPECT_EQ(gstreamer_.pipelineText,
              "uridecodebin name=source ! queue max-size-buffers=2 max-size-bytes=0 max-size-time=0 "
              "leaky=downstream ! videoconvert ! videoscale ! videorate ! "
              "video/x-raw,format=BGRA,width=1280,height=720,framerate=16/1,pixel-aspect-ratio=1/1,"
              "interlace-mode=progressive ! appsink name=frames max-buffers=1 drop=true sync=true "
              "emit-signals=false wait-on-eos=false");
}

TEST_F(GstPipelineTest, ConfiguresTheSourceBeforeItPlays) {
    ASSERT_TRUE(start());
    const std::vector<std::string> expected{"caps video/x-raw",
                                            "connect source-setup",
                                            "set caps=caps",
                                            "set uri=rtsp://user:secret@10.0.0.1/live",
                                            "state 4",
                                            "set protocols=4",
                                            "set latency=50",
                                            "set tcp-timeout=5000000",
                                            "set timeout=5000000"};
    EXPECT_EQ(gstreamer_.calls, expected);
}

TEST_F(GstPipelineTest, KeepsNoReferenceToTheSource) {
    ASSERT_TRUE(start());
    EXPECT_EQ(gstreamer_.handedOut, 3);  // pipeline, sink, bus
}

TEST_F(GstPipelineTest, GivesTheAddressAsUtf8) {
    ASSERT_TRUE(start({.url = L"http://h/câmera", .transport = RtspTransport::kTcp, .latencyMs = 0}));
    EXPECT_TRUE(gstreamer_.wasCalled("set uri=http://h/c\xC3\xA2mera"));
}

TEST_F(GstPipelineTest, GivesTheSchemeInSmallLetters) {
    ASSERT_TRUE(
        start({.url = L"RTSP://User:Secret@Camera/Live", .transport = RtspTransport::kTcp, .latencyMs = 0}));
    EXPECT_TRUE(gstreamer_.wasCalled("set uri=rtsp://User:Secret@Camera/Live"));
}

TEST_F(GstPipelineTest, AnAddressWithHalfASurrogatePairIsRefused) {
    const std::wstring url = std::wstring(L"http://h/") + static_cast<wchar_t>(0xD800);
    EXPECT_FALSE(start({.url = url, .transport = RtspTransport::kTcp, .latencyMs = 0}));
    EXPECT_EQ(pipeline_.reason(), L"Origem inválida: informe uma URL HTTP, HTTPS, RTSP ou RTSPS.");
}

TEST_F(GstPipelineTest, UdpIsOneOfTheSourcesProtocols) {
    ASSERT_TRUE(start({.url = kUrl, .transport = RtspTransport::kUdp, .latencyMs = 0}));
    EXPECT_TRUE(gstreamer_.wasCalled("set protocols=1"));
    EXPECT_TRUE(gstreamer_.wasCalled("set latency=0"));
}

TEST_F(GstPipelineTest, TheLongestLatencyReachesTheSource) {
    ASSERT_TRUE(start({.url = kUrl, .transport = RtspTransport::kTcp, .latencyMs = 10'000}));
    EXPECT_TRUE(gstreamer_.wasCalled("set latency=10000"));
}

TEST_F(GstPipelineTest, LeavesHttpSourcesAsTheyAre) {
    gstreamer_.sourceFactory = "souphttpsrc";
    ASSERT_TRUE(start());
    EXPECT_EQ(gstreamer_.callsThatBegin("set ").size(), 2u);  // of the source bin: caps and uri
}

TEST_F(GstPipelineTest, LeavesASourceWithoutFactoryAsItIs) {
    gstreamer_.sourceFactory.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(gstreamer_.callsThatBegin("set ").size(), 2u);
}

TEST_F(GstPipelineTest, EveryStateChangeButAFailureIsASuccess) {
    for (const std::int32_t result : {1, 2, 3}) {
        gstreamer_.stateChange = result;
        EXPECT_TRUE(start()) << result;
    }
}

TEST_F(GstPipelineTest, WithoutARuntimeNothingStarts) {
    EXPECT_FALSE(pipeline_.startGstreamer(nullptr, kCamera));
    EXPECT_EQ(pipeline_.reason(),
              L"GStreamer indisponível: runtime x64 ou plugins obrigatórios não encontrados.");
}

TEST_F(GstPipelineTest, ARefusedInputReachesNoRuntime) {
    EXPECT_FALSE(start({.url = L"file:///etc/passwd", .transport = RtspTransport::kTcp, .latencyMs = 0}));
    EXPECT_TRUE(gstreamer_.pipelineText.empty());
}

TEST_F(GstPipelineTest, WithoutAPipelineTheStartFails) {
    gstreamer_.parse = FakeGstreamer::Parse::kNothing;
    expectRefusedStart(L"Não foi possível criar a pipeline GStreamer.");
}

TEST_F(GstPipelineTest, APipelineWithAnErrorIsNoPipeline) {
    gstreamer_.parse = FakeGstreamer::Parse::kWithError;
    expectRefusedStart(L"Não foi possível criar a pipeline GStreamer.");
    EXPECT_TRUE(gstreamer_.wasCalled("error freed"));
}

TEST_F(GstPipelineTest, WithoutItsSinkTheStartFails) {
    gstreamer_.missingNames = {"frames"};
    expectRefusedStart(L"Pipeline GStreamer incompleta.");
}

TEST_F(GstPipelineTest, WithoutItsSourceTheStartFails) {
    gstreamer_.missingNames = {"source"};
    expectRefusedStart(L"Pipeline GStreamer incompleta.");
}

TEST_F(GstPipelineTest, WithoutItsBusTheStartFails) {
    gstreamer_.hasBus = false;
    expectRefusedStart(L"Pipeline GStreamer incompleta.");
}

TEST_F(GstPipelineTest, WithoutCapsForTheSourceTheStartFails) {
    gstreamer_.makesCaps = false;
    expectRefusedStart(L"Não foi possível configurar a origem GStreamer.");
}

TEST_F(GstPipelineTest, WithoutTheSignalTheStartFails) {
    gstreamer_.connects = false;
    expectRefusedStart(L"Não foi possível configurar a origem GStreamer.");
}

TEST_F(GstPipelineTest, ARefusedStartIsNoFailureOfARunningPipeline) {
    gstreamer_.parse = FakeGstreamer::Parse::kNothing;
    start();
    EXPECT_FALSE(pipeline_.gstreamerFailed());
}

TEST_F(GstPipelineTest, ASourceThatCannotPlayIsStopped) {
    gstreamer_.stateChange = kGstStateChangeFailure;
    expectRefusedStart(L"GStreamer não conseguiu iniciar a origem.");
    EXPECT_EQ(gstreamer_.callsThatBegin("state "), (std::vector<std::string>{"state 4", "state 1"}));
    EXPECT_TRUE(pipeline_.gstreamerFailed());
}

TEST_F(GstPipelineTest, AStartStopsWhatRuns) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(start());
    EXPECT_EQ(gstreamer_.callsThatBegin("state "),
              (std::vector<std::string>{"state 4", "state 1", "state 4"}));
}

TEST_F(GstPipelineTest, AStartForgetsAnEarlierFailure) {
    gstreamer_.busHasError = true;
    ASSERT_TRUE(start());
    pull();
    gstreamer_.busHasError = false;
    ASSERT_TRUE(start());
    EXPECT_FALSE(pipeline_.gstreamerFailed());
    EXPECT_TRUE(pipeline_.reason().empty());
}

// Everything that fails, each with an address at hand: as the input, and in the runtime's own message.
struct Failing {
    const char* name;
    std::function<void(FakeGstreamer&)> breakIt;
    GstInput input = kCamera;
};
class GstFailure : public GstPipelineTest, public ::testing::WithParamInterface<Failing> {};

TEST_P(GstFailure, HasAReasonWithoutAnythingOfTheAddress) {
    GetParam().breakIt(gstreamer_);
    const bool failed = !start(GetParam().input) || (!pull() && pipeline_.gstreamerFailed());
    ASSERT_TRUE(failed);
    const std::wstring reason(pipeline_.reason());
    EXPECT_FALSE(reason.empty());
    for (const wchar_t* piece : {L"://", L"user", L"secret", L"10.0.0.1", L"live", L"ftp", L"@"})
        EXPECT_EQ(reason.find(piece), std::wstring::npos)
            << "piece of length " << std::wstring_view(piece).size();
}

const Failing kFailing[] = {
    {"Transport", [](FakeGstreamer&) {}, {.url = kUrl, .transport = RtspTransport{3}, .latencyMs = 0}},
    {"Latency", [](FakeGstreamer&) {}, {.url = kUrl, .transport = RtspTransport::kTcp, .latencyMs = 10'001}},
    {"Scheme",
     [](FakeGstreamer&) {},
     {.url = L"ftp://user:secret@10.0.0.1/live", .transport = RtspTransport::kTcp}},
    {"HalfASurrogatePair",
     [](FakeGstreamer&) {},
     {.url = L"rtsp://user:secret\xD800@10.0.0.1/live", .transport = RtspTransport::kTcp}},
    {"NoPipeline", [](FakeGstreamer& g) { g.parse = FakeGstreamer::Parse::kNothing; }},
    {"PipelineWithAnError", [](FakeGstreamer& g) { g.parse = FakeGstreamer::Parse::kWithError; }},
    {"NoSink", [](FakeGstreamer& g) { g.missingNames = {"frames"}; }},
    {"NoSource", [](FakeGstreamer& g) { g.missingNames = {"source"}; }},
    {"NoBus", [](FakeGstreamer& g) { g.hasBus = false; }},
    {"NoCaps", [](FakeGstreamer& g) { g.makesCaps = false; }},
    {"NoSignal", [](FakeGstreamer& g) { g.connects = false; }},
    {"CannotPlay", [](FakeGstreamer& g) { g.stateChange = kGstStateChangeFailure; }},
    {"ErrorOnTheBus", [](FakeGstreamer& g) { g.busHasError = true; }},
    {"EndOfTheStream", [](FakeGstreamer& g) { g.streamEnded = true; }},
    {"FrameOutsideTheContract", [](FakeGstreamer& g) { g.sample = FakeGstreamer::sampleWithStride(5116); }},
};
INSTANTIATE_TEST_SUITE_P(Each, GstFailure, ::testing::ValuesIn(kFailing),
                         [](const auto& failing) { return std::string(failing.param.name); });

// --- Stop ---

TEST_F(GstPipelineTest, StopTwiceIsHarmless) {
    ASSERT_TRUE(start());
    pipeline_.stop();
    pipeline_.stop();
    EXPECT_EQ(gstreamer_.callsThatBegin("state 1").size(), 1u);
}

TEST_F(GstPipelineTest, APullWithoutAPipelineGivesNothing) {
    EXPECT_FALSE(pull());
    EXPECT_FALSE(pipeline_.gstreamerFailed());
}

// --- Frames ---

TEST_F(GstPipelineTest, AFrameComesWhole) {
    EXPECT_TRUE(pullOf(FakeGstreamer::goodSample()));
    EXPECT_TRUE(frameIsWhole());
    EXPECT_TRUE(gstreamer_.wasCalled("map plane 0 1"));
}

TEST_F(GstPipelineTest, LooksAtTheBusThenWaitsTwoFrames) {
    ASSERT_TRUE(start());
    gstreamer_.calls.clear();
    pull();
    EXPECT_EQ(gstreamer_.calls, (std::vector<std::string>{"pop 2", "pull 125000000"}));
}

TEST_F(GstPipelineTest, NoSampleIsNoFailure) {
    ASSERT_TRUE(start());
    EXPECT_FALSE(pull());
    EXPECT_FALSE(pipeline_.gstreamerFailed());
}

TEST_F(GstPipelineTest, TheEndOfTheStreamIsAFailure) {
    ASSERT_TRUE(start());
    gstreamer_.streamEnded = true;
    EXPECT_FALSE(pull());
    EXPECT_TRUE(pipeline_.gstreamerFailed());
    EXPECT_EQ(pipeline_.reason(), L"A origem GStreamer terminou.");
}

TEST_F(GstPipelineTest, TheLastFrameBeforeTheEndIsTaken) {
    gstreamer_.streamEnded = true;
    EXPECT_TRUE(pullOf(FakeGstreamer::goodSample()));
    EXPECT_FALSE(pipeline_.gstreamerFailed());
}

TEST_F(GstPipelineTest, AnErrorOnTheBusGoesBeforeAFrame) {
    gstreamer_.busHasError = true;
    EXPECT_FALSE(pullOf(FakeGstreamer::goodSample()));
    EXPECT_TRUE(pipeline_.gstreamerFailed());
    EXPECT_EQ(pipeline_.reason(), L"Falha na origem GStreamer; endereço omitido.");
}

TEST_F(GstPipelineTest, AFrameWithoutDestinationIsCheckedAndDropped) {
    ASSERT_TRUE(start());
    gstreamer_.sample = FakeGstreamer::goodSample();
    EXPECT_TRUE(pipeline_.pullGstreamerFrame(nullptr));
    gstreamer_.sample = FakeGstreamer::sampleWithStride(kFrameStrideBytes - 4);
    EXPECT_FALSE(pipeline_.pullGstreamerFrame(nullptr));
}

TEST_F(GstPipelineTest, PaddedRowsArriveTightlyPacked) {
    EXPECT_TRUE(pullOf(FakeGstreamer::sampleWithStride(5632)));
    EXPECT_TRUE(frameIsWhole());
}

TEST_F(GstPipelineTest, RowsStoredFromTheBottomArriveTopRowFirst) {
    EXPECT_TRUE(pullOf(FakeGstreamer::sampleWithStride(-5120)));
    EXPECT_TRUE(frameIsWhole());
}

TEST_F(GstPipelineTest, PaddedRowsStoredFromTheBottomArriveTopRowFirst) {
    EXPECT_TRUE(pullOf(FakeGstreamer::sampleWithStride(-5632)));
    EXPECT_TRUE(frameIsWhole());
}

TEST_F(GstPipelineTest, AFrameWithoutMetaIsTakenAsItStands) {
    FakeGstreamer::Sample sample = FakeGstreamer::goodSample();
    sample.hasMeta = false;
    EXPECT_TRUE(pullOf(std::move(sample)));
    EXPECT_TRUE(frameIsWhole());
    EXPECT_TRUE(gstreamer_.wasCalled("map buffer 1"));
}

// Each case spoils one thing of a frame that is good otherwise.
struct Spoilt {
    const char* name;
    std::function<void(FakeGstreamer::Sample&)> spoil;
};
class GstFrameOutsideContract : public GstPipelineTest, public ::testing::WithParamInterface<Spoilt> {};

TEST_P(GstFrameOutsideContract, IsAFailureAndCopiesNothing) {
    FakeGstreamer::Sample sample = FakeGstreamer::goodSample();
    GetParam().spoil(sample);
    expectOutsideContract(std::move(sample));
    EXPECT_EQ(frame_, std::vector<std::byte>(kFrameBytes, std::byte{0xCD}));
}

using Sample = FakeGstreamer::Sample;
const Spoilt kSpoilt[] = {
    {"NoCaps", [](Sample& s) { s.hasCaps = false; }},
    {"NoBuffer", [](Sample& s) { s.hasBuffer = false; }},
    {"NoInterlaceMode", [](Sample& s) { s.interlaceMode.reset(); }},
    {"Interleaved", [](Sample& s) { s.interlaceMode = "interleaved"; }},
    {"NoFormat", [](Sample& s) { s.format.reset(); }},
    {"OtherFormat", [](Sample& s) { s.format = "BGRx"; }},
    {"NoWidth", [](Sample& s) { s.width.reset(); }},
    {"OtherWidth", [](Sample& s) { s.width = 1279; }},
    {"NoHeight", [](Sample& s) { s.height.reset(); }},
    {"OtherHeight", [](Sample& s) { s.height = 721; }},
    {"NoFramerate", [](Sample& s) { s.framerate.reset(); }},
    {"OtherFramerate",
     [](Sample& s) {
         s.framerate = {15, 1};
     }},
    {"HalfTheFramerate",
     [](Sample& s) {
         s.framerate = {16, 2};
     }},
    {"FramerateNotReduced",
     [](Sample& s) {
         s.framerate = {32, 2};
     }},
    {"MetaWidth", [](Sample& s) { s.meta.width = 1281; }},
    {"MetaHeight", [](Sample& s) { s.meta.height = 719; }},
    {"MetaTwoPlanes", [](Sample& s) { s.meta.planes = 2; }},
    {"MetaNoPlane", [](Sample& s) { s.meta.planes = 0; }},
    {"MetaFlags", [](Sample& s) { s.meta.flags = 1; }},
    {"MetaFormat", [](Sample& s) { s.meta.format = 11; }},
    {"FailingMap", [](Sample& s) { s.maps = false; }},
    {"StrideTooShort", [](Sample& s) { s.stride = 5119; }},
    {"NegativeStrideTooShort", [](Sample& s) { s.stride = -5119; }},
    {"StrideZero", [](Sample& s) { s.stride = 0; }},
    {"MostNegativeStride", [](Sample& s) { s.stride = std::numeric_limits<std::int32_t>::min(); }},
    {"LargestStride", [](Sample& s) { s.stride = std::numeric_limits<std::int32_t>::max(); }},
    {"MappedOneByteShort", [](Sample& s) { s.mappedBytes = kFrameBytes - 1; }},
    {"PaddedStrideInPackedMemory", [](Sample& s) { s.stride = 5632; }},
    {"NegativeStrideFromTheStart", [](Sample& s) { s.stride = -5120; }},
    {"TopRowBeforeTheMemory", [](Sample& s) { s.topRow = static_cast<std::size_t>(-4); }},
    {"TopRowBehindTheMemory", [](Sample& s) { s.topRow = kFrameBytes + 1; }},
    {"LastRowSticksOut", [](Sample& s) { s.topRow = 4; }},
    {"NoMetaOneByteShort", [](Sample& s) { s.hasMeta = false, s.mappedBytes = kFrameBytes - 1; }},
    {"NoMetaOneByteLong", [](Sample& s) { s.hasMeta = false, s.mappedBytes = kFrameBytes + 1; }},
    {"NoMetaFailingMap", [](Sample& s) { s.hasMeta = false, s.maps = false; }},
};
INSTANTIATE_TEST_SUITE_P(Each, GstFrameOutsideContract, ::testing::ValuesIn(kSpoilt),
                         [](const auto& spoilt) { return std::string(spoilt.param.name); });

}  // namespace
}  // namespace vextra::test
