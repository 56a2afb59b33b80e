#include "config/source_url.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace vextra {
namespace {

std::wstring directUrl(std::wstring_view user, std::wstring_view password, std::wstring_view ip = L"10.0.0.9",
                       std::uint32_t stream = 1) {
    BrokerSettings settings;
    settings.source = SourceKind::kDirectCamera;
    settings.directUser.assign(user);
    settings.directPassword.assign(password);
    settings.directIp.assign(ip);
    settings.stream = stream;
    return std::wstring(sourceUrl(settings).view());
}

std::wstring encoded(std::wstring_view text) {
    return std::wstring(percentEncode(text).view());
}

TEST(Ipv4, AcceptsFourNumbersUpTo255) {
    for (const wchar_t* text :
         {L"192.168.0.1", L"0.0.0.0", L"255.255.255.255", L"1.2.3.4", L"9.99.199.249", L"010.001.000.255"})
        EXPECT_TRUE(isValidIpv4(text)) << std::wstring(text);
}

TEST(Ipv4, RefusesEverythingElse) {
    for (const wchar_t* text : {L"",
                                L".",
                                L"...",
                                L"1",
                                L"192.168.0",
                                L"192.168.0.",
                                L"192.168.0.1.",
                                L".1.2.3",
                                L"1..2.3",
                                L"1.2.3.4.5",
                                L"1.2.3.256",
                                L"256.2.3.4",
                                L"1.256.3.4",
                                L"1.2.999.4",
                                L"1.2.3.0001",
                                L"0001.2.3.4",
                                L" 1.2.3.4",
                                L"1.2.3.4 ",
                                L"1.2.3.-4",
                                L"1.2.3.+4",
                                L"1.2.3.a",
                                L"1.2.3.4/8",
                                L"1.2.3.4:80",
                                L"::1",
                                L"camera",
                                L"1,2,3,4",
                                L"1.2.3.\x0664",
                                L"1.2.3./",
                                L"1.2.3.:",
                                L"255.255.255.2555"})
        EXPECT_FALSE(isValidIpv4(text)) << std::wstring(text);
}

TEST(Ipv4, RefusesAZeroUnitBehindTheAddress) {
    EXPECT_FALSE(isValidIpv4({L"1.2.3.4\0", 8}));
}

TEST(UsableUrl, IsOneOfFourSchemesWithAHost) {
    for (const wchar_t* url :
         {L"http://h", L"https://h", L"rtsp://h", L"rtsps://h", L"RTSP://cam:554/x", L"HtTpS://h",
          L"RTSPS://h", L"http://h/", L"http://h?x", L"http://h#x", L"http://127.0.0.1:8080/test",
          L"http://h/a://b", L"http://h\xE9/", L"http://h/\xFFFF"})
        EXPECT_TRUE(isUsableSourceUrl(url)) << std::wstring(url);
}

TEST(UsableUrl, IsNothingWithoutAKnownScheme) {
    for (const wchar_t* url : {L"", L"h", L"ftp://h/x", L"file:///x", L"rtsp:/h", L"rtsp:h", L"//h", L"://h",
                               L"http//h", L"rtspx://h", L"xrtsp://h", L"rtmp://h", L"http:://h",
                               L"https3://h", L"h/http://x", L"http\x17F://h"})
        EXPECT_FALSE(isUsableSourceUrl(url)) << std::wstring(url);
}

TEST(UsableUrl, HasAHost) {
    for (const wchar_t* url :
         {L"http://", L"http:///x", L"http://?x", L"http://#x", L"http://:", L"http://:80", L"http://:80/x",
          L"http://user@", L"http://user@/x", L"http://user@:80/x"})
        EXPECT_FALSE(isUsableSourceUrl(url)) << std::wstring(url);
}

TEST(UsableUrl, NamesAPortFrom1To65535OrNone) {
    for (const wchar_t* url : {L"http://h:1", L"http://h:65535", L"http://h:00080", L"http://h:80/x",
                               L"http://h:80?x", L"http://h:80#x"})
        EXPECT_TRUE(isUsableSourceUrl(url)) << std::wstring(url);
    for (const wchar_t* url :
         {L"http://h:", L"http://h:/x", L"http://h:0", L"http://h:0/x", L"http://h:65536/x",
          L"http://h:99999", L"http://h:000080", L"http://h:8a", L"http://h:-1", L"http://h:+1",
          L"http://h:80:81", L"http://h::80", L"http://h:\x0661"})
        EXPECT_FALSE(isUsableSourceUrl(url)) << std::wstring(url);
}

TEST(UsableUrl, TakesTheHostBehindTheLastAtSignOfTheAuthority) {
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://user:p@ss@host/x"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://user:p@s:s@host/x"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://user:99999@host/x"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://@host/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://user@host:0/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://user@host@:80/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://host:0/@host"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://host:0?@host"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://host:0#@host"));
}

TEST(UsableUrl, TakesABracketedAddressWithSomethingInside) {
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://[::1]/x"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://u:p@[::1]:554/x"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://[a]nything:behind"));
    EXPECT_TRUE(isUsableSourceUrl(L"rtsp://[]]"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://[]/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://[/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://[::1/x"));
    EXPECT_FALSE(isUsableSourceUrl(L"rtsp://[::1/]"));
}

TEST(UsableUrl, HoldsNoBlankControlQuoteOrBackslashAnywhere) {
    for (const wchar_t unit : {L'\0', L'\x01', L'\t', L'\n', L'\r', L'\x1F', L' ', L'"', L'\\', L'\x7F'}) {
        for (const std::wstring_view before : {L"", L"http", L"http://h", L"http://h/path"}) {
            std::wstring url = L"http://h/path";
            url.insert(before.size(), 1, unit);
            EXPECT_FALSE(isUsableSourceUrl(url)) << int{unit} << " at " << before.size();
        }
    }
}

TEST(UsableUrl, MayHoldTheNeighboursOfWhatIsForbidden) {
    for (const wchar_t unit : {L'!', L'#', L'[', L']', L'~', L'\x80', L'\xA0'})
        EXPECT_TRUE(isUsableSourceUrl(std::wstring(L"http://h/") + unit)) << int{unit};
}

TEST(UsableUrl, Has8192UnitsAtMost) {
    std::wstring url = L"http://h/";
    url.resize(8192, L'a');
    EXPECT_TRUE(isUsableSourceUrl(url));
    url += L'a';
    EXPECT_FALSE(isUsableSourceUrl(url));
}

TEST(SourceUrl, OfTheInternalProfileIsItsUrlAsItStands) {
    BrokerSettings settings;
    settings.profileUrl.assign(L"any thing");
    settings.customUrl.assign(L"other");
    EXPECT_EQ(std::wstring(sourceUrl(settings).view()), L"any thing");
}

TEST(SourceUrl, OfACustomSourceIsItsUrlAsItStands) {
    BrokerSettings settings;
    settings.source = SourceKind::kCustomUrl;
    settings.profileUrl.assign(L"other");
    settings.customUrl.assign(L"any thing");
    EXPECT_EQ(std::wstring(sourceUrl(settings).view()), L"any thing");
}

TEST(SourceUrl, OfTheSyntheticTestIsEmpty) {
    BrokerSettings settings;
    settings.source = SourceKind::kSyntheticTest;
    settings.profileUrl.assign(L"http://h");
    settings.customUrl.assign(L"http://h");
    EXPECT_TRUE(sourceUrl(settings).empty());
}

TEST(DirectCameraUrl, EndsInItsStream) {
    EXPECT_EQ(directUrl(L"", L"", L"10.0.0.9", 1), L"rtsp://10.0.0.9:554/stream1");
    EXPECT_EQ(directUrl(L"", L"", L"10.0.0.9", 2), L"rtsp://10.0.0.9:554/stream2");
}

TEST(DirectCameraUrl, CarriesEncodedCredentials) {
    EXPECT_EQ(directUrl(L"a@b", L"p:w"), L"rtsp://a%40b:p%3Aw@10.0.0.9:554/stream1");
}

TEST(DirectCameraUrl, KeepsTheColonOfAnEmptyPassword) {
    EXPECT_EQ(directUrl(L"admin", L""), L"rtsp://admin:@10.0.0.9:554/stream1");
}

TEST(DirectCameraUrl, IgnoresAPasswordWithoutAUser) {
    EXPECT_EQ(directUrl(L"", L"secret"), L"rtsp://10.0.0.9:554/stream1");
}

TEST(DirectCameraUrl, IsEmptyWithoutAValidAddress) {
    EXPECT_EQ(directUrl(L"u", L"p", L""), L"");
    EXPECT_EQ(directUrl(L"u", L"p", L"host@evil"), L"");
}

TEST(DirectCameraUrl, IsUsableWhateverTheCredentialsHold) {
    EXPECT_TRUE(isUsableSourceUrl(directUrl(L"a b\"\\@/?#[", L"\t:é\xD83D\xDE00%")));
}

TEST(PercentEncoding, CopiesUnreservedCharacters) {
    constexpr wchar_t kUnreserved[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    EXPECT_EQ(encoded(kUnreserved), kUnreserved);
}

TEST(PercentEncoding, EncodesEveryOtherAsciiByte) {
    int copied = 0;
    for (wchar_t unit = 0; unit < 128; ++unit) {
        const std::wstring result = encoded({&unit, 1});
        if (result == std::wstring(1, unit)) {
            ++copied;
            continue;
        }
        wchar_t expected[4];
        std::swprintf(expected, 4, L"%%%02X", static_cast<unsigned>(unit));
        EXPECT_EQ(result, expected);
    }
    EXPECT_EQ(copied, 66);
}

TEST(PercentEncoding, EncodesTheBytesOfUtf8) {
    EXPECT_EQ(encoded(L"\xE9"), L"%C3%A9");
    EXPECT_EQ(encoded(L"\xFFFD"), L"%EF%BF%BD");
    EXPECT_EQ(encoded(L"\xD83D\xDE00"), L"%F0%9F%98%80");
}

TEST(PercentEncoding, GivesNothingForAnUnpairedSurrogate) {
    EXPECT_EQ(encoded(L"abc\xD800"), L"");
    EXPECT_EQ(encoded(L"\xDC00xyz"), L"");
}

}  // namespace
}  // namespace vextra
