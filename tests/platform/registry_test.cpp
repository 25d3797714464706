#include "platform/registry.h"
#include "platform/system_message.h"
#include "tests/platform/registry_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_temp_folder.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#ifndef _WIN32
#include <sqlite3.h>
#endif
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

const char* const kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// No proxy variable at all, so that a test sees only what it sets.
void ClearProxies(testsupport::ScopedEnv& environment) {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        environment.Unset(name);
}

#ifndef _WIN32 // the store's file modes are Linux's
std::filesystem::perms PermissionsOf(const std::string& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}
#endif

// Every test has a store of its own, in a fresh temporary folder.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        SetRegistryPath(m_folder + "/registry.db");
        ClearProxies(m_environment);
    }
    void TearDown() override { SetRegistryPath(""); }

    RegistryHandle Create(const std::string& path, RegistryHandle parent = kHKeyCurrentUser) {
        RegistryHandle key = 0;
        EXPECT_EQ(CreateRegistryKey(parent, path, kKeyRead | kKeyWrite, &key), kErrorSuccess) << path;
        return key;
    }
    static uint32_t SetText(RegistryHandle key, const std::string& name, const std::string& text,
                            uint32_t type = kRegSz) {
        std::string data = text + '\0';
        return SetRegistryValue(key, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size()));
    }
    static uint32_t SetDword(RegistryHandle key, const std::string& name, uint32_t value) {
        return SetRegistryValue(key, name, kRegDword, reinterpret_cast<const uint8_t*>(&value), 4);
    }
    // The value's bytes, or nothing when the query fails.
    static std::optional<std::vector<uint8_t>> Query(RegistryHandle key, const std::string& name,
                                                     uint32_t* type = nullptr) {
        uint32_t size = 0;
        if (QueryRegistryValue(key, name, type, nullptr, &size) != kErrorSuccess)
            return std::nullopt;
        std::vector<uint8_t> data(size + 1);
        if (QueryRegistryValue(key, name, type, data.data(), &size) != kErrorSuccess)
            return std::nullopt;
        data.resize(size);
        return data;
    }
    static std::string Text(const std::optional<std::vector<uint8_t>>& data) {
        if (!data)
            return "(absent)";
        std::string text(data->begin(), data->end());
        return text.substr(0, text.find('\0'));
    }
    static std::vector<std::string> ValueNames(RegistryHandle key) {
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; EnumRegistryValue(key, i, &name) == kErrorSuccess; ++i)
            names.push_back(name);
        return names;
    }
    static std::vector<std::string> SubkeyNames(RegistryHandle key) {
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; EnumRegistryKey(key, i, &name) == kErrorSuccess; ++i)
            names.push_back(name);
        return names;
    }

    testsupport::ScopedTempFolder m_temp{"pxregistry"};
    const std::string m_folder = m_temp.Path();
    testsupport::ScopedEnv m_environment;
};

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    // Below the local machine, where no key is presented from the environment.
    RegistryHandle key = Create("Software\\MixedCase", kHKeyLocalMachine);
    RegistryHandle same = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyLocalMachine, "SOFTWARE\\mixedcase", kKeyRead, &same), kErrorSuccess);
    RegistryHandle software = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyLocalMachine, "software", kKeyRead, &software), kErrorSuccess);
    EXPECT_EQ(SubkeyNames(software), std::vector<std::string>{"MixedCase"});

    // Creating under another spelling opens the existing key rather than making a second one.
    bool created = true;
    RegistryHandle again = 0;
    ASSERT_EQ(CreateRegistryKey(kHKeyLocalMachine, "SOFTWARE\\MIXEDCASE", kKeyRead, &again, &created),
              kErrorSuccess);
    EXPECT_FALSE(created);
    EXPECT_EQ(SubkeyNames(software).size(), 1u);

    ASSERT_EQ(SetText(key, "ValueName", "first"), kErrorSuccess);
    ASSERT_EQ(SetText(key, "VALUENAME", "second"), kErrorSuccess);
    EXPECT_EQ(Text(Query(same, "valuename")), "second");
    EXPECT_EQ(ValueNames(same), std::vector<std::string>{"ValueName"});
    for (RegistryHandle handle : {key, same, software, again})
        EXPECT_EQ(CloseRegistryKey(handle), kErrorSuccess);
}

