// The running broker's window and its reactions to the system, driven from outside.
#include <windows.h>

#include "base/product.h"
#include "window_test_win.h"

namespace vextra::test {
namespace {

constexpr wchar_t kLiveStatus[] = L"Teste local ao vivo — FFmpeg lavfi → bridge → Media Foundation.";

class Window : public WindowTest {
protected:
    // For messages that carry a pointer: it has to be one of the broker's.
    LPARAM inBroker(const RECT& rect) {
        const UniqueHandle process(
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, broker().processId()));
        void* memory = VirtualAllocEx(process.get(), nullptr, sizeof rect, MEM_COMMIT, PAGE_READWRITE);
        if (memory == nullptr || !WriteProcessMemory(process.get(), memory, &rect, sizeof rect, nullptr))
            failSetUp("memory of the broker");
        return reinterpret_cast<LPARAM>(memory);
    }
};

// --- Panels ---

TEST_F(Window, BeginsWithTheCameraPanel) {
    start();
    EXPECT_TRUE(window.visible(kIdAutomatic));
    EXPECT_TRUE(window.visible(kIdPreview));
    EXPECT_FALSE(window.visible(kIdSource));
    EXPECT_FALSE(window.visible(kIdLogs));
}

TEST_F(Window, BeginsWithAPromise) {
    broker().start(L"--test-pattern");
    EXPECT_EQ(window.text(kIdStatusLine), L"Conexão sob demanda. Nenhuma reunião será interrompida.");
}

TEST_F(Window, ShowsThePanelWhoseTabIsPressed) {
    start();
    window.press(kIdTabSettings);
    EXPECT_TRUE(window.visible(kIdSource));
    EXPECT_FALSE(window.visible(kIdAutomatic));
    window.press(kIdTabDiagnostics);
    EXPECT_TRUE(window.visible(kIdLogs));
    EXPECT_FALSE(window.visible(kIdSource));
    window.press(kIdTabCamera);
    EXPECT_TRUE(window.visible(kIdAutomatic));
    EXPECT_FALSE(window.visible(kIdLogs));
}

TEST_F(Window, HasTheControlsWhereTheirDesignSays) {
    start();
    window.press(kIdTabDiagnostics);
    RECT client{};
    GetClientRect(window.handle(), &client);
    ASSERT_EQ(client.right, 980);
    ASSERT_EQ(client.bottom, 720);
    const auto expectAt = [&](ControlId id, RECT expected) {
        const RECT place = window.place(id);
        EXPECT_TRUE(EqualRect(&place, &expected))
            << id << ": " << place.left << "," << place.top << " to " << place.right << "," << place.bottom;
    };
    expectAt(kIdLogs, {52, 401, 928, 610});
    expectAt(kIdRepair, {728, 632, 928, 664});
    expectAt(kIdStatusLine, {28, 692, 952, 718});
}

TEST_F(Window, CannotBeMadeSmallerThanItsContents) {
    start();
    SetWindowPos(window.handle(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame{};
    GetWindowRect(window.handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, 880);
    EXPECT_EQ(frame.bottom - frame.top, 745);
}

TEST_F(Window, SurvivesBeingMinimised) {
    start();
    ShowWindow(window.handle(), SW_MINIMIZE);
    Sleep(500);
    ShowWindow(window.handle(), SW_RESTORE);
    EXPECT_TRUE(waitUntil([&] { return window.place(kIdAutomatic).right == 980 - 28; }, 2000));
}

TEST_F(Window, IgnoresCommandsThatItDoesNotHave) {
    start();
    const std::wstring status = window.text(kIdStatusLine);
    const std::vector<std::string> events = broker().events();
    for (const WPARAM id : {1, 2, 99, 102, 204, 303, 336, 65'535})
        SendMessageW(window.handle(), WM_COMMAND, id, 0);
    EXPECT_TRUE(isShown());
    EXPECT_EQ(window.text(kIdStatusLine), status);
    EXPECT_EQ(broker().events(), events);
}

// --- The camera's buttons ---

TEST_F(Window, SaysOnThePreviewButtonWhatItWillDoAndThenThatItWasDone) {
    start();
    EXPECT_EQ(window.text(kIdPreview), L"Testar prévia por 60s");
    window.press(kIdPreview);
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdPreview) == L"Encerrar prévia manual"; }, 2000));
    ASSERT_TRUE(window.waitForStatus(kLiveStatus));
    window.press(kIdPreview);
    EXPECT_TRUE(
        window.waitForStatus(L"Prévia manual encerrada. Captura externa, se existente, permanece.", 900));
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdPreview) == L"Testar prévia por 60s"; }, 2000));
    EXPECT_TRUE(broker().waitForEvent("MANUAL_PREVIEW_RELEASE"));
    EXPECT_TRUE(window.waitForStatus(
        L"Automático: aguardando aplicativo. Dispositivo persistente; FFmpeg parado.", 3000));
}

