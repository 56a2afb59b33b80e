// Settings that survive: what is stored, imported and migrated, through the built broker and its files.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "broker_test_win.h"
#include "config/settings_record.h"
#include "config/settings_store.h"
#include "settings_saver/saver_records.h"

namespace vextra::test {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSource[] = L"CAMERA_VIRTUAL_VEXTRA_SOURCE";
constexpr wchar_t kCustomUrl[] = L"CAMERA_VIRTUAL_VEXTRA_CUSTOM_URL";
constexpr wchar_t kLatency[] = L"CAMERA_VIRTUAL_VEXTRA_GSTREAMER_LATENCY_MS";

BrokerSettings custom(const std::wstring& url) {
    BrokerSettings settings;
    settings.source = SourceKind::kCustomUrl;
    settings.customUrl.assign(url);
    return settings;
}

class Settings : public BrokerTest {
protected:
    Settings() {
        fs::create_directories(folder);
        decoder().behave("frames=endless\nframesPerSecond=16");
    }

    // As the next start of the broker would find them.
    std::optional<BrokerSettings> stored() {
        BrokerSettings settings;
        return loadSettings(folder, settings, fromBackup) ? std::optional(settings) : std::nullopt;
    }
    void store(const BrokerSettings& settings) { ASSERT_TRUE(saveSettings(folder, settings)); }
    // A record in the backup, and a newer one for a test to spoil.
    void storeWithBackup() {
        store(custom(L"rtsp://good/x"));
        store(custom(L"rtsp://newer/x"));
    }
    DWORD import() { return broker().runToEnd(L"--import-legacy-env --version").value_or(99); }
    bool selfTestSaysLoaded() {
        EXPECT_EQ(broker().runToEnd(L"--runtime-self-test"), 0u);
        return readFile(folder + L"\\runtime-self-test.json").find("\"settingsLoaded\":true") !=
               std::string::npos;
    }
    // The address that a decoder of a broker with these options is given.
    std::wstring decoderAddress(const std::wstring& options = L"--background") {
        broker().start(options);
        viewer().takeLease();
        const std::wstring address = decoder().record().argumentAfter(L"-i");
        viewer().releaseLease();
        broker().terminate();
        return address;
    }
    // Names and contents of everything that belongs to the store.
    std::vector<std::pair<std::wstring, std::string>> storeFiles() const {
        std::vector<std::pair<std::wstring, std::string>> files;
        for (const wchar_t* name : {L"settings.dpapi", L"settings.dpapi.bak", L"settings.dpapi.new"}) {
            const std::wstring path = folder + L"\\" + name;
            if (fileExists(path))
                files.emplace_back(name, fs::is_directory(path) ? "(folder)" : readFile(path));
        }
        return files;
    }

    const std::wstring folder = broker().dataFolder();
    const std::wstring current = folder + L"\\settings.dpapi";
    const std::wstring backup = current + L".bak";
    const std::wstring replacement = current + L".new";
    bool fromBackup = false;
};

// --- Stored settings ---

TEST_F(Settings, AreUsedByTheNextStart) {
    BrokerSettings settings = custom(L"rtsp://user:p%40ss@stored.example:554/live");
    settings.rtspUdp = true;
    store(settings);
    broker().start(L"--background");
    viewer().takeLease();
    const StubRecord record = decoder().record();
    EXPECT_EQ(record.argumentAfter(L"-i"), L"rtsp://user:p%40ss@stored.example:554/live");
    EXPECT_EQ(record.argumentAfter(L"-rtsp_transport"), L"udp");
    EXPECT_FALSE(IsWindowVisible(broker().window()));
}

TEST_F(Settings, OfADirectCameraAreUsedToo) {
    BrokerSettings settings;
    settings.source = SourceKind::kDirectCamera;
    settings.stream = 2;
    settings.directIp.assign(L"192.0.2.7");
    settings.directUser.assign(L"a@b");
    settings.directPassword.assign(L"p:w");
    store(settings);
    EXPECT_EQ(decoderAddress(), L"rtsp://a%40b:p%3Aw@192.0.2.7:554/stream2");
}

TEST_F(Settings, AreReportedByTheSelfTest) {
    EXPECT_FALSE(selfTestSaysLoaded());
    store(custom(L"rtsp://h"));
    EXPECT_TRUE(selfTestSaysLoaded());
}

TEST_F(Settings, AreNotTouchedByMaintenance) {
    writeProfile("rtsp://profile");
    const ScopedVariable source(kSource, L"nonsense");
    EXPECT_EQ(broker().runToEnd(L"--import-legacy-env --maintenance-check"), 0u);
    EXPECT_TRUE(storeFiles().empty());
}

TEST_F(Settings, NeverReachTheLog) {
    store(custom(L"rtsp://secretuser:secretpass@secrethost/secretpath"));
    broker().start(L"--background");
    viewer().takeLease();
    ASSERT_TRUE(viewer().waitForState(BridgeState::kLive));
    broker().terminate();
    EXPECT_EQ(readFile(folder + L"\\diagnostic.log").find("secret"), std::string::npos);
    const std::wstring secret = L"secret";
    EXPECT_EQ(readFile(current).find({reinterpret_cast<const char*>(secret.data()), secret.size() * 2}),
              std::string::npos);
}

// --- The import ---

TEST_F(Settings, AreUsedByTheRunThatImportsThemAndKept) {
    constexpr wchar_t kAddress[] = L"rtsp://câmera:554/é?x=%20";
    {
        const ScopedVariable source(kSource, L"custom");
        const ScopedVariable url(kCustomUrl, kAddress);
        EXPECT_EQ(decoderAddress(L"--import-legacy-env --background"), kAddress);
    }
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->customUrl.view(), kAddress);
    EXPECT_EQ(decoderAddress(), kAddress);
}