TEST_F(Registry, EveryValueTypeKeepsItsBytes) {
    RegistryHandle key = Create("Software\\Types");
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        // text with its terminating NUL, as writers store it
        {"text", kRegSz, {'a', 'b', 'c', 0}},
        // text whose variables are kept unexpanded
        {"expand", kRegExpandSz, {'%', 'H', 'O', 'M', 'E', '%', 0}},
        // a number, little-endian
        {"number", kRegDword, {5, 0, 0, 0}},
        // bytes with NULs inside are kept whole
        {"bytes", kRegBinary, {0, 1, 0, 255}},
        // no bytes at all is a value too
        {"empty", kRegBinary, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetRegistryValue(key, c.name, c.type, c.data.data(), static_cast<uint32_t>(c.data.size())),
                  kErrorSuccess);
        uint32_t type = kRegNone;
        std::optional<std::vector<uint8_t>> data = Query(key, c.name, &type);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(*data, c.data);
    }
    // A new type replaces the old one under the same name.
    ASSERT_EQ(SetDword(key, "text", 7), kErrorSuccess);
    uint32_t type = kRegNone;
    EXPECT_EQ(Query(key, "text", &type), (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(type, kRegDword);
}

TEST_F(Registry, QueryFollowsTheBufferRules) {
    RegistryHandle key = Create("Software\\Buffers");
    ASSERT_EQ(SetText(key, "name", "hello"), kErrorSuccess);

    uint32_t type = kRegNone;
    uint32_t size = 0;
    ASSERT_EQ(QueryRegistryValue(key, "name", &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, 6u); // the text and its NUL
    EXPECT_EQ(type, kRegSz);

    uint8_t tooSmall[3] = {'x', 'x', 'x'};
    size = sizeof tooSmall;
    EXPECT_EQ(QueryRegistryValue(key, "name", nullptr, tooSmall, &size), kErrorMoreData);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(tooSmall[0], 'x'); // nothing copied

    uint8_t exact[6] = {};
    size = sizeof exact;
    EXPECT_EQ(QueryRegistryValue(key, "name", nullptr, exact, &size), kErrorSuccess);
    EXPECT_EQ(std::memcmp(exact, "hello", 6), 0);

    EXPECT_EQ(QueryRegistryValue(key, "missing", nullptr, nullptr, &size), kErrorFileNotFound);
    EXPECT_EQ(QueryRegistryValue(key, "name", nullptr, exact, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(QueryRegistryValue(key, "name", nullptr, nullptr, nullptr), kErrorSuccess); // existence only
}

TEST_F(Registry, BadArgumentsAreRefused) {
    RegistryHandle key = Create("Software\\Arguments");
    const uint8_t four[4] = {1, 2, 3, 4};
    RegistryHandle result = 0;
    struct Case {
        const char* what;
        uint32_t error;
        uint32_t expected;
    } cases[] = {
        {"a number must have four bytes", SetRegistryValue(key, "n", kRegDword, four, 3),
         kErrorInvalidParameter},
        {"types the store does not keep", SetRegistryValue(key, "n", 7, four, 4), kErrorInvalidParameter},
        {"bytes without a buffer", SetRegistryValue(key, "n", kRegBinary, nullptr, 4),
         kErrorInvalidParameter},
        {"a NUL inside a value name", SetRegistryValue(key, std::string("a\0b", 3), kRegBinary, four, 4),
         kErrorInvalidParameter},
        {"two separators in a row",
         OpenRegistryKey(kHKeyCurrentUser, "Software\\\\Arguments", kKeyRead, &result), kErrorBadPathname},
        {"a leading separator", CreateRegistryKey(kHKeyCurrentUser, "\\Software", kKeyRead, &result),
         kErrorBadPathname},
        {"a key name over 255 characters",
         CreateRegistryKey(kHKeyCurrentUser, std::string(256, 'k'), kKeyRead, &result),
         kErrorInvalidParameter},
        {"a handle that was never opened", QueryRegistryValue(0x4242, "n", nullptr, nullptr, nullptr),
         kErrorInvalidHandle},
        {"a root the store does not have", OpenRegistryKey(kHKeyDynData, "x", kKeyRead, &result),
         kErrorInvalidHandle},
        {"a key name alone cannot be deleted from nothing", DeleteRegistryKey(kHKeyCurrentUser, ""),
         kErrorInvalidParameter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, c.expected) << c.what;

    // A trailing separator is allowed, and "" opens the key itself.
    EXPECT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Arguments\\", kKeyRead, &result), kErrorSuccess);
    EXPECT_EQ(OpenRegistryKey(result, "", kKeyRead, &result), kErrorSuccess);
}

TEST_F(Registry, RightsOfAHandleAreEnforced) {
    Create("Software\\Rights");
    RegistryHandle reader = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Rights", kKeyRead, &reader), kErrorSuccess);
    RegistryHandle child = 0;
    EXPECT_EQ(SetText(reader, "v", "x"), kErrorAccessDenied);
    EXPECT_EQ(DeleteRegistryValue(reader, "v"), kErrorAccessDenied);
    EXPECT_EQ(CreateRegistryKey(reader, "Child", kKeyRead, &child), kErrorAccessDenied);

    RegistryHandle writer = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Rights", kKeySetValue, &writer), kErrorSuccess);
    std::string name;
    EXPECT_EQ(EnumRegistryKey(writer, 0, &name), kErrorAccessDenied);
    EXPECT_EQ(QueryRegistryValue(writer, "v", nullptr, nullptr, nullptr), kErrorAccessDenied);

    EXPECT_EQ(CloseRegistryKey(reader), kErrorSuccess);
    EXPECT_EQ(CloseRegistryKey(reader), kErrorInvalidHandle);
    EXPECT_EQ(QueryRegistryValue(reader, "v", nullptr, nullptr, nullptr), kErrorInvalidHandle);
    EXPECT_EQ(CloseRegistryKey(kHKeyCurrentUser), kErrorSuccess); // the roots stay open
    EXPECT_EQ(CreateRegistryKey(kHKeyCurrentUser, "Software\\Rights\\Child", kKeyRead, &child),
              kErrorSuccess);
}

TEST_F(Registry, AKeyWithSubkeysIsNotDeletedByTheSingleKeyCall) {
    RegistryHandle parent = Create("Software\\Tree");
    RegistryHandle child = Create("Software\\Tree\\Child");
    ASSERT_EQ(SetText(parent, "v", "x"), kErrorSuccess);
    ASSERT_EQ(SetText(child, "w", "y"), kErrorSuccess);

    EXPECT_EQ(DeleteRegistryKey(kHKeyCurrentUser, "Software\\Tree"), kErrorAccessDenied);
    EXPECT_EQ(Text(Query(parent, "v")), "x"); // nothing was touched

    EXPECT_EQ(DeleteRegistryKey(parent, "child"), kErrorSuccess);
    EXPECT_EQ(DeleteRegistryKey(parent, "Child"), kErrorFileNotFound);
    // The handle that still names the deleted key says so.
    EXPECT_EQ(QueryRegistryValue(child, "w", nullptr, nullptr, nullptr), kErrorKeyDeleted);
    EXPECT_EQ(SetText(child, "w", "z"), kErrorKeyDeleted);
    RegistryHandle grandChild = 0;
    EXPECT_EQ(CreateRegistryKey(child, "Below", kKeyRead, &grandChild), kErrorKeyDeleted);

    // A key made again under the same name is a new key: its old values are gone, and the old handle
    // does not reach it.
    RegistryHandle remade = Create("Software\\Tree\\Child");
    EXPECT_EQ(QueryRegistryValue(remade, "w", nullptr, nullptr, nullptr), kErrorFileNotFound);
    EXPECT_EQ(QueryRegistryValue(child, "w", nullptr, nullptr, nullptr), kErrorKeyDeleted);

    EXPECT_EQ(DeleteRegistryKey(kHKeyCurrentUser, "Software\\Tree\\Child"), kErrorSuccess);
    EXPECT_EQ(DeleteRegistryKey(kHKeyCurrentUser, "Software\\Tree"), kErrorSuccess);
    EXPECT_EQ(DeleteRegistryValue(parent, "v"), kErrorKeyDeleted);
}

TEST_F(Registry, EnumerationOrderAndEnd) {
    RegistryHandle key = Create("Software\\Order");
    for (const char* name : {"zeta", "Alpha", "mid"})
        ASSERT_EQ(SetText(key, name, name), kErrorSuccess);
    ASSERT_EQ(SetText(key, "ALPHA", "again"), kErrorSuccess); // keeps its place
    ASSERT_EQ(DeleteRegistryValue(key, "zeta"), kErrorSuccess);
    ASSERT_EQ(SetText(key, "zeta", "back"), kErrorSuccess); // set anew: goes last
    EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
    EXPECT_EQ(DeleteRegistryValue(key, "nothing"), kErrorFileNotFound);

    for (const char* name : {"b", "C", "a"})
        Create(name, key);
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::string>{"a", "b", "C"}));

    std::string name;
    uint32_t type = kRegNone;
    EXPECT_EQ(EnumRegistryValue(key, 0, &name, &type), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(EnumRegistryValue(key, 3, &name), kErrorNoMoreItems);
    EXPECT_EQ(EnumRegistryKey(key, 3, &name), kErrorNoMoreItems);
}

TEST_F(Registry, RootsAreSeparateTrees) {
    RegistryHandle user = Create("Software\\Shared");
    RegistryHandle machine = Create("Software\\Shared", kHKeyLocalMachine);
    ASSERT_EQ(SetText(user, "who", "user"), kErrorSuccess);
    ASSERT_EQ(SetText(machine, "who", "machine"), kErrorSuccess);
    EXPECT_EQ(Text(Query(user, "who")), "user");
    EXPECT_EQ(Text(Query(machine, "who")), "machine");
    RegistryHandle classes = 0;
    EXPECT_EQ(OpenRegistryKey(kHKeyClassesRoot, "Software\\Shared", kKeyRead, &classes), kErrorFileNotFound);
}

TEST_F(Registry, ValuesOutliveTheConnectionAndHandlesDoNot) {
    RegistryHandle key = Create("Software\\Durable");
    ASSERT_EQ(SetText(key, "kept", "yes"), kErrorSuccess);
    SetRegistryPath(m_folder + "/registry.db"); // closes the store and every handle
    EXPECT_EQ(QueryRegistryValue(key, "kept", nullptr, nullptr, nullptr), kErrorInvalidHandle);
    RegistryHandle reopened = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Durable", kKeyRead, &reopened), kErrorSuccess);
    EXPECT_EQ(Text(Query(reopened, "kept")), "yes");
}

#ifndef _WIN32
TEST_F(Registry, TheStoreLivesUnderTheConfigFolderForTheUserAlone) {
    std::string config = m_folder + "/config";
    m_environment.Set("XDG_CONFIG_HOME", config.c_str());
    SetRegistryPath("");
    EXPECT_EQ(GetRegistryPath(), config + "/pixolane/registry.db");
    Create("Software\\Anything");

    ASSERT_TRUE(std::filesystem::is_regular_file(config + "/pixolane/registry.db"));
    EXPECT_EQ(PermissionsOf(config + "/pixolane/registry.db"), std::filesystem::perms(0600));
    EXPECT_EQ(PermissionsOf(config + "/pixolane"), std::filesystem::perms(0700));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((config + "/pixolane/registry.db").c_str(), &db), SQLITE_OK);
    std::string mode;
    sqlite3_exec(
        db, "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(mode, "wal");

    // An unset or relative XDG_CONFIG_HOME means ~/.config.
    m_environment.Set("HOME", m_folder.c_str());
    for (const char* value : {static_cast<const char*>(nullptr), "relative/config"}) {
        m_environment.Set("XDG_CONFIG_HOME", value);
        EXPECT_EQ(GetRegistryPath(), m_folder + "/.config/pixolane/registry.db");
    }
}

#else
// How many private stores below the user's test key hold `keyPath` under their current user; with the
// system's roots in place.
int StoresHolding(const std::string& keyPath) {
    RegistryHandle stores = 0;
    if (OpenRegistryKey(kHKeyCurrentUser, "Software\\Pixolane\\Test", kKeyRead, &stores) != kErrorSuccess)
        return 0;
    int holding = 0;
    std::string store;
    for (uint32_t i = 0; EnumRegistryKey(stores, i, &store) == kErrorSuccess; ++i) {
        RegistryHandle probe = 0;
        if (OpenRegistryKey(stores, store + "\\HKEY_CURRENT_USER\\" + keyPath, kKeyRead, &probe) == kErrorSuccess) {
            ++holding;
            CloseRegistryKey(probe);
        }
    }
    CloseRegistryKey(stores);
    return holding;
}

// A store of its own is a private key of the real registry, and the real roots do not see it.
TEST_F(Registry, AStoreOfItsOwnIsAPrivateKeyOfTheUsersRegistry) {
    const std::string path = m_folder + "/registry.db";
    const std::string probe = "Software\\Probe-" + std::filesystem::path(m_folder).filename().string();
    EXPECT_EQ(GetRegistryPath(), path);
    Create(probe);
    EXPECT_TRUE(std::filesystem::is_regular_file(path)); // the anchor

    SetRegistryPath("");
    EXPECT_EQ(GetRegistryPath(), "");
    RegistryHandle real = 0;
    EXPECT_EQ(OpenRegistryKey(kHKeyCurrentUser, probe, kKeyRead, &real), kErrorFileNotFound);
    EXPECT_EQ(StoresHolding(probe), 1);
}

// Once its anchor is gone, a store's private keys go with the next store that opens.
TEST_F(Registry, AStoreWhoseAnchorIsGoneIsDeleted) {
    const std::string first = m_folder + "/first/registry.db";
    const std::string probe = "Software\\Left-" + std::filesystem::path(m_folder).filename().string();
    SetRegistryPath(first);
    Create(probe);
    SetRegistryPath("");
    ASSERT_EQ(StoresHolding(probe), 1);
    std::filesystem::remove_all(m_folder + "/first");

    SetRegistryPath(m_folder + "/second/registry.db");
    Create("Software\\Other");
    SetRegistryPath("");
    EXPECT_EQ(StoresHolding(probe), 0);
    SetRegistryPath(first); // a new store under the old path starts empty
    RegistryHandle left = 0;
    EXPECT_EQ(OpenRegistryKey(kHKeyCurrentUser, probe, kKeyRead, &left), kErrorFileNotFound);
}
#endif

TEST_F(Registry, AStoreThatCannotBeOpenedReportsWhy) {
    std::string blocker = m_folder + "/file";
    std::FILE* file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(std::string(1024, 'x').c_str(), file); // not a database
    std::fclose(file);

    RegistryHandle key = 0;
    SetRegistryPath(blocker + "/registry.db"); // a folder that is a file
    EXPECT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software", kKeyRead, &key), kErrorPathNotFound);
    SetRegistryPath(blocker); // a file that is no store
    EXPECT_EQ(CreateRegistryKey(kHKeyCurrentUser, "Software", kKeyRead, &key), kErrorNotRegistryFile);
}

TEST_F(Registry, ErrorNumbersHaveTheSystemsTexts) {
    struct Case {
        uint32_t error;
        const char* text;
    } cases[] = {
        {kErrorFileNotFound, "The system cannot find the file specified.\r\n"},
        {kErrorAccessDenied, "Access is denied.\r\n"},
        {kErrorInvalidHandle, "The handle is invalid.\r\n"},
        {kErrorInvalidParameter, "The parameter is incorrect.\r\n"},
        {kErrorBadPathname, "The specified path is invalid.\r\n"},
        {kErrorMoreData, "More data is available.\r\n"},
        {kErrorNoMoreItems, "No more data is available.\r\n"},
        {kErrorKeyDeleted,
         "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
        {kErrorNotRegistryFile,
         "The system has attempted to load or restore a file into the registry, but the "
         "specified file is not in a registry file format.\r\n"},
        {kRegdbEKeyMissing, "Could not find the key in the registry.\r\n"},
        {kRegdbEInvalidValue, "Invalid value for registry.\r\n"},
    };
#ifndef _WIN32
    for (const Case& c : cases)
        EXPECT_EQ(FormatSystemMessage(c.error), c.text) << c.error;
#else
    // The system's table words its texts its own way (Wine's differ from Windows'): each number has
    // a text of its own, ended by a line break; COM's registry results read as Windows words them,
    // from the system's table or from ours.
    std::set<std::string> seen;
    for (const Case& c : cases) {
        const std::string text = FormatSystemMessage(c.error);
        EXPECT_GT(text.size(), 2u) << c.error;
        EXPECT_EQ(text.substr(text.size() < 2 ? 0 : text.size() - 2), "\r\n") << c.error;
        EXPECT_TRUE(seen.insert(text).second) << c.error << " shares its text: " << text;
        if (c.error == kRegdbEKeyMissing || c.error == kRegdbEInvalidValue) {
            EXPECT_EQ(text, c.text) << c.error;
        }
    }
#endif
    EXPECT_EQ(FormatSystemMessage(0xdeadbeef), ""); // no text at all
}

// --- Several processes ----------------------------------------------------------------------------

// A writer process (registry_writer.cpp) on the test's store, connected back to the test so that it
// starts on the test's word and reports each commit.
class Writer {
public:
    Writer(testsupport::LoopbackListener& listener, const std::string& store, const std::string& prefix,
           int count)
        : m_process({PX_REGISTRY_WRITER_PATH, store, std::to_string(listener.Port()), "Software\\Concurrent",
                     prefix, std::to_string(count)}) {
        if (m_process.Started())
            m_test = listener.Accept(30);
    }

    bool Connected() const { return m_test.IsOpen(); }
    bool Go() { return m_test.SendAll("g"); }
    // The count of the latest report that came, waiting up to `seconds` for each; the last count
    // read when the writer ends or goes quiet.
    uint32_t CommittedAtLeast(uint32_t wanted, double seconds) {
        while (m_committed < wanted) {
            std::string report = m_test.ReceiveExactly(4, seconds);
            if (report.size() != 4)
                break;
            m_committed = registry_writer::DecodeCount(report);
        }
        return m_committed;
    }
    testsupport::ChildProcess& Process() { return m_process; }

private:
    testsupport::ChildProcess m_process;
    testsupport::LoopbackStream m_test;
    uint32_t m_committed = 0;
};

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kValuesEach = 1000;
    testsupport::LoopbackListener listener;
    ASSERT_TRUE(listener.IsListening());
    // Both writers begin on a store that does not exist yet, so they also race to make it.
    const std::string store = m_folder + "/registry.db";
    Writer first(listener, store, "p1", kValuesEach);
    Writer second(listener, store, "p2", kValuesEach);
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(second.Connected());
    ASSERT_FALSE(std::filesystem::exists(store));
    ASSERT_TRUE(first.Go());
    ASSERT_TRUE(second.Go());
    for (Writer* writer : {&first, &second}) {
        EXPECT_EQ(writer->CommittedAtLeast(kValuesEach, 60), static_cast<uint32_t>(kValuesEach));
        ASSERT_TRUE(writer->Process().Wait(60));
        EXPECT_EQ(writer->Process().GetState(), testsupport::ChildProcess::State::Exited);
        EXPECT_EQ(writer->Process().ExitCode(), 0);
    }

    RegistryHandle key = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Concurrent", kKeyRead, &key), kErrorSuccess);
    EXPECT_EQ(ValueNames(key).size(), 2u * kValuesEach);
    int wrong = 0;
    for (const char* prefix : {"p1", "p2"}) {
        for (int i = 0; i < kValuesEach; ++i)
            wrong += Text(Query(key, registry_writer::ValueName(prefix, i))) !=
                     registry_writer::ValueText(prefix, i);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Registry, AWriterKilledMidRunLeavesAWholeStore) {
    constexpr uint32_t kCommitsBeforeKill = 300;
    RegistryHandle parentKey = Create("Software\\Concurrent");
    ASSERT_EQ(SetText(parentKey, "before", "kept"), kErrorSuccess);
    // The test's own connection is closed while the writer runs, as another program's would be.
    SetRegistryPath(m_folder + "/registry.db");

    testsupport::LoopbackListener listener;
    ASSERT_TRUE(listener.IsListening());
    // Writes until killed.
    Writer writer(listener, m_folder + "/registry.db", "v", 0);
    ASSERT_TRUE(writer.Connected());
    ASSERT_TRUE(writer.Go());
    const uint32_t committed = writer.CommittedAtLeast(kCommitsBeforeKill, 60);
    writer.Process().Kill();
    // Killed while it wrote, not ended by a failure of its own.
    EXPECT_EQ(writer.Process().GetState(), testsupport::ChildProcess::State::Killed);
    // Commits the writer made after the last report read here are not counted; the rest must be there.
    ASSERT_GE(committed, kCommitsBeforeKill);

#ifndef _WIN32
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_folder + "/registry.db").c_str(), &db), SQLITE_OK);
    std::string check;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0];
            return 0;
        },
        &check, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(check, "ok");
#endif

    SetRegistryPath(m_folder + "/registry.db"); // a fresh connection, as a new process would have
    RegistryHandle key = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Concurrent", kKeyRead | kKeyWrite, &key),
              kErrorSuccess);
    EXPECT_EQ(Text(Query(key, "before")), "kept");
    uint32_t missing = 0;
    for (uint32_t i = 0; i < committed; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        missing += Text(Query(key, registry_writer::ValueName("v", index))) !=
                   registry_writer::ValueText("v", index);
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(SetText(key, "after", "written"), kErrorSuccess); // and the store takes changes again
}