TEST_F(Window, OffersThePauseOnlyWhileSomebodyWatches) {
    start();
    EXPECT_FALSE(window.visible(kIdPause));
    goLive();
    EXPECT_TRUE(waitUntil([&] { return window.visible(kIdPause); }, 2000));
    viewer().releaseLease();
    EXPECT_TRUE(waitUntil([&] { return !window.visible(kIdPause); }, 3000));
}

TEST_F(Window, SaysOnThePauseButtonWhatItWillDo) {
    start();
    goLive();
    EXPECT_EQ(window.text(kIdPause), L"Pausar produtor");
    pause();
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdPause) == L"Retomar produtor"; }, 2000));
    EXPECT_TRUE(window.waitForStatus(L"Produtor pausado. Saída MF permanece disponível com fallback local."));
    window.press(kIdPause);
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdPause) == L"Pausar produtor"; }, 2000));
}

TEST_F(Window, SaysOnTheAutomaticButtonWhatItWillDo) {
    start();
    EXPECT_EQ(window.text(kIdAutomatic), L"Suspender automático");
    window.press(kIdAutomatic);
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdAutomatic) == L"Ativar automático"; }, 2000));
    window.press(kIdAutomatic);
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdAutomatic) == L"Suspender automático"; }, 2000));
}

TEST_F(Window, SwitchesAutomaticOnAgainFromAPausedProducer) {
    start();
    goLive();
    pause();
    ASSERT_TRUE(viewer().waitForState(BridgeState::kPaused));
    window.press(kIdAutomatic);
    EXPECT_TRUE(viewer().waitForState(BridgeState::kLive));
    EXPECT_TRUE(waitUntil([&] { return window.text(kIdAutomatic) == L"Suspender automático"; }, 2000));
}

// --- Label and status line: their texts are those of the rules for the status and of the Supervisor ---

TEST_F(Window, SaysThatItIsLive) {
    start();
    goLive();
    EXPECT_TRUE(window.waitForLabel(L"Ao vivo • imagem recente"));
    EXPECT_TRUE(window.waitForStatus(kLiveStatus));
}

// --- A signal ---

TEST_F(Window, AsksForNothingWhenTheStopSignalMeetsAPreview) {
    start();
    window.press(kIdPreview);
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
    SendMessageW(window.handle(), kMessageStopSignal, 0, 0);  // which would end the window before it returns
    EXPECT_TRUE(broker().runs());
    EXPECT_TRUE(isShown());
}

// --- The system ---

TEST_F(Window, FollowsAChangeOfDpi) {
    start();
    const RECT suggested{20, 30, 20 + 1500, 30 + 1200};
    SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), inBroker(suggested));
    RECT frame{}, client{};
    GetWindowRect(window.handle(), &frame);
    EXPECT_TRUE(EqualRect(&frame, &suggested));
    GetClientRect(window.handle(), &client);
    const RECT tab = window.place(kIdTabSettings);
    EXPECT_EQ(tab.left, 279);
    EXPECT_EQ(tab.top, 153);
    EXPECT_EQ(tab.right - tab.left, 285);
    EXPECT_EQ(tab.bottom - tab.top, 57);
    EXPECT_EQ(broker().countEvents("DPI_CHANGED"), 1u);
}

