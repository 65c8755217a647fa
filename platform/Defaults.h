#pragma once
// User defaults: typed values per domain, kept as one JSON file per domain under
// ~/Library/Preferences/. Nothing is cached: every read goes to the file, so a value another process
// wrote is seen by the next read. Writes replace the file atomically under a lock shared with other
// processes. Kinds are kept apart exactly (an integer is never read as a bool here; any bridging is
// the settings store's own rule).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class DefaultsValue {
public:
    enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

    static DefaultsValue boolean(bool v);
    static DefaultsValue integer(int64_t v);
    static DefaultsValue real(double v);
    static DefaultsValue string(std::string v);
    static DefaultsValue data(std::vector<uint8_t> bytes);
    static DefaultsValue date(double secondsSince1970);
    // Arrays and dictionaries hold plain JSON (booleans, numbers, text, nested arrays and objects).
    static DefaultsValue array(nlohmann::json items);
    static DefaultsValue dictionary(nlohmann::json object);

    Kind kind() const { return kind_; }
    std::optional<bool> asBool() const;
    std::optional<int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<std::string> asString() const;
    std::optional<std::vector<uint8_t>> asData() const;
    std::optional<double> asDate() const;
    std::optional<nlohmann::json> asArray() const;
    std::optional<nlohmann::json> asDictionary() const;

    nlohmann::json toStored() const;  // {"type": ..., "value": ...}
    static std::optional<DefaultsValue> fromStored(const nlohmann::json& j);
    bool operator==(const DefaultsValue& o) const { return kind_ == o.kind_ && value_ == o.value_; }

private:
    DefaultsValue(Kind k, nlohmann::json v) : kind_(k), value_(std::move(v)) {}
    Kind kind_;
    nlohmann::json value_;
};

class Defaults {
public:
    static constexpr const char* standardDomain = "com.norvane.murmelo";

    // The app's own domain.
    static Defaults& standard();
    // A named suite; nullptr when the name cannot be a domain (empty, a path, or the global domain).
    static std::unique_ptr<Defaults> suite(const std::string& name);

    explicit Defaults(std::string domain);
    const std::string& domain() const { return domain_; }

    std::optional<DefaultsValue> object(const std::string& key) const;
    // Typed reads: the value only when it is of that exact kind.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<uint8_t>> data(const std::string& key) const;
    std::optional<double> date(const std::string& key) const;
    std::optional<nlohmann::json> array(const std::string& key) const;
    std::optional<nlohmann::json> dictionary(const std::string& key) const;

    bool set(const std::string& key, const DefaultsValue& value);
    bool setBool(const std::string& key, bool v) { return set(key, DefaultsValue::boolean(v)); }
    bool setInteger(const std::string& key, int64_t v) { return set(key, DefaultsValue::integer(v)); }
    bool setReal(const std::string& key, double v) { return set(key, DefaultsValue::real(v)); }
    bool setString(const std::string& key, const std::string& v) { return set(key, DefaultsValue::string(v)); }
    bool remove(const std::string& key);
    std::map<std::string, DefaultsValue> all() const;

    // ---- whole domains (other apps' domains, scratch suites) ----
    static std::optional<std::map<std::string, DefaultsValue>> persistentDomain(const std::string& name);
    static bool setPersistentDomain(const std::string& name, const std::map<std::string, DefaultsValue>& values);
    static void removePersistentDomain(const std::string& name);
    static std::string filePath(const std::string& name);
    struct DomainFile {
        std::string name;
        std::string path;
        std::optional<double> modified;  // seconds since 1970; nullopt when unreadable
    };
    // Every domain kept on disk, by name order.
    static std::vector<DomainFile> listDomains();

    // Posted after every change through this class: object = domain name, userInfo {"key": key}
    // (key null when a whole domain changed).
    static constexpr const char* changedNotification = "platform.defaults.changed";

private:
    std::string domain_;
};

}  // namespace platform