// --- Internet Settings from the environment -------------------------------------------------------
// On Windows they are the system's own key, and nothing is presented.
#ifndef _WIN32

TEST_F(Registry, InternetSettingsComeFromTheProxyVariables) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> variables;
        uint32_t enable;
        const char* server;   // null: no ProxyServer value
        const char* override; // null: no ProxyOverride value
    } cases[] = {
        // no proxy variables: the proxy is off
        {"none", {}, 0, nullptr, nullptr},
        // URLs give host and port; user names and paths are dropped
        {"both schemes",
         {{"http_proxy", "http://proxy.example:3128/"},
          {"https_proxy", "http://user:secret@secure.example:8443"}},
         1,
         "http=proxy.example:3128;https=secure.example:8443",
         nullptr},
        // the upper-case name counts when the lower-case one is absent
        {"upper case", {{"HTTP_PROXY", "http://upper.example:8080/"}}, 1, "http=upper.example:8080", nullptr},
        // the lower-case name wins over the upper-case one
        {"lower wins",
         {{"http_proxy", "lower.example:1"}, {"HTTP_PROXY", "upper.example:2"}},
         1,
         "http=lower.example:1",
         nullptr},
        // no_proxy entries are joined by ";", blanks and empty entries dropped
        {"bypass list",
         {{"http_proxy", "http://p.example:3128"}, {"no_proxy", "localhost, .corp.example,,127.0.0.1 "}},
         1,
         "http=p.example:3128",
         "localhost;.corp.example;127.0.0.1"},
        // an empty variable counts as unset
        {"empty", {{"http_proxy", ""}}, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedEnv environment;
        ClearProxies(environment);
        for (const auto& [name, value] : c.variables)
            environment.Set(name, value);
        RegistryHandle key = 0;
        ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, kInternetSettings, kKeyRead, &key), kErrorSuccess);
        uint32_t type = kRegNone;
        uint32_t enable = 99;
        uint32_t size = sizeof enable;
        ASSERT_EQ(QueryRegistryValue(key, "proxyenable", &type, reinterpret_cast<uint8_t*>(&enable), &size),
                  kErrorSuccess);
        EXPECT_EQ(type, kRegDword);
        EXPECT_EQ(enable, c.enable);
        EXPECT_EQ(Text(Query(key, "ProxyServer")), c.server ? c.server : "(absent)");
        EXPECT_EQ(Text(Query(key, "ProxyOverride")), c.override ? c.override : "(absent)");
        size_t expected = 1 + (c.server != nullptr) + (c.override != nullptr);
        EXPECT_EQ(ValueNames(key).size(), expected);
        CloseRegistryKey(key);
    }
}