TEST_F(Window, CannotBeMadeSmallerThanItsContentsAtAnotherScale) {
    start();
    SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 inBroker({20, 30, 20 + 1500, 30 + 1200}));
    SetWindowPos(window.handle(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame{};
    GetWindowRect(window.handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, 1320);
    EXPECT_EQ(frame.bottom - frame.top, 1118);
}

TEST_F(Window, IgnoresADpiThatIsNone) {
    start();
    SendMessageW(window.handle(), WM_DPICHANGED, 0, 0);
    EXPECT_EQ(window.place(kIdTabSettings).left, 186);
    EXPECT_EQ(broker().countEvents("DPI_CHANGED"), 0u);
}

TEST_F(Window, LogsThatItHearsOfTheSession) {
    start();
    EXPECT_EQ(broker().countEvents("SESSION_NOTIFY_REGISTERED"), 1u);
}

// --- The keyboard ---

TEST_F(Window, IsWalkedThroughWithTheTabKey) {
    start();
    window.press(kIdTabDiagnostics);
    ASSERT_TRUE(window.focus(kIdTabCamera));
    for (const ControlId next : {kIdTabSettings, kIdTabDiagnostics, kIdLogs, kIdRefreshLogs, kIdCopyReport,
                                 kIdCheckUpdate, kIdRepair, kIdTabCamera}) {
        window.key(VK_TAB);
        EXPECT_TRUE(waitUntil([&] { return window.focused() == next; }, 2000))
            << "expected " << next << ", is " << window.focused();
    }
}

TEST_F(Window, MovesTheFocusOnAndBackWithoutBeingToldWhereTo) {
    start();
    window.press(kIdTabDiagnostics);
    ASSERT_TRUE(window.focus(kIdTabSettings));
    PostMessageW(window.handle(), WM_NEXTDLGCTL, FALSE, FALSE);
    EXPECT_TRUE(waitUntil([&] { return window.focused() == kIdTabDiagnostics; }, 2000));
    PostMessageW(window.handle(), WM_NEXTDLGCTL, TRUE, FALSE);
    EXPECT_TRUE(waitUntil([&] { return window.focused() == kIdTabSettings; }, 2000));
}

TEST_F(Window, HasADefaultButtonWhereSettingsAreSavedAndNowhereElse) {
    start();
    EXPECT_EQ(SendMessageW(window.handle(), DM_GETDEFID, 0, 0), 0);
    window.press(kIdTabSettings);
    ASSERT_TRUE(window.focus(kIdTransport));
    EXPECT_EQ(SendMessageW(window.handle(), DM_GETDEFID, 0, 0), MAKELRESULT(kIdApply, DC_HASDEFID));
}

TEST_F(Window, IsNotClosedByTheEscapeKey) {
    start();
    window.press(kIdTabDiagnostics);
    ASSERT_TRUE(window.focus(kIdLogs));
    window.key(VK_ESCAPE);
    Sleep(300);
    EXPECT_TRUE(isShown());
}

TEST_F(Window, PassesTheFocusOnWhenItsButtonVanishes) {
    start();
    goLive();
    ASSERT_TRUE(waitUntil([&] { return window.visible(kIdPause); }, 2000));
    ASSERT_TRUE(window.focus(kIdPause));
    viewer().releaseLease();
    EXPECT_TRUE(waitUntil([&] { return window.focused() == kIdTabCamera; }, 3000));
}

// A control that cannot take the keyboard would keep every key from the window.
TEST_F(Window, GivesTheFocusToItsTabWhereItsLastControlIsDisabledMeanwhile) {
    start();
    window.press(kIdTabSettings);
    ASSERT_TRUE(window.focus(kIdApply));
    {
        const UsersWindow users;
        ASSERT_TRUE(users.hasTheKeyboard());
        goLive();
        ASSERT_TRUE(waitUntil([&] { return !window.enabled(kIdApply); }, 2000));
    }
    // Asked again, for the display has its own say while the other window goes.
    ASSERT_TRUE(waitUntil(
        [&] { return SetForegroundWindow(window.handle()) && GetForegroundWindow() == window.handle(); },
        2000));
    EXPECT_TRUE(waitUntil([&] { return window.focused() == kIdTabSettings; }, 2000));
}

// --- Diagnostics ---

TEST_F(Window, ShowsTheReportAndTheLog) {
    start();
    window.press(kIdTabDiagnostics);
    const std::wstring view = window.text(kIdLogs);
    EXPECT_EQ(view.find(L"Vextra MF " VEXTRA_VERSION_W L"\r\nFonte: Teste sintético • sem rede\r\n"), 0u);
    EXPECT_NE(view.find(L"\r\nEventos sanitizados (sessão atual):\r\n"), std::wstring::npos);
    EXPECT_NE(view.find(L" UI_READY hr=0x00000000"), std::wstring::npos);
}

std::wstring clipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    if (const HANDLE block = GetClipboardData(CF_UNICODETEXT); block != nullptr) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(block)); units != nullptr)
            text = units;
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

