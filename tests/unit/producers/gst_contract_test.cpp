#include "producers/gst_contract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "bridge/bridge_layout.h"

namespace vextra {
namespace {

constexpr wchar_t kUrl[] = L"rtsp://h";

std::wstring_view refusal(std::wstring_view url, RtspTransport transport = RtspTransport::kTcp,
                          std::uint32_t latencyMs = 50, bool runtime = true) {
    return gstStartRefusal({url, transport, latencyMs}, runtime);
}

TEST(GstStart, TakesBothTransports) {
    EXPECT_TRUE(refusal(kUrl, RtspTransport::kTcp).empty());
    EXPECT_TRUE(refusal(kUrl, RtspTransport::kUdp).empty());
}

TEST(GstStart, RefusesOtherTransports) {
    for (const RtspTransport transport : {RtspTransport{0}, RtspTransport{3}})
        EXPECT_EQ(refusal(kUrl, transport), L"Transporte inválido: use TCP ou UDP.");
}

TEST(GstStart, TakesTenSecondsOfLatency) {
    EXPECT_TRUE(refusal(kUrl, RtspTransport::kTcp, 10'000).empty());
}

TEST(GstStart, RefusesMoreLatency) {
    for (const std::uint32_t latencyMs : {10'001u, std::numeric_limits<std::uint32_t>::max()})
        EXPECT_EQ(refusal(kUrl, RtspTransport::kTcp, latencyMs),
                  L"Latência GStreamer deve estar entre 0 e 10000 ms.");
}

TEST(GstStart, TakesTheFourSchemes) {
    for (const wchar_t* url : {L"rtsp://h", L"rtsps://h", L"http://h", L"https://h"})
        EXPECT_TRUE(refusal(url).empty()) << "length " << std::wstring_view(url).size();
}

TEST(GstStart, TakesTheFourSchemesInCapitals) {
    for (const wchar_t* url : {L"RTSP://h", L"Rtsps://h", L"hTTp://h", L"HTTPS://h"})
        EXPECT_TRUE(refusal(url).empty()) << "length " << std::wstring_view(url).size();
}

TEST(GstStart, RefusesOtherAddresses) {
    for (const wchar_t* url : {L"", L"rtsp", L"rtsp:/h", L"rtsp://", L"https://", L"RTSPS://", L"rtspu://h",
                               L"rtspt://h", L"file:///c:/x", L"FILE:///c:/x", L" http://h", L"xhttp://h"})
        EXPECT_EQ(refusal(url), L"Origem inválida: informe uma URL HTTP, HTTPS, RTSP ou RTSPS.");
}

TEST(GstStart, TellsOfTheTransportFirstThenTheLatencyThenTheRuntimeThenTheAddress) {
    EXPECT_EQ(refusal(L"", RtspTransport{0}, 10'001, false), L"Transporte inválido: use TCP ou UDP.");
    EXPECT_EQ(refusal(L"", RtspTransport::kTcp, 10'001, false),
              L"Latência GStreamer deve estar entre 0 e 10000 ms.");
    EXPECT_EQ(refusal(L"", RtspTransport::kTcp, 0, false), gstAvailabilityText(false));
}

TEST(GstSourceUri, HasTheSchemeInSmallLettersAndNothingElseChanged) {
    EXPECT_EQ(gstSourceUri(L"RTSPS://User:PassWord@Host:554/Live?A=HTTP://B").view(),
              "rtsps://User:PassWord@Host:554/Live?A=HTTP://B");
    EXPECT_EQ(gstSourceUri(L"http://h/X").view(), "http://h/X");
}

TEST(GstSourceUri, IsUtf8) {
    EXPECT_EQ(gstSourceUri(L"HTTP://h/câmera").view(), "http://h/c\xC3\xA2mera");
}

TEST(GstSourceUri, OfWhatIsNoTextIsNothing) {
    EXPECT_TRUE(gstSourceUri(L"").empty());
    EXPECT_TRUE(gstSourceUri(std::wstring(L"http://h/") + static_cast<wchar_t>(0xD800)).empty());
}

TEST(GstAvailability, HasATextForEach) {
    EXPECT_EQ(gstAvailabilityText(true), L"GStreamer disponível (codec da origem ainda depende do runtime).");
    EXPECT_EQ(gstAvailabilityText(false),
              L"GStreamer indisponível: runtime x64 ou plugins obrigatórios não encontrados.");
}

// Rows of `strideBytes` between two guards, the rows numbered from the top of the picture.
class GstCopy : public ::testing::Test {
protected:
    GstPlane plane(std::int32_t strideBytes, std::uint64_t sizeBytes) {
        memory_.assign(sizeBytes, std::byte{0xEE});
        const auto last = static_cast<std::ptrdiff_t>(std::abs(strideBytes)) * (kFrameHeightPx - 1);
        return {memory_.data(), sizeBytes, memory_.data() + (strideBytes < 0 ? last : 0), strideBytes};
    }

    std::vector<std::byte> memory_;
    std::vector<std::byte> frame_ = std::vector<std::byte>(kFrameBytes);
};

TEST_F(GstCopy, TakesPaddedRowsWhoseLastHasNoPadding) {
    EXPECT_TRUE(gstCopyPlane(plane(5632, 5632 * 719 + 5120), frame_.data()));
}

TEST_F(GstCopy, RefusesALastRowThatIsOneByteShort) {
    EXPECT_FALSE(gstCopyPlane(plane(5632, 5632 * 719 + 5119), frame_.data()));
}

TEST_F(GstCopy, TakesRowsFromTheBottomWhoseLastHasNoPadding) {
    EXPECT_TRUE(gstCopyPlane(plane(-5632, 5632 * 719 + 5120), frame_.data()));
}

TEST_F(GstCopy, RefusesRowsFromTheBottomThatBeginBeforeTheMemory) {
    GstPlane spoilt = plane(-5632, 5632 * 719 + 5120);
    spoilt.topRow -= 1;
    EXPECT_FALSE(gstCopyPlane(spoilt, frame_.data()));
}

TEST_F(GstCopy, RefusesASizeBeyondAllMemory) {
    GstPlane spoilt = plane(5120, kFrameBytes);
    spoilt.sizeBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(gstCopyPlane(spoilt, frame_.data()));
}

TEST_F(GstCopy, RefusesNoMemory) {
    EXPECT_FALSE(gstCopyPlane({nullptr, kFrameBytes, nullptr, 5120}, frame_.data()));
    EXPECT_FALSE(gstCopyPacked(nullptr, kFrameBytes, frame_.data()));
}

}  // namespace
}  // namespace vextra
