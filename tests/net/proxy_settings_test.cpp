#include "foundation/name_value_document.h"
#include "foundation/registry_key.h"
#include "net/network_exception.h"
#include "net/proxy_settings.h"
#include "net/system_proxy_settings.h"
#include "net/win_sock_library.h"
#include "tests/foundation/registry_test_store.h"
#include "tests/support/scoped_env.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <netdb.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};

// Each test gets an empty registry store, no proxy variables in the environment, the socket library
// and no override; all of it is put back afterwards.
class ProxyTest : public RegistryTestStore {
protected:
    void SetUp() override {
        RegistryTestStore::SetUp();
        for (const char* name : kProxyVariables)
            m_variables.Unset(name);
        CWinSockLibrary::Acquire();
        SetProxySettings(nullptr);
    }
    void TearDown() override {
        SetProxySettings(nullptr);
        SetProxyCredentialsHook(nullptr);
        CWinSockLibrary::Release();
        m_variables.Restore();
        RegistryTestStore::TearDown();
    }

    // Writes the Internet settings of the current user; an absent argument leaves that value out.
    static void WriteSettings(std::optional<int> enable, std::optional<std::string> server,
                              std::optional<std::string> overrides = std::nullopt) {
        CRegistryKey key(kRootCurrentUser, kInternetSettingsKey, CRegistryKey::Open::Create);
        if (enable)
            key.WriteInteger("ProxyEnable", *enable);
        if (server)
            key.WriteString("ProxyServer", *server);
        if (overrides)
            key.WriteString("ProxyOverride", *overrides);
    }

    static void RemoveSettings() {
        try {
            CRegistryKey(kRootCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion",
                         CRegistryKey::Open::Existing)
                .Remove("Internet Settings");
        } catch (const CException&) {
            // not there yet
        }
    }

    static void InstallManual(const std::string& host, int port) {
        SetProxySettings(std::make_unique<CManualProxySettings>(host, port));
    }

private:
    testsupport::ScopedEnv m_variables;
};