TEST_F(Registry, InternetSettingsAreReachedStepByStepAndAreReadOnly) {
    m_environment.Set("http_proxy", "http://proxy.example:3128/");
    Create("Software\\Pixolane"); // a real Software key, beside the presented Microsoft one

    RegistryHandle software = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software", kKeyRead, &software), kErrorSuccess);
    EXPECT_EQ(SubkeyNames(software), (std::vector<std::string>{"Microsoft", "Pixolane"}));
    RegistryHandle key = software;
    for (const char* name : {"Microsoft", "Windows", "CurrentVersion", "Internet Settings"}) {
        RegistryHandle next = 0;
        ASSERT_EQ(OpenRegistryKey(key, name, kKeyRead | kKeyWrite, &next), kErrorSuccess) << name;
        if (std::string(name) == "CurrentVersion") {
            EXPECT_EQ(SubkeyNames(next), std::vector<std::string>{"Internet Settings"});
        }
        key = next;
    }
    EXPECT_EQ(Text(Query(key, "ProxyServer")), "http=proxy.example:3128");
    EXPECT_EQ(SetText(key, "ProxyServer", "other:1"), kErrorAccessDenied);
    EXPECT_EQ(DeleteRegistryValue(key, "ProxyServer"), kErrorAccessDenied);
    EXPECT_EQ(DeleteRegistryKey(kHKeyCurrentUser, kInternetSettings), kErrorAccessDenied);
    RegistryHandle other = 0;
    EXPECT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Microsoft\\Office", kKeyRead, &other),
              kErrorFileNotFound);
}