TEST_F(Settings, AreNotChangedByAnImportThatFails) {
    storeWithBackup();
    const auto before = storeFiles();
    const ScopedVariable source(kSource, L"Direct");
    EXPECT_EQ(import(), 5u);
    EXPECT_EQ(storeFiles(), before);
    EXPECT_FALSE(fileExists(folder + L"\\version.txt"));  // nothing comes after it
}

// --- The migration ---

class ProfileMigration : public Settings {
protected:
    const std::wstring profile = broker().legacyFolder() + L"\\source.private.ini";
};

TEST_F(ProfileMigration, KeepsTheProfileForStartsWithoutIt) {
    writeProfile("rtsp://u:p@cam/x?a=b", "udp");
    const std::string before = readFile(profile);
    EXPECT_EQ(broker().runToEnd(L"--version"), 0u);
    ASSERT_TRUE(stored());
    EXPECT_TRUE(stored()->rtspUdp);
    EXPECT_EQ(readFile(profile), before);
    fs::remove(profile);
    EXPECT_EQ(decoderAddress(), L"rtsp://u:p@cam/x?a=b");
}

TEST_F(ProfileMigration, WorksInFoldersOfAnyName) {
    const std::wstring local = machine_.root() + L"\\João • dados locais";
    const ScopedVariable variable(L"LOCALAPPDATA", local.c_str());
    fs::create_directories(local + L"\\Vextra\\CameraVirtualMF");
    writeFile(local + L"\\Vextra\\CameraVirtualMF\\source.private.ini", "[source]\r\nurl=rtsp://h\r\n");
    EXPECT_EQ(broker().runToEnd(L"--version"), 0u);
    BrokerSettings settings;
    ASSERT_TRUE(loadSettings(local + L"\\Vextra\\CameraVirtualMFBeta", settings, fromBackup));
    EXPECT_EQ(settings.profileUrl.view(), L"rtsp://h");
}

TEST_F(ProfileMigration, IsNotTriedWhileAFileIsThereThatCannotBeDecrypted) {
    writeProfile("rtsp://profile");
    writeFile(current, std::string(300, 'x'));
    const auto before = storeFiles();
    EXPECT_FALSE(selfTestSaysLoaded());
    broker().start(L"--background");
    viewer().takeLease();
    Sleep(1000);
    EXPECT_FALSE(decoderHasStarted());
    EXPECT_EQ(storeFiles(), before);
}

// --- A file that is not what it should be ---

TEST_F(Settings, OfTheBackupAreUsedWhenTheFileIsBad) {
    storeWithBackup();
    writeFile(current, readFile(current).substr(0, 250));
    EXPECT_TRUE(selfTestSaysLoaded());
    const auto before = storeFiles();
    EXPECT_EQ(decoderAddress(), L"rtsp://good/x");
    EXPECT_EQ(storeFiles(), before);
}

// --- Crashes in a save ---

constexpr DWORD kDied = 77;

