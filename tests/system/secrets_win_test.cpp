// What a user types stays with the user: unmistakable words go into every field, and then everything that the
// broker wrote or shows is searched for them.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "broker_test_win.h"
#include "broker_window_win.h"

namespace vextra::test {
namespace {

namespace fs = std::filesystem;

struct Typed {
    ControlId field;
    const wchar_t* text;
    const wchar_t* marker;
};
constexpr Typed kTyped[] = {
    {kIdDirectIp, L"203.0.113.77", L"203.0.113.77"},
    {kIdDirectUser, L"MARKUSER", L"MARKUSER"},
    {kIdDirectPassword, L"MARKSECRET", L"MARKSECRET"},
    {kIdCustomUrl, L"rtsp://MARKNAME:MARKWORD@MARKHOST.example/MARKPATH?MARKQUERY", L"MARK"},
    {kIdManifestUrl, L"https://MARKUPDATE.example/beta.json", L"MARKUPDATE"},
};

bool mentionsASecret(std::wstring_view text) {
    return std::any_of(
               std::begin(kTyped), std::end(kTyped),
               [&](const Typed& typed) { return text.find(typed.marker) != std::wstring_view::npos; }) ||
           text.find(L"MARK") != std::wstring_view::npos;
}

// In the encodings that a file could hold them in.
bool fileMentionsASecret(const std::string& bytes) {
    const auto holds = [&](std::wstring_view marker) {
        const std::string utf8 = utf8FromWide(marker);
        const std::string utf16(reinterpret_cast<const char*>(marker.data()),
                                marker.size() * sizeof(wchar_t));
        return bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos;
    };
    return holds(L"MARK") || holds(L"203.0.113.77");
}

class Secrets : public BrokerTest {
protected:
    Secrets() {
        decoder().behave("frames=endless\nframesPerSecond=16");
        broker().start(L"");
        EXPECT_TRUE(broker().waitForEvent("MF_UPDATE_CHECK_COMPLETED", 20'000));
        window.press(kIdTabSettings);
        for (const Typed& typed : kTyped)
            window.type(typed.field, typed.text);
    }

    bool isAField(HWND candidate) const {
        return std::any_of(std::begin(kTyped), std::end(kTyped),
                           [&](const Typed& typed) { return window.control(typed.field) == candidate; });
    }
    // Every window of the session but the fields themselves: titles, statics, logs, boxes, tooltips.
    void expectNoneShown(const char* when) {
        for (const HWND each : allWindows()) {
            if (!isAField(each)) {
                EXPECT_FALSE(mentionsASecret(windowText(each))) << when;
            }
        }
    }
    void expectNoneWritten(const char* when) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(broker().dataFolder())) {
            if (entry.is_regular_file() && entry.path().filename() != L"app.lock") {
                EXPECT_FALSE(fileMentionsASecret(readFile(entry.path().wstring())))
                    << when << ": " << entry.path().filename().string();
            }
        }
    }
    void expectNoneAnywhere(const char* when) {
        window.pressOn(kIdTabDiagnostics, kIdRefreshLogs);
        window.press(kIdTabSettings);
        expectNoneShown(when);
        expectNoneWritten(when);
    }
    void apply(int source) {
        window.choose(kIdSource, source);
        window.press(kIdApply);
        ASSERT_TRUE(window.waitForStatus(
            L"Configuração salva e aplicada. Conexão somente por demanda ou prévia explícita."));
    }
    void watchAndStop() {
        viewer().takeLease();
        ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
        expectNoneAnywhere("live");
        viewer().releaseLease();
        ASSERT_TRUE(viewer().waitForState(BridgeState::kStopped));
    }

    const BrokerWindow window{broker()};
};

TEST_F(Secrets, AreFoundByThisSearchWhereTheyAreShown) {
    // The search itself: it sees the fields when they are not left out, and text in a file. Windows shows
    // another program no masked text.
    window.choose(kIdSource, 2);
    window.press(kIdRevealUrl);
    EXPECT_TRUE(mentionsASecret(window.text(kIdCustomUrl)));
    EXPECT_TRUE(fileMentionsASecret("x" + utf8FromWide(L"MARKUSER")));
}

TEST_F(Secrets, ShowNowhereButInTheirFieldsAfterTyping) {
    expectNoneAnywhere("typed");
}

TEST_F(Secrets, ShowNowhereAfterARefusal) {
    window.choose(kIdSource, 2);
    window.type(kIdCustomUrl, L"gopher://MARKNAME:MARKWORD@MARKHOST.example/");
    window.press(kIdApply);
    ASSERT_TRUE(window.waitForStatus(L"Informe uma URL http, https, rtsp ou rtsps completa, sem espaços."));
    expectNoneAnywhere("refused");
}

TEST_F(Secrets, ShowNowhereWhileADirectCameraIsWatched) {
    apply(1);
    watchAndStop();
    expectNoneAnywhere("after");
}

TEST_F(Secrets, ShowNowhereWhileAnAddressIsWatched) {
    apply(2);
    watchAndStop();
    expectNoneAnywhere("after");
}

TEST_F(Secrets, ShowNowhereWhenTheDecoderFails) {
    decoder().behave("errorBytes=4096\nframes=1\nthen=exit\nexitCode=1");
    apply(2);
    viewer().takeLease();
    ASSERT_TRUE(broker().waitForEvent("PRODUCER_RECONNECT_FALLBACK"));
    expectNoneAnywhere("failing");
}

TEST_F(Secrets, AreNotInTheReportOnTheClipboard) {
    apply(2);
    window.press(kIdTabDiagnostics);
    window.press(kIdCopyReport);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto* text = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    const std::wstring copied = text != nullptr ? text : L"";
    CloseClipboard();
    EXPECT_FALSE(copied.empty());
    EXPECT_FALSE(mentionsASecret(copied));
}

}  // namespace
}  // namespace vextra::test