// A dotted address in network byte order, made from its bytes so that it does not depend on the
// socket library under test.
uint32_t AddressOf(const char* dotted) {
    unsigned parts[4] = {};
    EXPECT_EQ(std::sscanf(dotted, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << dotted;
    const unsigned char bytes[4] = {static_cast<unsigned char>(parts[0]), static_cast<unsigned char>(parts[1]),
                                    static_cast<unsigned char>(parts[2]), static_cast<unsigned char>(parts[3])};
    uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// A port in network byte order as a number.
uint16_t HostPort(uint16_t network) {
    unsigned char bytes[2];
    std::memcpy(bytes, &network, sizeof bytes);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// --- The registry source -------------------------------------------------------------------------

TEST_F(ProxyTest, ProxyServerEntriesAndPorts) {
    const struct {
        const char* server;
        const char* scheme;
        const char* host;
        int port;
    } cases[] = {
        // one proxy for every scheme, with its port
        {"proxy1:8080", "http", "proxy1", 8080},
        {"proxy1:8080", "https", "proxy1", 8080},
        {"proxy1:8080", "ftp", "proxy1", 8080},
        {"proxy1:8080", "news", "proxy1", 8080},
        // a list without an entry for the scheme gives none
        {"ftp=f1:21;https=s1:443", "http", "", 0},
        {"ftp=f1:21;https=s1:443", "https", "s1", 443},
        {"ftp=f1:21;https=s1:443", "ftp", "f1", 21},
        // "https=" does not contain "http="; the entry ends at the next ";"
        {"https=s1;http=h1:81;ftp=f1", "http", "h1", 81},
        // scheme names are case-sensitive
        {"HTTP=p1:81", "http", "", 0},
        // a missing port is the scheme's default
        {"http=p1", "http", "p1", 80},
        {"p1", "https", "p1", 443},
        {"p1", "ftp", "p1", 21},
        {"p1", "gopher", "p1", 70},
        {"p1", "socks", "p1", 1080},
        {"p1", "news", "p1", 0},
        // a port outside 1 to 65535, or no number, gives 0
        {"http=p1:0", "http", "p1", 0},
        {"http=p1:70000", "http", "p1", 0},
        {"http=p1:65535", "http", "p1", 65535},
        {"http=p1:-1", "http", "p1", 0},
        {"http=p1:abc", "http", "p1", 0},
        // only the first ":" separates the port
        {"http=p1:81:82", "http", "p1", 81},
        // an empty text is one empty entry
        {"", "http", "", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " / " + c.scheme);
        WriteSettings(1, c.server);
        int port = 1234;
        EXPECT_EQ(GetProxyServer(c.scheme, port), c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST_F(ProxyTest, MissingServerValueOrKeyGivesNoProxy) {
    int port = 1234;
    EXPECT_EQ(GetProxyServer("http", port), ""); // no key at all
    EXPECT_EQ(port, 0);
    WriteSettings(1, std::nullopt);
    port = 1234;
    EXPECT_EQ(GetProxyServer("http", port), ""); // key without the value
    EXPECT_EQ(port, 0);
}

TEST_F(ProxyTest, EnabledNeedsTheSwitchAndAHost) {
    const struct {
        std::optional<int> enable;
        std::optional<std::string> server;
        const char* scheme;
        bool expected;
    } cases[] = {
        {1, "proxy1:8080", "http", true},
        {1, "proxy1:8080", "ftp", true},
        // switched off
        {0, "proxy1:8080", "http", false},
        // no switch value
        {std::nullopt, "proxy1:8080", "http", false},
        // no host for the scheme
        {1, "ftp=f1:21;https=s1:443", "http", false},
        {1, "ftp=f1:21;https=s1:443", "https", true},
        {1, std::nullopt, "http", false},
        // any value other than 0 switches on
        {7, "proxy1", "http", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.value_or("(none)") + " / " + c.scheme);
        RemoveSettings();
        WriteSettings(c.enable, c.server);
        EXPECT_EQ(IsProxyEnabled(c.scheme), c.expected);
    }
}

TEST_F(ProxyTest, NoKeyMeansNoProxy) {
    EXPECT_FALSE(IsProxyEnabled("http"));
    EXPECT_FALSE(IsProxyBypassed("fileserver"));
}

TEST_F(ProxyTest, BypassListEntriesAndLocal) {
    const struct {
        const char* overrides;
        const char* host;
        bool expected;
    } cases[] = {
        // an entry names the hosts below it, not itself
        {"intranet;<local>", "x.intranet", true},
        {"intranet", "intranet", false},
        {"intranet", "x.intranet", true},
        {"intranet", "xintranet", false},
        // a host without a dot is bypassed through "<local>"
        {"intranet;<local>", "fileserver", true},
        {"intranet;<local>", "intranet", true},
        {"<local>", "localhost", true},
        // no wildcards: "*" is an ordinary character
        {"*.example.com", "a.example.com", false},
        {"*.example.com", "a.*.example.com", true},
        // later entries count too
        {"a.b;c.d;e.f", "x.e.f", true},
        // matching is case-sensitive
        {"Example.com", "www.example.com", false},
        // an empty list
        {"", "fileserver", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.overrides) + " / " + c.host);
        WriteSettings(1, "proxy1:8080", c.overrides);
        EXPECT_EQ(IsProxyBypassed(c.host), c.expected);
    }
}

// The registry source with a local domain of the test's choosing.
class FixedDomainSettings : public CSystemProxySettings {
public:
    explicit FixedDomainSettings(std::string domain) : m_domain(std::move(domain)) {}
    mutable int lookups = 0;

protected:
    std::string GetLocalDomain() const override {
        ++lookups;
        return m_domain;
    }

private:
    std::string m_domain;
};

TEST_F(ProxyTest, LocalStandsForTheMachinesDomain) {
    WriteSettings(1, "proxy1:8080", "<local>;other.example");
    const struct {
        const char* domain;
        const char* host;
        bool expected;
    } cases[] = {
        // hosts below the local domain
        {"corp.example", "a.corp.example", true},
        {"corp.example", "a.b.corp.example", true},
        // the domain itself is not below itself
        {"corp.example", "corp.example", false},
        {"corp.example", "www.example.com", false},
        // no domain: "<local>" is skipped and the next entry decides
        {"", "x.other.example", true},
        {"", "x.corp.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " / " + c.host);
        FixedDomainSettings settings(c.domain);
        EXPECT_EQ(settings.IsProxyBypassed(c.host), c.expected);
        EXPECT_EQ(settings.lookups, 1);
    }
    // A host without a dot needs no lookup, nor does one that an earlier entry matches.
    FixedDomainSettings settings("corp.example");
    EXPECT_TRUE(settings.IsProxyBypassed("fileserver"));
    WriteSettings(1, "proxy1:8080", "other.example;<local>");
    EXPECT_TRUE(settings.IsProxyBypassed("x.other.example"));
    EXPECT_EQ(settings.lookups, 0);
}

#ifndef _WIN32 // the hosts file and its lookup are the Linux resolver's
// The real lookup, when this machine's name resolves from /etc/hosts (no query leaves the machine):
// the official name after its first dot.
TEST_F(ProxyTest, LocalDomainFromTheHostsFile) {
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::ifstream hosts("/etc/hosts");
    bool listed = false;
    for (std::string line; !listed && std::getline(hosts, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word; // the address
        while (words >> word)
            listed = listed || word == name;
    }
    if (!listed)
        GTEST_SKIP() << name << " is not in /etc/hosts";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    ASSERT_EQ(::getaddrinfo(name, nullptr, &hints, &found), 0);
    std::string official = found->ai_canonname != nullptr ? found->ai_canonname : name;
    ::freeaddrinfo(found);
    size_t dot = official.find('.');
    std::string domain = dot == std::string::npos ? "" : official.substr(dot + 1);

    WriteSettings(1, "proxy1:8080", "<local>");
    if (domain.empty()) {
        EXPECT_FALSE(IsProxyBypassed("www.example.com"));
    } else {
        EXPECT_TRUE(IsProxyBypassed("x." + domain));
        EXPECT_FALSE(IsProxyBypassed(domain));
    }
}
#endif

// On Windows the settings are the system's own key; the environment is Linux's source.
#ifndef _WIN32
// --- The environment, presented by the store when it has no Internet settings key -----------------

TEST_F(ProxyTest, EnvironmentGivesTheSystemSettings) {
    testsupport::PutEnv("http_proxy", "http://user:secret@127.0.0.2:3128/");
    testsupport::PutEnv("HTTPS_PROXY", "127.0.0.3:8443");
    testsupport::PutEnv("no_proxy", "localhost, intranet,corp.example");
    int port = 0;
    EXPECT_TRUE(IsProxyEnabled("http"));
    EXPECT_EQ(GetProxyServer("http", port), "127.0.0.2");
    EXPECT_EQ(port, 3128);
    EXPECT_TRUE(IsProxyEnabled("https"));
    EXPECT_EQ(GetProxyServer("https", port), "127.0.0.3");
    EXPECT_EQ(port, 8443);
    EXPECT_FALSE(IsProxyEnabled("ftp")); // the list has no ftp entry
    EXPECT_TRUE(IsProxyBypassed("x.intranet"));
    EXPECT_TRUE(IsProxyBypassed("www.corp.example"));
    EXPECT_FALSE(IsProxyBypassed("intranet.example"));

    // A proxy without a port takes the scheme's default.
    testsupport::PutEnv("http_proxy", "127.0.0.2");
    EXPECT_EQ(GetProxyServer("http", port), "127.0.0.2");
    EXPECT_EQ(port, 80);
}

TEST_F(ProxyTest, EnvironmentWithoutProxyMeansNone) {
    testsupport::PutEnv("no_proxy", "intranet");
    EXPECT_FALSE(IsProxyEnabled("http"));
    EXPECT_TRUE(IsProxyBypassed("x.intranet"));
}

TEST_F(ProxyTest, StoredKeyHidesTheEnvironment) {
    testsupport::PutEnv("http_proxy", "127.0.0.2:3128");
    WriteSettings(0, "proxy1:8080");
    EXPECT_FALSE(IsProxyEnabled("http"));
    int port = 0;
    EXPECT_EQ(GetProxyServer("http", port), "proxy1");
}
#endif

// --- The override --------------------------------------------------------------------------------

TEST_F(ProxyTest, NoneOverrideHidesTheSystemSettings) {
    WriteSettings(1, "proxy1:8080", "<local>");
    SetProxySettings(std::make_unique<CNoProxySettings>());
    int port = 1234;
    EXPECT_FALSE(IsProxyEnabled("http"));
    EXPECT_FALSE(IsProxyBypassed("fileserver"));
    EXPECT_EQ(GetProxyServer("http", port), "");
    EXPECT_EQ(GetProxyFor("http", "www.example.com", port), "www.example.com");
    EXPECT_EQ(port, 1234);
}

TEST_F(ProxyTest, ManualOverrideServesHttpOnly) {
    WriteSettings(1, "proxy1:8080", "<local>");
    InstallManual("p", 3128);
    EXPECT_TRUE(IsProxyEnabled("http"));
    EXPECT_FALSE(IsProxyEnabled("ftp"));
    EXPECT_FALSE(IsProxyEnabled("https"));
    EXPECT_FALSE(IsProxyEnabled("HTTP")); // exact
    EXPECT_FALSE(IsProxyBypassed("fileserver"));
    int port = 1234;
    EXPECT_EQ(GetProxyServer("ftp", port), "");
    EXPECT_EQ(port, 1234);
    EXPECT_EQ(GetProxyFor("http", "www.example.com", port), "p");
    EXPECT_EQ(port, 3128);
    EXPECT_EQ(GetProxyFor("ftp", "www.example.com", port), "www.example.com");
}

TEST_F(ProxyTest, GetProxyForFollowsTheSystemSettings) {
    WriteSettings(1, "http=proxy1:8080", "intranet");
    int port = 80;
    EXPECT_EQ(GetProxyFor("http", "www.example.com", port), "proxy1");
    EXPECT_EQ(port, 8080);
    port = 80;
    EXPECT_EQ(GetProxyFor("http", "x.intranet", port), "x.intranet"); // bypassed
    EXPECT_EQ(port, 80);
    EXPECT_EQ(GetProxyFor("https", "www.example.com", port), "www.example.com"); // not enabled
    EXPECT_EQ(port, 80);
}

// Counts the live objects of its kind, to see when the override is deleted.
class TrackedSettings : public CNoProxySettings {
public:
    explicit TrackedSettings(std::atomic<int>& live) : m_live(live) { ++m_live; }
    ~TrackedSettings() override { --m_live; }

private:
    std::atomic<int>& m_live;
};

TEST_F(ProxyTest, ReplacedOverrideLivesWhileAReaderHoldsIt) {
    std::atomic<int> live = 0;
    SetProxySettings(std::make_unique<TrackedSettings>(live));
    std::shared_ptr<const CProxySettings> held = GetProxySettings();
    SetProxySettings(std::make_unique<CNoProxySettings>());
    EXPECT_EQ(live, 1);
    held.reset();
    EXPECT_EQ(live, 0);
    SetProxySettings(std::make_unique<TrackedSettings>(live));
    SetProxySettings(nullptr);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(GetProxySettings(), nullptr);
}

TEST_F(ProxyTest, ReadersSeeWholeOverridesWhileTheyAreReplaced) {
    constexpr int kReplacements = 2000;
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    SetProxySettings(std::make_unique<CNoProxySettings>()); // the system's settings would give port 0
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                int port = -1;
                std::string host = GetProxyServer("http", port);
                // Either the manual proxy with its port, or the "none" settings.
                if (!((host == "p" && port == 3128) || (host.empty() && port == -1)))
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < kReplacements; ++i) {
        if (i % 2 == 0)
            InstallManual("p", 3128);
        else
            SetProxySettings(std::make_unique<CNoProxySettings>());
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// --- Installation from the preferences -----------------------------------------------------------

TEST_F(ProxyTest, PreferencesInstallTheirKind) {
    enum class Kind { System, None, Manual };
    const struct {
        const char* state; // null: no value
        const char* address;
        const char* port;
        Kind kind;
        int expectedPort;
    } cases[] = {
        {nullptr, "p", "3128", Kind::System, 0},
        {"", "p", "3128", Kind::System, 0},
        {"system", "p", "3128", Kind::System, 0},
        {"manual", "p", "3128", Kind::Manual, 3128},
        // an empty or unusable port is 0, which the connection makes 80
        {"manual", "p", "", Kind::Manual, 0},
        {"manual", "p", "abc", Kind::Manual, 0},
        {"manual", "p", "70000", Kind::Manual, 0},
        {"manual", "p", "-5", Kind::Manual, 0},
        {"none", "p", "3128", Kind::None, 0},
        // any other state, even in another case, means none
        {"Manual", "p", "3128", Kind::None, 0},
        {"bogus", "p", "3128", Kind::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state ? c.state : "(absent)");
        CNameValueDocument preferences;
        if (c.state)
            preferences.SetValue("proxyState", c.state);
        preferences.SetValue("proxyAddress", c.address);
        preferences.SetValue("proxyPort", c.port);
        InstallManual("previous", 1); // replaced in every case
        ApplyProxyPreferences(preferences);

        std::shared_ptr<const CProxySettings> installed = GetProxySettings();
        int port = -1;
        switch (c.kind) {
        case Kind::System:
            EXPECT_EQ(installed, nullptr);
            break;
        case Kind::None:
            ASSERT_NE(installed, nullptr);
            EXPECT_FALSE(installed->IsProxyEnabled("http"));
            EXPECT_EQ(installed->GetProxyServer("http", port), "");
            break;
        case Kind::Manual:
            ASSERT_NE(installed, nullptr);
            EXPECT_TRUE(installed->IsProxyEnabled("http"));
            EXPECT_EQ(installed->GetProxyServer("http", port), c.address);
            EXPECT_EQ(port, c.expectedPort);
            break;
        }
    }
}

TEST_F(ProxyTest, PreferencesHandOverTheCredentials) {
    std::vector<std::pair<std::string, std::string>> received;
    SetProxyCredentialsHook(
        [&](const std::string& user, const std::string& password) { received.emplace_back(user, password); });
    CNameValueDocument preferences;
    preferences.SetValue("proxyState", "manual");
    preferences.SetValue("proxyAddress", "p");
    preferences.SetValue("proxyUsername", "alice");
    preferences.SetValue("proxyPassword", "s3cret");
    ApplyProxyPreferences(preferences);
    preferences.SetValue("proxyState", "system");
    preferences.RemoveValue("proxyUsername");
    preferences.RemoveValue("proxyPassword");
    ApplyProxyPreferences(preferences);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_pair(std::string("alice"), std::string("s3cret")));
    EXPECT_EQ(received[1], std::make_pair(std::string(), std::string()));
}

// --- The connection target -----------------------------------------------------------------------

TEST_F(ProxyTest, ConnectTargetDirectAndThroughProxies) {
    enum class Source { None, Manual, Registry };
    const struct {
        Source source;
        const char* uri;
        bool useProxy;
        const char* address;
        int port;
        bool usedProxy;
    } cases[] = {
        // direct, the port from the URI
        {Source::None, "http://localhost:8080/x", true, "127.0.0.1", 8080, false},
        // no port, or an empty one, is 80
        {Source::None, "http://localhost/x", true, "127.0.0.1", 80, false},
        {Source::None, "http://localhost:/x", false, "127.0.0.1", 80, false},
        // user information is not part of the host
        {Source::None, "http://u:p@127.0.0.1:81", true, "127.0.0.1", 81, false},
        // through a manual proxy: its address and port, and the flag stays set
        {Source::Manual, "http://localhost:8080/x", true, "127.0.0.2", 3128, true},
        // no scheme means http
        {Source::Manual, "//localhost:8080/x", true, "127.0.0.2", 3128, true},
        // a manual proxy serves http only
        {Source::Manual, "ftp://localhost:21/x", true, "127.0.0.1", 21, false},
        // a caller that does not want a proxy gets none
        {Source::Manual, "http://localhost:8080/x", false, "127.0.0.1", 8080, false},
        // the system's proxy, with a port of 0 left for the connection
        {Source::Registry, "http://127.0.0.5:8080/", true, "127.0.0.4", 0, true},
        // ... bypassed for a host below an entry
        {Source::Registry, "http://127.0.0.1:8080/", true, "127.0.0.1", 8080, false},
        // ... and not enabled for a scheme without an entry
        {Source::Registry, "https://localhost:8443/", true, "127.0.0.1", 8443, false},
    };
    // "0.0.1" bypasses 127.0.0.1 (it ends with ".0.0.1") but not 127.0.0.5.
    WriteSettings(1, "http=127.0.0.4:0", "0.0.1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        if (c.source == Source::None)
            SetProxySettings(std::make_unique<CNoProxySettings>());
        else if (c.source == Source::Manual)
            InstallManual("127.0.0.2", 3128);
        else
            SetProxySettings(nullptr);
        bool useProxy = c.useProxy;
        platform::WinSockAddrIn address = ResolveConnectTarget(c.uri, useProxy);
        EXPECT_EQ(address.sin_family, platform::kAddressFamilyInet);
        EXPECT_EQ(address.sin_addr, AddressOf(c.address));
        EXPECT_EQ(HostPort(address.sin_port), c.port);
        EXPECT_EQ(useProxy, c.usedProxy);
    }
}

// A name without a dot goes directly through "<local>" (without the domain lookup).
TEST_F(ProxyTest, ConnectTargetBypassesLocalNames) {
    WriteSettings(1, "127.0.0.4:3128", "<local>");
    bool useProxy = true;
    platform::WinSockAddrIn address = ResolveConnectTarget("http://localhost:8080/", useProxy);
    EXPECT_EQ(address.sin_addr, AddressOf("127.0.0.1"));
    EXPECT_EQ(HostPort(address.sin_port), 8080);
    EXPECT_FALSE(useProxy);
}

TEST_F(ProxyTest, ConnectTargetResolvesTheProxyName) {
    InstallManual("localhost", 3128);
    bool useProxy = true;
    platform::WinSockAddrIn address = ResolveConnectTarget("http://127.0.0.9/", useProxy);
    EXPECT_EQ(address.sin_addr, AddressOf("127.0.0.1"));
    EXPECT_EQ(HostPort(address.sin_port), 3128);
    EXPECT_TRUE(useProxy);
}

TEST_F(ProxyTest, ConnectTargetRejectsURIsWithoutAValidHostOrPort) {
    const char* uris[] = {
        "http:///path",                  // empty authority
        "/path/only",                    // no authority at all
        "http://-bad.example/",          // a host cannot begin with a hyphen
        "http://[::1]:80/",              // no bracketed addresses
        "http://localhost:65536/",       // a port that does not fit
        "http://localhost:99999999999/", // ... however many digits
    };
    InstallManual("127.0.0.2", 3128);
    for (const char* uri : uris) {
        SCOPED_TRACE(uri);
        bool useProxy = true;
        try {
            ResolveConnectTarget(uri, useProxy);
            ADD_FAILURE() << "accepted";
        } catch (const CHTTPInvalidURIException& e) {
            EXPECT_EQ(e.GetURI(), uri);
            EXPECT_EQ(e.GetText(), std::string("Invalid HTTP URI: ") + uri);
        }
    }
}

} // namespace