class CrashingSave : public Settings {
protected:
    UniqueHandle startSaver(const std::wstring& arguments) {
        const std::wstring program = builtFile(L"tests\\settings-saver.exe");
        std::wstring commandLine = L"settings-saver \"" + folder + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started))
            failSetUp("settings-saver");
        CloseHandle(started.hThread);
        return UniqueHandle(started.hProcess);
    }
    DWORD runSaver(unsigned number, unsigned moment) {
        const UniqueHandle process = startSaver(std::to_wstring(number) + L" " + std::to_wstring(moment));
        DWORD code = 99;
        if (WaitForSingleObject(process.get(), 10'000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.get(), &code))
            ADD_FAILURE() << "settings-saver did not end";
        return code;
    }
    // The number of the record that loads, whole; 0 when none of the known ones does.
    unsigned loadedRecord() {
        const auto settings = stored();
        for (unsigned number = 1; settings && number <= 4; ++number) {
            if (serializeSettings(*settings) == serializeSettings(numberedRecord(number)))
                return number;
        }
        return 0;
    }
    // What lies beside the current record.
    bool newIsLeft() const { return fileExists(replacement); }
};
using ReleaseCrashingSave = CrashingSave;

TEST_F(ReleaseCrashingSave, OverARecordLeavesTheOldOrTheNewOne) {
    const struct {
        unsigned moment;
        unsigned loads;
        bool newIsLeft;
        const char* at;
    } kMoments[] = {{1, 2, false, "before the new file is made"},
                    {2, 2, true, "made, empty"},
                    {3, 2, true, "half written"},
                    {4, 2, true, "written"},
                    {5, 2, true, "flushed"},
                    {6, 2, true, "closed, before the exchange"},
                    {7, 3, false, "after the exchange"}};
    for (const auto& crash : kMoments) {
        for (const wchar_t* file : {current.c_str(), backup.c_str(), replacement.c_str()})
            DeleteFileW(file);
        ASSERT_EQ(runSaver(1, 0), 0u);
        ASSERT_EQ(runSaver(2, 0), 0u);
        ASSERT_EQ(runSaver(3, crash.moment), kDied) << crash.at;

        EXPECT_EQ(loadedRecord(), crash.loads) << crash.at;
        EXPECT_FALSE(fromBackup) << crash.at;
        EXPECT_TRUE(selfTestSaysLoaded()) << crash.at;
        EXPECT_EQ(newIsLeft(), crash.newIsLeft) << crash.at;

        // What is left behind stops every save until it is removed, and is never taken for a record.
        EXPECT_EQ(runSaver(4, 0), crash.newIsLeft ? 1u : 0u) << crash.at;
        EXPECT_EQ(newIsLeft(), crash.newIsLeft) << crash.at;
        EXPECT_EQ(loadedRecord(), crash.newIsLeft ? crash.loads : 4u) << crash.at;
        if (crash.newIsLeft) {
            ASSERT_TRUE(DeleteFileW(replacement.c_str()));
            EXPECT_EQ(runSaver(4, 0), 0u) << crash.at;
            EXPECT_EQ(loadedRecord(), 4u) << crash.at;
        }
    }
    EXPECT_EQ(runSaver(1, 8), 0u);  // there is no moment after the last
}

TEST_F(CrashingSave, OfTheFirstRecordLeavesNoneOrTheWholeOne) {
    for (unsigned moment = 1; moment <= 7; ++moment) {
        for (const wchar_t* file : {current.c_str(), backup.c_str(), replacement.c_str()})
            DeleteFileW(file);
        ASSERT_EQ(runSaver(1, moment), kDied) << moment;
        EXPECT_EQ(loadedRecord(), moment == 7 ? 1u : 0u) << moment;
        EXPECT_EQ(newIsLeft(), moment >= 2 && moment <= 6) << moment;
    }
}

TEST_F(CrashingSave, ThatHasAlreadyFailedLeavesTheOldRecord) {
    ASSERT_EQ(runSaver(1, 0), 0u);
    ASSERT_EQ(runSaver(2, 0), 0u);
    const UniqueFile holder = openFile(current, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);  // no exchange
    ASSERT_EQ(runSaver(3, 7), kDied);  // the exchange has failed, the new file is still there
    EXPECT_TRUE(newIsLeft());
    EXPECT_EQ(loadedRecord(), 2u);
    ASSERT_TRUE(DeleteFileW(replacement.c_str()));
    ASSERT_EQ(runSaver(3, 9), kDied);  // the new file is gone again
    EXPECT_FALSE(newIsLeft());
    EXPECT_EQ(loadedRecord(), 2u);
    EXPECT_EQ(runSaver(3, 0), 1u);
    EXPECT_FALSE(newIsLeft());
}

TEST_F(CrashingSave, MakesTheImportFailUntilItsRestIsRemoved) {
    ASSERT_EQ(runSaver(1, 0), 0u);
    ASSERT_EQ(runSaver(2, 4), kDied);
    const ScopedVariable latency(kLatency, L"10");
    EXPECT_EQ(import(), 5u);
    EXPECT_EQ(loadedRecord(), 1u);
    ASSERT_TRUE(DeleteFileW(replacement.c_str()));
    EXPECT_EQ(import(), 0u);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->latencyMs, 10u);
}

// From outside and at any moment, also in the middle of a call.
TEST_F(ReleaseCrashingSave, AtAnyMomentLosesNothing) {
    ASSERT_EQ(runSaver(1, 0), 0u);
    ASSERT_EQ(runSaver(2, 0), 0u);
    int restsLeft = 0;
    for (int round = 0; round < 40; ++round) {
        const UniqueHandle process = startSaver(L"endless");
        ASSERT_TRUE(waitUntil([&] { return newIsLeft(); }, 10'000));
        Sleep(static_cast<DWORD>(round % 10));
        TerminateProcess(process.get(), kDied);
        ASSERT_EQ(WaitForSingleObject(process.get(), 10'000), WAIT_OBJECT_0);
        const unsigned loaded = loadedRecord();
        ASSERT_TRUE(loaded == 1 || loaded == 2) << "round " << round;
        if (newIsLeft()) {
            ++restsLeft;
            ASSERT_TRUE(DeleteFileW(replacement.c_str()));
        }
    }
    RecordProperty("restsLeft", restsLeft);
    EXPECT_GT(restsLeft, 0) << "no kill has hit a save";
}

}  // namespace
}  // namespace vextra::test