TEST_F(Window, CopiesTheReportWithoutTheLog) {
    start();
    window.press(kIdTabDiagnostics);
    window.press(kIdCopyReport);
    EXPECT_TRUE(window.waitForStatus(L"Diagnóstico sanitizado copiado, sem URLs ou credenciais."));
    const std::wstring copied = clipboardText();
    EXPECT_EQ(copied.find(L"Vextra MF " VEXTRA_VERSION_W L"\r\n"), 0u);
    EXPECT_NE(copied.find(L"Recebimento nas reuniões: não verificado\r\n"), std::wstring::npos);
    EXPECT_EQ(copied.find(L"Eventos"), std::wstring::npos);
    EXPECT_EQ(copied.find(L"://"), std::wstring::npos);
    EXPECT_EQ(copied.find(L'@'), std::wstring::npos);
}

TEST_F(Window, ReportsTheTestSourceWhileAnAddressIsStored) {
    writeProfile("rtsp://user:secret@camera.example/live");
    start();
    window.press(kIdTabDiagnostics);
    EXPECT_NE(window.text(kIdLogs).find(L"Fonte: Teste sintético • sem rede"), std::wstring::npos);
}

TEST_F(Window, ExplainsARepairInABox) {
    start();
    window.press(kIdTabDiagnostics);
    window.pressAndGoOn(kIdRepair);
    const HWND box = window.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(windowText(box), L"Camera Virtual Vextra MF 0.2 beta");
    EXPECT_EQ(
        BrokerWindow::boxText(box),
        L"Execute novamente o Setup.exe offline da versão MF beta. O instalador Inno verifica a captura e "
        L"preserva suas configurações.");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitUntil([&] { return IsWindow(box) == FALSE; }, 2000));
}

TEST_F(Window, RefusesARepairDuringACapture) {
    start();
    goLive();
    ASSERT_TRUE(window.waitForStatus(kLiveStatus));
    window.pressOn(kIdTabDiagnostics, kIdRepair);
    EXPECT_TRUE(window.waitForStatus(L"Reparo bloqueado: captura ativa ou demanda desconhecida.", 900));
}

TEST_F(Window, RefusesARepairWhileTheDemandIsUnknown) {
    machine_.removeValue(L"DemandPath");
    start();
    window.pressOn(kIdTabDiagnostics, kIdRepair);
    EXPECT_TRUE(window.waitForStatus(L"Reparo bloqueado: captura ativa ou demanda desconhecida."));
}

TEST_F(Window, EndsEvenWithABoxOpen) {
    start();
    window.press(kIdTabDiagnostics);
    window.pressAndGoOn(kIdRepair);
    ASSERT_NE(window.waitForBox(), nullptr);
    window.commandAndGoOn(kIdTrayQuit);
    EXPECT_EQ(broker().waitForExit(8000), 0u);
}

}  // namespace
}  // namespace vextra::test
