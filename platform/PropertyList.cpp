/*
 * Turns property-list bytes into JSON values and JSON values back into property lists, both
 * through libplist. parse() refuses empty or oversized input, then reads lists that start with
 * "bplist" in a forked child through parseInChild() and all others in this process through
 * parseHere(). The child sends its JSON back as text over a pipe. parseHere() builds a libplist
 * tree and converts it recursively with toJson(); serialize() goes the other way with fromJson().
 */
#include "platform/PropertyList.h"

#include "platform/Crypto.h"

#include <plist/plist.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::PropertyList {
namespace {

constexpr double kReferenceDate = 978307200.0;  // 2001-01-01 in seconds since 1970
constexpr size_t kMaxBytes = 64u << 20;        // far beyond any real list
constexpr size_t kMaxJsonBytes = 512u << 20;   // what a child may hand back

// Converts one node and, recursively, its children. A null node or one nested deeper than 512
// levels becomes JSON null, so a deeply nested list cannot exhaust the stack; node types without a
// case here also become null.
nlohmann::json toJson(plist_t node, int depth) {
    if (!node || depth > 512) return nullptr;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return v != 0;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return static_cast<int64_t>(v);
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return v;
        }
        case PLIST_STRING: {
            uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            return p ? std::string(p, len) : std::string();
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            // A null data pointer is encoded as zero bytes.
            return nlohmann::json{{"$data", Crypto::base64(std::string_view(p ? p : "", p ? len : 0))}};
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Property-list dates count seconds from 2001, so adding kReferenceDate gives seconds
            // since 1970: sec 0 and usec 500000 give 978307200.5.
            return nlohmann::json{{"$date", kReferenceDate + sec + usec / 1e6}};
        }
        case PLIST_UID: {
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return nlohmann::json{{"CF$UID", v}};
        }
        case PLIST_ARRAY: {
            nlohmann::json arr = nlohmann::json::array();
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) arr.push_back(toJson(plist_array_get_item(node, i), depth + 1));
            return arr;
        }
        case PLIST_DICT: {
            nlohmann::json obj = nlohmann::json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                // libplist marks the end of the dictionary with a null value; the key of that
                // final call is still freed.
                plist_dict_next_item(node, it, &key, &val);
                if (!val) {
                    std::free(key);
                    break;
                }
                // A null key is stored under the empty string, and a repeated key overwrites the
                // earlier entry.
                obj[key ? key : ""] = toJson(val, depth + 1);
                std::free(key);
            }
            std::free(it);
            return obj;
        }
        default: return nullptr;
    }
}

// Builds a new libplist node that the caller must free. An object whose only key is "CF$UID"
// becomes a UID node, and any other object becomes a dictionary; null and any other type become an
// empty string node.
plist_t fromJson(const nlohmann::json& v) {
    if (v.is_boolean()) return plist_new_bool(v.get<bool>() ? 1 : 0);
    if (v.is_number_integer()) return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
    if (v.is_number()) return plist_new_real(v.get<double>());
    if (v.is_string()) return plist_new_string(v.get<std::string>().c_str());
    if (v.is_array()) {
        plist_t a = plist_new_array();
        for (const auto& item : v) plist_array_append_item(a, fromJson(item));
        return a;
    }
    if (v.is_object()) {
        if (v.size() == 1 && v.contains("CF$UID")) return plist_new_uid(v["CF$UID"].get<uint64_t>());
        plist_t d = plist_new_dict();
        for (auto it = v.begin(); it != v.end(); ++it) plist_dict_set_item(d, it.key().c_str(), fromJson(it.value()));
        return d;
    }
    return plist_new_string("");
}

// Both callers cap bytes at kMaxBytes, so the size fits libplist's 32-bit length. A null root
// means no format libplist knows matched.
std::optional<nlohmann::json> parseHere(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    nlohmann::json j = toJson(root, 0);
    plist_free(root);
    return j;
}

// Resumes after short writes and retries on EINTR; any other error, or a write of zero bytes,
// fails.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The binary reader of the property-list library stops the whole process on some malformed files
// (an assertion on a dictionary key with a NUL in it, among others), and binary lists come from
// other programs' databases. So a binary list is read in a child process that hands back JSON text:
// whatever the file does to the reader, this process only sees "unreadable".
std::optional<nlohmann::json> parseInChild(const std::string& bytes) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The child dies quietly on whatever the reader does: none of the parent's crash handlers run.
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, SIG_DFL);
        int status = 1;
        try {
            // Exit status 0 only when the list parsed and the whole dump reached the pipe. The
            // replace handler substitutes invalid UTF-8 in strings instead of throwing.
            if (auto j = parseHere(bytes)) status = writeAll(fds[1], j->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) ? 0 : 1;
        } catch (...) {
            status = 1;
        }
        ::close(fds[1]);
        ::_exit(status);  // no exit handlers or stream flushes of the parent's state
    }
    ::close(fds[1]);
    std::string text;
    char buf[65536];
    bool tooLarge = false;
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once the JSON would pass kMaxJsonBytes, reading stops and the child is killed, since it
        // may still be writing.
        if (text.size() + size_t(n) > kMaxJsonBytes) {
            tooLarge = true;
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (tooLarge) ::kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped on every path after a successful fork, retrying on EINTR, so no zombie
    // remains.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal from the reader's abort, a non-zero exit or an oversized answer all mean
    // unreadable.
    if (tooLarge || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // With exceptions off, bad text gives a discarded value instead of throwing.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

}  // namespace

std::optional<nlohmann::json> parse(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
    // On bytes shorter than six characters, compare() checks only what is there and finds no
    // match.
    if (bytes.compare(0, 6, "bplist") == 0) return parseInChild(bytes);
    return parseHere(bytes);
}

std::optional<nlohmann::json> parseInProcess(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
    return parseHere(bytes);
}

std::string serialize(const nlohmann::json& value, bool binary) {
    plist_t root = fromJson(value);
    char* out = nullptr;
    uint32_t len = 0;
    if (binary) {
        plist_to_bin(root, &out, &len);
    } else {
        plist_to_xml(root, &out, &len);
    }
    std::string s = out ? std::string(out, len) : std::string();
    // Each buffer is released with the free function of the writer that made it.
    if (binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    plist_free(root);
    return s;
}

}  // namespace platform::PropertyList
