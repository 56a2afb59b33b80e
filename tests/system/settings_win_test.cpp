// Settings that survive: what is stored, imported and migrated, through the built broker and its files.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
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
constexpr wchar_t kGrace[] = L"CAMERA_VIRTUAL_VEXTRA_FIRST_FRAME_FALLBACK_GRACE_SECONDS";
constexpr wchar_t kBackend[] = L"CAMERA_VIRTUAL_VEXTRA_DECODER_BACKEND";
constexpr wchar_t kDecoder[] = L"CAMERA_VIRTUAL_VEXTRA_DECODER";
constexpr wchar_t kUpdateDisabled[] = L"CAMERA_VIRTUAL_VEXTRA_UPDATE_DISABLED";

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
    DWORD import(const std::wstring& options = L"--version") {
        return broker().runToEnd(L"--import-legacy-env " + options).value_or(99);
    }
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
    const std::wstring fresh = current + L".new";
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

TEST_F(Settings, AreLeftAloneByTheTestPattern) {
    store(custom(L"rtsp://h"));
    const auto before = storeFiles();
    broker().runToEnd(L"--test-pattern --test-seconds 1");
    EXPECT_EQ(storeFiles(), before);
}

TEST_F(Settings, WinOverThePrivateProfile) {
    store(custom(L"rtsp://stored"));
    writeProfile("rtsp://profile");
    EXPECT_EQ(decoderAddress(), L"rtsp://stored");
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

TEST_F(Settings, AreImportedAndKept) {
    {
        const ScopedVariable source(kSource, L"custom");
        const ScopedVariable url(kCustomUrl, L"rtsp://câmera:554/é?x=%20");
        EXPECT_EQ(import(), 0u);
    }
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->customUrl.view(), L"rtsp://câmera:554/é?x=%20");
    EXPECT_EQ(decoderAddress(), L"rtsp://câmera:554/é?x=%20");
}

TEST_F(Settings, AreUsedByTheRunThatImportedThem) {
    const ScopedVariable source(kSource, L"custom");
    const ScopedVariable url(kCustomUrl, L"rtsp://imported");
    EXPECT_EQ(decoderAddress(L"--import-legacy-env --background"), L"rtsp://imported");
}

TEST_F(Settings, KeepWhatTheImportDoesNotName) {
    BrokerSettings settings = custom(L"rtsp://stored");
    settings.directUser.assign(L"user");
    settings.directPassword.assign(L"password");
    settings.rtspUdp = true;
    store(settings);
    const ScopedVariable latency(kLatency, L"0");
    const ScopedVariable grace(kGrace, L"7");
    EXPECT_EQ(import(), 0u);
    ASSERT_TRUE(stored());
    settings.latencyMs = 0;
    settings.firstFrameDeadlineMs = 7000;
    EXPECT_TRUE(serializeSettings(*stored()) == serializeSettings(settings));
}

TEST_F(Settings, AreNotChangedByAnImportThatFails) {
    storeWithBackup();
    const auto before = storeFiles();
    const std::pair<const wchar_t*, const wchar_t*> kBad[] = {
        {kSource, L"Direct"},
        {kSource, L"direct"},  // without an address
        {kSource, L"test"},
        {L"CAMERA_VIRTUAL_VEXTRA_DIRECT_STREAM", L"stream3"},
        {kGrace, L"31"},
        {kGrace, L"7s"},
        {kLatency, L"5001"},
        {kLatency, L"x"},
        {kBackend, L"FFmpeg"},
        {kCustomUrl, L"rtsp://h/a b"},
        {L"CAMERA_VIRTUAL_VEXTRA_UPDATE_MANIFEST_URL", L"http://m"}};
    for (const auto& [name, value] : kBad) {
        const ScopedVariable variable(name, value);
        EXPECT_EQ(import(), 5u) << name << "=" << value;
        EXPECT_EQ(storeFiles(), before) << name << "=" << value;
    }
    EXPECT_FALSE(fileExists(folder + L"\\version.txt"));  // nothing comes after it
}

TEST_F(Settings, AreImportedFromTheNewerDecoderVariableOnly) {
    store(custom(L"rtsp://stored"));
    const ScopedVariable backend(kBackend, L"auto");
    const ScopedVariable older(kDecoder, L"gstreamer");
    EXPECT_EQ(import(), 0u);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->decoder, DecoderBackend::kAutomatic);
}

