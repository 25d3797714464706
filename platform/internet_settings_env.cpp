// The current user's Internet Settings key presented from the environment: "http_proxy"/"HTTP_PROXY"
// and "https_proxy"/"HTTPS_PROXY" give "ProxyEnable" 1 and "ProxyServer" ("http=host:port;https=..."),
// "no_proxy"/"NO_PROXY" gives "ProxyOverride" (entries joined by ";").

#include "platform/internet_settings_env.h"

#include <cstdlib>

namespace platform {
namespace {

std::string TextOf(const std::string& text) {
    std::string data = text;
    data.push_back('\0');
    return data;
}

RegistryValueData TextValue(const char* name, const std::string& text) {
    std::string data = TextOf(text);
    return {name, kRegSz, std::vector<uint8_t>(data.begin(), data.end())};
}

const char* FirstSetVariable(const char* name, const char* alternative) {
    for (const char* variable : {name, alternative}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "http://user:secret@host:3128/" gives "host:3128"; a bare "host:port" stays as it is.
std::string ProxyHostPort(std::string_view url) {
    url = Trim(url);
    if (size_t scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    if (size_t slash = url.find('/'); slash != std::string_view::npos)
        url = url.substr(0, slash);
    if (size_t at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return std::string(url);
}

} // namespace

std::vector<RegistryValueData> InternetSettingsFromEnvironment() {
    std::string server;
    const struct {
        const char* scheme;
        const char* variable;
        const char* alternative;
    } kProxies[] = {{"http", "http_proxy", "HTTP_PROXY"}, {"https", "https_proxy", "HTTPS_PROXY"}};
    for (const auto& proxy : kProxies) {
        const char* url = FirstSetVariable(proxy.variable, proxy.alternative);
        if (url == nullptr)
            continue;
        std::string hostPort = ProxyHostPort(url);
        if (hostPort.empty())
            continue;
        if (!server.empty())
            server += ';';
        server += std::string(proxy.scheme) + "=" + hostPort;
    }

    std::vector<RegistryValueData> values;
    uint32_t enable = server.empty() ? 0 : 1;
    values.push_back({"ProxyEnable", kRegDword, {static_cast<uint8_t>(enable), 0, 0, 0}});
    if (!server.empty())
        values.push_back(TextValue("ProxyServer", server));

    if (const char* noProxy = FirstSetVariable("no_proxy", "NO_PROXY")) {
        std::string overrides;
        std::string_view rest = noProxy;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view entry = Trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (entry.empty())
                continue;
            if (!overrides.empty())
                overrides += ';';
            overrides += entry;
        }
        if (!overrides.empty())
            values.push_back(TextValue("ProxyOverride", overrides));
    }
    return values;
}

bool IsInternetSettingsPrefix(RegistryHandle root, const std::vector<std::string>& foldedPath) {
    if (root != kHKeyCurrentUser || foldedPath.size() > kInternetSettingsDepth)
        return false;
    for (size_t i = 0; i < foldedPath.size(); ++i) {
        if (foldedPath[i] != FoldRegistryName(kInternetSettingsPath[i]))
            return false;
    }
    return true;
}

} // namespace platform
