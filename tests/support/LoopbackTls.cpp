#include "tests/support/LoopbackTls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace murmelo::test {
namespace {

EVP_PKEY* newKey() {
    // A P-256 elliptic-curve key; failure throws instead of returning null.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw std::runtime_error("loopback tls: no key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Giving both issuer and subject lets the "hash" subject key identifier be computed from the
    // certificate's own key.
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("loopback tls: bad extension");
    // X509_add_ext stores its own copy, so the local extension is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago, so small clock differences do not reject it, until seven days on.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (!issuer) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    if (X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) throw std::runtime_error("loopback tls: cannot sign");
    return cert;
}

}  // namespace

LoopbackTls::LoopbackTls(int plainPort) : plainPort_(plainPort) {
    // A client that hangs up mid-answer must not end the test process: TLS writes go through a
    // plain write(), which would raise SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* caKey = newKey();
    X509* ca = newCert(caKey, "Murmelo Test CA", nullptr, nullptr, 1);
    EVP_PKEY* leafKey = newKey();
    X509* leaf = newCert(leafKey, "127.0.0.1", ca, caKey, 2);

    char path[] = "/tmp/murmelo-test-ca-XXXXXX";
    // mkstemp creates the file under a unique name, rewriting the XXXXXX in `path`, which then
    // holds the real name.
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("loopback tls: no CA file");
    FILE* f = ::fdopen(fd, "w");
    PEM_write_X509(f, ca);
    std::fclose(f);
    caFile_ = path;

    ctx_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and key, so the local ones are freed
    // below; the CA is not needed once it is written.
    SSL_CTX_use_certificate(ctx_, leaf);
    SSL_CTX_use_PrivateKey(ctx_, leafKey);
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leafKey);
    EVP_PKEY_free(caKey);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("loopback tls: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("loopback tls: no pipe");
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackTls::~LoopbackTls() {
    // Set before the pipe byte so the accept thread returns on wake-up and relays leave within one
    // 200 ms poll.
    stopping_ = true;
    (void)!::write(wakePipe_[1], "x", 1);
    acceptThread_.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> held(mutex_);
        // Shutdown breaks relays out of a blocking handshake, connect or read; descriptors are
        // closed only after every relay has been joined.
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        relays.swap(relays_);
    }
    for (auto& t : relays) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    SSL_CTX_free(ctx_);
    ::unlink(caFile_.c_str());
}

std::string LoopbackTls::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackTls::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // stopping_ is checked after every wake-up, not only on the pipe event.
        if (stopping_ || (fds[1].revents & POLLIN)) return;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> held(mutex_);
        fds_.push_back(client);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

void LoopbackTls::relay(int client) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, client);
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(plainPort_));
    {
        std::lock_guard<std::mutex> held(mutex_);
        // The plain socket is listed before the handshake blocks, so the destructor shuts it down
        // too.
        fds_.push_back(plain);
    }
    // If the handshake or the connect fails, nothing is relayed and both sockets are just shut
    // down.
    if (SSL_accept(ssl) == 1 && ::connect(plain, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        char buf[16384];
        bool open = true;
        while (open && !stopping_) {
            // Bytes already decrypted wait in the TLS buffer, not on the socket.
            if (SSL_pending(ssl) == 0) {
                pollfd fds[2] = {{client, POLLIN, 0}, {plain, POLLIN, 0}};
                // The 200 ms timeout lets the loop recheck stopping_ on idle connections.
                if (::poll(fds, 2, 200) <= 0) continue;
                // Answer bytes from the plain server are encrypted back to the client; end of
                // stream from it ends the relay.
                if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(plain, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    if (SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
                }
                if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            }
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                // A partial TLS record, or one that needs a write, is not an end; the loop polls
                // again.
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
                open = false;
                break;
            }
            // send may take fewer bytes than given, so this loops until the whole decrypted block
            // is forwarded.
            for (int sent = 0; sent < n;) {
                const ssize_t w = ::send(plain, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    open = false;
                    break;
                }
                sent += static_cast<int>(w);
            }
        }
        // close_notify goes out only after a successful handshake.
        SSL_shutdown(ssl);
    }
    // Sockets are shut down here but stay in fds_; the destructor closes them.
    SSL_free(ssl);
    ::shutdown(plain, SHUT_RDWR);
    ::shutdown(client, SHUT_RDWR);
}

}  // namespace murmelo::test
