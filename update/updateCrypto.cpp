#include "update/updateCrypto.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx) EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (state_->ctx && size) EVP_DigestUpdate(state_->ctx, data, size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned length = 0;
    // A context that could not be made gives an all-zero digest, which no published file has.
    if (state_->ctx && EVP_DigestFinal_ex(state_->ctx, out.data(), &length) == 1 && length == out.size())
        EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    else
        out.fill(0);
    return out;
}

Sha256Digest sha256Of(const void* data, std::size_t size) {
    Sha256 h;
    h.update(data, size);
    return h.finish();
}

bool sha256OfFile(const std::string& path, Sha256Digest& digest, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Sha256 h;
    std::vector<std::uint8_t> buffer(64 * 1024);
    size = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        h.update(buffer.data(), static_cast<std::size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    digest = h.finish();
    return ok;
}

std::string hexText(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view hex) {
    PublicKey key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

bool verifyEd25519(const PublicKey& key, std::string_view message, const Ed25519Signature& signature) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                    EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

struct SigningKey::Key {
    Pkey pkey;
};

SigningKey::SigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;
SigningKey::~SigningKey() = default;

std::optional<SigningKey> SigningKey::generate() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx) return std::nullopt;
    EVP_PKEY* raw = nullptr;
    const bool ok = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &raw) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok || !raw) return std::nullopt;
    auto key = std::make_unique<Key>();
    key->pkey.reset(raw);
    return SigningKey(std::move(key));
}

std::optional<SigningKey> SigningKey::load(const std::string& pemPath, std::string* why) {
    FILE* f = std::fopen(pemPath.c_str(), "rb");
    if (!f) {
        if (why) *why = "cannot open the private key \"" + pemPath + "\": " + std::strerror(errno);
        return std::nullopt;
    }
    EVP_PKEY* raw = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!raw || EVP_PKEY_get_id(raw) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(raw);
        if (why) *why = "\"" + pemPath + "\" holds no Ed25519 private key";
        return std::nullopt;
    }
    auto key = std::make_unique<Key>();
    key->pkey.reset(raw);
    return SigningKey(std::move(key));
}

PublicKey SigningKey::publicKey() const {
    PublicKey out{};
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey.get(), out.data(), &length) != 1 || length != out.size()) out.fill(0);
    return out;
}

bool SigningKey::sign(std::string_view message, Ed25519Signature& out) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    std::size_t length = out.size();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey.get()) == 1 &&
                    EVP_DigestSign(ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1 &&
                    length == out.size();
    EVP_MD_CTX_free(ctx);
    return ok;
}

bool SigningKey::savePrivate(const std::string& pemPath, std::string* why) const {
    const int fd = ::open(pemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why) *why = "cannot create \"" + pemPath + "\": " + std::strerror(errno);
        return false;
    }
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(pemPath.c_str());
        if (why) *why = "cannot write \"" + pemPath + "\"";
        return false;
    }
    bool ok = PEM_write_PrivateKey(f, key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fflush(f) == 0 && ::fsync(fd) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        ::unlink(pemPath.c_str());
        if (why) *why = "cannot write \"" + pemPath + "\"";
    }
    return ok;
}

}  // namespace velmora
