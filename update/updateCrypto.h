#pragma once
// SHA-256 and Ed25519 for the update, over OpenSSL's libcrypto (EVP). The program only ever
// verifies; signing and key generation serve the publisher (velmora-cli publish).
//
// Keys: a public key is its 32 raw bytes, written as 64 hexadecimal digits (the form of the
// [update] "PublicKey" setting and of the file `publish keygen` writes). A private key lives in
// a PEM file (PKCS #8) that only its owner can read; it never enters the program's folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;
using PublicKey = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The digest; the object then starts over.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
Sha256Digest sha256Of(const void* data, std::size_t size);
// The digest and size of a whole file; false when it cannot be read.
bool sha256OfFile(const std::string& path, Sha256Digest& digest, std::uint64_t& size);

// Lower-case hexadecimal of any bytes, and the reverse (either case; nothing when the text is
// not exactly 2 * N hexadecimal digits).
std::string hexText(const std::uint8_t* data, std::size_t size);
template <std::size_t N>
std::string hexText(const std::array<std::uint8_t, N>& bytes) {
    return hexText(bytes.data(), N);
}
std::optional<PublicKey> parsePublicKey(std::string_view hex);

// True only when `signature` is a valid Ed25519 signature of `message` by `key`.
bool verifyEd25519(const PublicKey& key, std::string_view message, const Ed25519Signature& signature);

// A private key, loaded for signing.
class SigningKey {
public:
    // The key of a PEM file; `why` says what failed.
    static std::optional<SigningKey> load(const std::string& pemPath, std::string* why = nullptr);
    // A fresh key pair (for tests and for keygen).
    static std::optional<SigningKey> generate();

    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;
    ~SigningKey();

    PublicKey publicKey() const;
    bool sign(std::string_view message, Ed25519Signature& out) const;
    // Writes the private key as PEM, readable by its owner only (created anew, never over an
    // existing file).
    bool savePrivate(const std::string& pemPath, std::string* why = nullptr) const;

private:
    struct Key;
    explicit SigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> key_;
};

}  // namespace velmora