TEST_F(Settings, AreUpdatedAgainAfterAnImportThatSaysYes) {
    BrokerSettings settings = custom(L"rtsp://stored");
    settings.updateDisabled = true;
    store(settings);
    const ScopedVariable disabled(kUpdateDisabled, L"yes");
    EXPECT_EQ(import(), 0u);
    ASSERT_TRUE(stored());
    EXPECT_FALSE(stored()->updateDisabled);
}

TEST_F(Settings, AreImportedWithValuesOfUpTo8192Characters) {
    const ScopedVariable source(kSource, L"custom");
    std::wstring longest = L"http://h/";
    longest.resize(8192, L'x');
    {
        const ScopedVariable url(kCustomUrl, longest.c_str());
        EXPECT_EQ(import(), 0u);
    }
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->customUrl.view(), longest);
    const ScopedVariable url(kCustomUrl, (longest + L"x").c_str());
    EXPECT_EQ(import(), 0u);  // as if it were not set
    EXPECT_EQ(stored()->customUrl.view(), longest);
}

TEST_F(Settings, AreNotImportedWhenThereIsNothingValid) {
    EXPECT_EQ(import(), 5u);  // an internal profile without an address
    EXPECT_TRUE(storeFiles().empty());
}

TEST_F(Settings, ThatCannotBeSavedEndTheImportWith5) {
    store(custom(L"rtsp://stored"));
    writeFile(fresh, "in the way");
    const auto before = storeFiles();
    const ScopedVariable latency(kLatency, L"10");
    EXPECT_EQ(import(), 5u);
    EXPECT_EQ(storeFiles(), before);
}

TEST_F(Settings, OfTheProfileAreMigratedBeforeTheImport) {
    writeProfile("rtsp://profile/x", "udp");
    const ScopedVariable latency(kLatency, L"10");
    EXPECT_EQ(import(), 0u);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://profile/x");
    EXPECT_TRUE(stored()->rtspUdp);
    EXPECT_EQ(stored()->latencyMs, 10u);
}

TEST_F(Settings, OfTheProfileAreMigratedAlsoBeforeAnImportThatFails) {
    writeProfile("rtsp://profile/x");
    const ScopedVariable source(kSource, L"Direct");
    EXPECT_EQ(import(), 5u);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://profile/x");
}

// --- The migration ---

class ProfileMigration : public Settings {
protected:
    void writeProfileBytes(std::string_view bytes) const { writeFile(profile, bytes); }
    // What is stored after a first start; nothing when nothing was.
    std::optional<BrokerSettings> migrated() {
        EXPECT_EQ(broker().runToEnd(L"--version"), 0u);
        return stored();
    }

    const std::wstring profile = broker().legacyFolder() + L"\\source.private.ini";
};

TEST_F(ProfileMigration, KeepsTheProfileForStartsWithoutIt) {
    writeProfile("rtsp://u:p@cam/x?a=b", "udp");
    const std::string before = readFile(profile);
    ASSERT_TRUE(migrated());
    EXPECT_TRUE(stored()->rtspUdp);
    EXPECT_EQ(readFile(profile), before);
    fs::remove(profile);
    EXPECT_EQ(decoderAddress(), L"rtsp://u:p@cam/x?a=b");
}

TEST_F(ProfileMigration, HappensOnce) {
    writeProfile("rtsp://first");
    ASSERT_TRUE(migrated());
    writeProfile("rtsp://second");
    ASSERT_TRUE(migrated());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://first");
}

TEST_F(ProfileMigration, IsNotReportedAsLoadedByTheStartThatDoesIt) {
    writeProfile("rtsp://profile");
    EXPECT_FALSE(selfTestSaysLoaded());
    EXPECT_TRUE(selfTestSaysLoaded());
}

TEST_F(ProfileMigration, TakesUdpInUpperCaseAsTcp) {
    writeProfile("rtsp://profile", "UDP");
    ASSERT_TRUE(migrated());
    EXPECT_FALSE(stored()->rtspUdp);
}

TEST_F(ProfileMigration, ReadsUtf16) {
    const std::wstring text = L"\xFEFF[source]\r\nurl=rtsp://câmera/•\r\ntransport=udp\r\n";
    writeProfileBytes({reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)});
    ASSERT_TRUE(migrated());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://câmera/•");
    EXPECT_TRUE(stored()->rtspUdp);
}

// On Windows a UTF-8 mark is part of its line; on a line of its own it does no harm anywhere.
TEST_F(ProfileMigration, ReadsBehindAUtf8Mark) {
    writeProfileBytes("\xEF\xBB\xBF\r\n[source]\r\nurl=rtsp://marked\r\n");
    ASSERT_TRUE(migrated());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://marked");
}