TEST_F(Registry, ARealInternetSettingsKeyTakesThePlaceOfTheEnvironment) {
    m_environment.Set("http_proxy", "http://proxy.example:3128/");
    RegistryHandle real = Create(kInternetSettings);
    ASSERT_EQ(SetDword(real, "ProxyEnable", 0), kErrorSuccess);

    RegistryHandle key = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, kInternetSettings, kKeyRead, &key), kErrorSuccess);
    EXPECT_EQ(Query(key, "ProxyEnable"), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Text(Query(key, "ProxyServer")), "(absent)");
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{"ProxyEnable"});

    // Removing it brings the environment back.
    ASSERT_EQ(DeleteRegistryKey(kHKeyCurrentUser, kInternetSettings), kErrorSuccess);
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, kInternetSettings, kKeyRead, &key), kErrorSuccess);
    EXPECT_EQ(Text(Query(key, "ProxyServer")), "http=proxy.example:3128");
}

TEST_F(Registry, CreatingBelowAPresentedKeyMakesRealKeys) {
    RegistryHandle windows = 0;
    ASSERT_EQ(
        OpenRegistryKey(kHKeyCurrentUser, "Software\\Microsoft\\Windows", kKeyRead | kKeyWrite, &windows),
        kErrorSuccess);
    RegistryHandle run = 0;
    ASSERT_EQ(CreateRegistryKey(windows, "CurrentVersion\\Run", kKeyRead | kKeyWrite, &run), kErrorSuccess);
    ASSERT_EQ(SetText(run, "tool", "/usr/bin/tool"), kErrorSuccess);

    RegistryHandle check = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", kKeyRead,
                              &check),
              kErrorSuccess);
    EXPECT_EQ(Text(Query(check, "tool")), "/usr/bin/tool");
    RegistryHandle currentVersion = 0;
    ASSERT_EQ(OpenRegistryKey(kHKeyCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion", kKeyRead,
                              &currentVersion),
              kErrorSuccess);
    // The real key and, still presented beside it, Internet Settings.
    EXPECT_EQ(SubkeyNames(currentVersion), (std::vector<std::string>{"Internet Settings", "Run"}));
}

#endif

} // namespace
