#pragma once
// An error that carries a domain and a code, as the Mac's framework errors do ("NSOSStatusErrorDomain"
// with an OSStatus, "com.apple.coreaudio.avfaudio" with an audio status). Callers classify failures by
// domain, so the stand-ins raise these with the Mac's domain texts.
#include <stdexcept>
#include <string>

namespace platform {

inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, long code, const std::string& what = {})
        : std::runtime_error(what.empty() ? domain + " error " + std::to_string(code) : what),
          domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const { return domain_; }
    long code() const { return code_; }

private:
    std::string domain_;
    long code_;
};

}  // namespace platform
