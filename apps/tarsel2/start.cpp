#include "apps/tarsel2/start.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <QByteArray>
#include <QtGlobal>

#include "feed/bridge_feed.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace tarsel2 {

namespace {

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::optional<long long> whole_number(const std::string& raw) {
    std::size_t a = 0, b = raw.size();
    while (a < b && blank(raw[a])) ++a;
    while (b > a && blank(raw[b - 1])) --b;
    std::size_t i = a;
    if (i < b && (raw[i] == '+' || raw[i] == '-')) ++i;
    if (i == b) return std::nullopt;
    for (std::size_t k = i; k < b; ++k)
        if (!std::isdigit(static_cast<unsigned char>(raw[k]))) return std::nullopt;
    // More digits than any int holds reads as too large.
    if (b - i > 12) return LLONG_MAX;
    return std::strtoll(raw.substr(a, b - a).c_str(), nullptr, 10);
}

}  // namespace

std::optional<int> smoke_seconds(const std::vector<std::string>& args) {
    const auto it = std::find(args.begin(), args.end(), "--smoke");
    if (it == args.end()) return std::nullopt;
    if (it + 1 == args.end()) return 8;
    const std::optional<long long> n = whole_number(*(it + 1));
    if (!n || *n < INT_MIN || *n > INT_MAX) return 8;
    return static_cast<int>(*n);
}

void smoke_env_defaults() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QW_MOCK")) qputenv("QW_MOCK", "1");
}

Settings start_settings(const std::vector<std::string>& args, const common::Env& env,
                        const tarsel_instruments::Registry& registry) {
    const std::optional<int> smoke = smoke_seconds(args);
    Settings s = settings_from(env, registry, smoke.has_value());
    s.SMOKE_S = smoke;
    // The worker would meet a bad port list only at its feed's first start, with the desk up.
    (void)bridge_feed::start_ports2(bridge_feed::settings_from(env, registry.PORT, registry.I.chain2), env);
    return s;
}

std::string instance_name(const tarsel_instruments::Registry& registry) {
    std::string name = "Local\\TARSEL2_FLOWDESK";
    if (!registry.IS_NQ) name += "_" + registry.CODE;
    return name;
}

bool _single_instance(const named_mutex::Acquirer& acquire, const tarsel_instruments::Registry& registry,
                      std::ostream& out) {
    try {
        if (acquire(instance_name(registry)) == named_mutex::Acquire::AlreadyExists) {
            out << ALREADY_RUNNING << std::endl;
            return false;
        }
    } catch (...) {
        // The guard never stops a start it cannot judge.
    }
    return true;
}

std::string ledger_refusal(const std::filesystem::path& path) {
    // A short wait: a held file is the writer's to wait for, not the start's.
    constexpr int PROBE_BUSY_MS = 200;
    // A missing file is the writer's to create, on its own thread.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return {};
    try {
        // The schema step alone, undone: a file whose every page is to be read (the quick check)
        // is the writer's to check, so a year's ledger never holds back the window.
        tarsel2_db::rehearse_open(path, PROBE_BUSY_MS);
        return {};
    } catch (const std::exception& e) {
        if (tarsel_sqlite::held_elsewhere(e)) return {};
        std::string why = e.what();
        const std::string prefix = path.string() + ": ";
        if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
        return path.string() + " is not a usable ledger (" + why + ")";
    }
}

}  // namespace tarsel2