TEST_F(ProfileMigration, IgnoresSpacesAroundTheAddressButNotInIt) {
    writeProfileBytes("[source]\r\nurl =  rtsp://h/a b \r\n");
    EXPECT_FALSE(migrated());
    writeProfileBytes("[source]\r\nurl =  rtsp://h/ab \r\n");
    ASSERT_TRUE(migrated());
    EXPECT_EQ(stored()->profileUrl.view(), L"rtsp://h/ab");
}

TEST_F(ProfileMigration, TakesAddressesOfUpTo8192Characters) {
    std::string longest = "http://h/";
    longest.resize(8192, 'x');
    writeProfile(longest + "x");
    EXPECT_FALSE(migrated());
    EXPECT_TRUE(storeFiles().empty());
    writeProfile(longest);
    ASSERT_TRUE(migrated());
    EXPECT_EQ(stored()->profileUrl.view(), std::wstring(longest.begin(), longest.end()));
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

TEST_F(ProfileMigration, IsUsedEvenIfItCannotBeSaved) {
    writeProfile("rtsp://profile");
    writeFile(fresh, "in the way");
    EXPECT_EQ(decoderAddress(), L"rtsp://profile");
    EXPECT_EQ(readFile(fresh), "in the way");
    EXPECT_FALSE(stored());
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

// --- Files that are not what they should be ---

class BadSettings : public Settings {
protected:
    void SetUp() override { storeWithBackup(); }
    // The broker loads the backup, writes nothing and leaves the bad file as it is.
    void expectBackupIsUsed(const char* what) {
        const auto before = storeFiles();
        EXPECT_TRUE(selfTestSaysLoaded()) << what;
        ASSERT_TRUE(stored()) << what;
        EXPECT_EQ(stored()->customUrl.view(), L"rtsp://good/x") << what;
        EXPECT_TRUE(fromBackup) << what;
        EXPECT_EQ(storeFiles(), before) << what;
    }
};

TEST_F(BadSettings, AreReplacedByTheBackupForTheDecoder) {
    writeFile(current, readFile(current).substr(0, 250));
    EXPECT_EQ(decoderAddress(), L"rtsp://good/x");
}

TEST_F(BadSettings, AreRefusedAndLeftAsTheyAre) {
    const std::string whole = readFile(current);
    std::string damaged = whole;
    damaged[whole.size() - 30] = static_cast<char>(damaged[whole.size() - 30] ^ 0x40);
    const std::pair<const char*, std::string> kBad[] = {
        {"damaged", damaged},
        {"truncated", whole.substr(0, whole.size() - 1)},
        {"lengthened to more than is read", whole + std::string(65'537, 'x')},
        {"empty", ""},
        {"too small", whole.substr(0, 15)},
        {"smallest", whole.substr(0, 16)},
        {"a text", "[source]\r\nurl=rtsp://plain/text\r\n"},
        {"largest", std::string(65'536, 'x')},
        {"oversized", std::string(65'537, 'x')}};
    for (const auto& [what, bytes] : kBad) {
        writeFile(current, bytes);
        expectBackupIsUsed(what);
    }
}

TEST_F(BadSettings, MayBeAFolder) {
    fs::remove(current);
    fs::create_directory(current);
    expectBackupIsUsed("folder");
}

TEST_F(BadSettings, MayBeALink) {
    const std::wstring target = machine_.root() + L"\\target";
    fs::create_directory(target);
    fs::remove(current);
    const FolderLink link(current, target);
    if (!link.exists())
        GTEST_SKIP() << "no link could be made here";
    expectBackupIsUsed("link");
}

TEST_F(BadSettings, MayBeMissing) {
    fs::remove(current);
    expectBackupIsUsed("missing");
}

TEST_F(BadSettings, MayBeLockedByAnotherProcess) {
    const std::string before = readFile(current);
    {
        const UniqueFile lock = openFile(current, GENERIC_READ, 0, OPEN_EXISTING);
        ASSERT_TRUE(lock);
        EXPECT_EQ(decoderAddress(), L"rtsp://good/x");
    }
    EXPECT_EQ(readFile(current), before);
}

TEST_F(BadSettings, InBothFilesMeanDefaultsAndNothingIsWritten) {
    writeFile(current, std::string(100, 'x'));
    writeFile(backup, std::string(100, 'y'));
    const auto before = storeFiles();
    EXPECT_FALSE(selfTestSaysLoaded());
    EXPECT_FALSE(stored());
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
    DWORD runSaver(unsigned number, unsigned step) {
        const UniqueHandle process = startSaver(std::to_wstring(number) + L" " + std::to_wstring(step));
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
    bool newIsLeft() const { return fileExists(fresh); }
};
using ReleaseCrashingSave = CrashingSave;

TEST_F(ReleaseCrashingSave, OverARecordLeavesTheOldOrTheNewOne) {
    const struct {
        unsigned step;
        unsigned loads;
        bool newIsLeft;
        const char* at;
    } kSteps[] = {{1, 2, false, "before the new file is made"},
                  {2, 2, true, "made, empty"},
                  {3, 2, true, "written"},
                  {4, 2, true, "flushed"},
                  {5, 2, true, "closed, before the exchange"},
                  {6, 3, false, "after the exchange"}};
    for (const auto& step : kSteps) {
        for (const wchar_t* file : {current.c_str(), backup.c_str(), fresh.c_str()})
            DeleteFileW(file);
        ASSERT_EQ(runSaver(1, 0), 0u);
        ASSERT_EQ(runSaver(2, 0), 0u);
        ASSERT_EQ(runSaver(3, step.step), kDied) << step.at;

        EXPECT_EQ(loadedRecord(), step.loads) << step.at;
        EXPECT_FALSE(fromBackup) << step.at;
        EXPECT_TRUE(selfTestSaysLoaded()) << step.at;
        EXPECT_EQ(newIsLeft(), step.newIsLeft) << step.at;

        // What is left behind stops every save until somebody removes it, and is never taken for a record.
        EXPECT_EQ(runSaver(4, 0), step.newIsLeft ? 1u : 0u) << step.at;
        EXPECT_EQ(newIsLeft(), step.newIsLeft) << step.at;
        EXPECT_EQ(loadedRecord(), step.newIsLeft ? step.loads : 4u) << step.at;
        if (step.newIsLeft) {
            ASSERT_TRUE(DeleteFileW(fresh.c_str()));
            EXPECT_EQ(runSaver(4, 0), 0u) << step.at;
            EXPECT_EQ(loadedRecord(), 4u) << step.at;
        }
    }
    EXPECT_EQ(runSaver(1, 7), 0u);  // there is no step behind the last
}

TEST_F(CrashingSave, OfTheFirstRecordLeavesNoneOrTheWholeOne) {
    for (unsigned step = 1; step <= 6; ++step) {
        for (const wchar_t* file : {current.c_str(), backup.c_str(), fresh.c_str()})
            DeleteFileW(file);
        ASSERT_EQ(runSaver(1, step), kDied) << step;
        EXPECT_EQ(loadedRecord(), step == 6 ? 1u : 0u) << step;
        EXPECT_EQ(newIsLeft(), step >= 2 && step <= 5) << step;
    }
}

TEST_F(CrashingSave, ThatHasAlreadyFailedLeavesTheOldRecord) {
    ASSERT_EQ(runSaver(1, 0), 0u);
    ASSERT_EQ(runSaver(2, 0), 0u);
    const UniqueFile holder = openFile(current, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);  // no exchange
    ASSERT_EQ(runSaver(3, 6), kDied);  // the exchange has failed, the new file is still there
    EXPECT_TRUE(newIsLeft());
    EXPECT_EQ(loadedRecord(), 2u);
    ASSERT_TRUE(DeleteFileW(fresh.c_str()));
    ASSERT_EQ(runSaver(3, 7), kDied);  // the new file is gone again
    EXPECT_FALSE(newIsLeft());
    EXPECT_EQ(loadedRecord(), 2u);
    EXPECT_EQ(runSaver(3, 0), 1u);
    EXPECT_FALSE(newIsLeft());
}

TEST_F(CrashingSave, MakesTheImportFailUntilItsRestIsRemoved) {
    ASSERT_EQ(runSaver(1, 0), 0u);
    ASSERT_EQ(runSaver(2, 3), kDied);
    const ScopedVariable latency(kLatency, L"10");
    EXPECT_EQ(import(), 5u);
    EXPECT_EQ(loadedRecord(), 1u);
    ASSERT_TRUE(DeleteFileW(fresh.c_str()));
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
            ASSERT_TRUE(DeleteFileW(fresh.c_str()));
        }
    }
    RecordProperty("restsLeft", restsLeft);
    EXPECT_GT(restsLeft, 0) << "no kill has hit a save";
}

}  // namespace
}  // namespace vextra::test
