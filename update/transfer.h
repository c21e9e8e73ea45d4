#pragma once
// Fetching the published record and files from the update server through libcurl.
//
// The server is the [update] "Server" setting, an https:// address by default; certificates
// are checked against the system's CA bundle (or the "CAFile" setting). A plain http:// server
// is accepted because nothing fetched is trusted before the signed record vouches for it. The
// system's proxy comes from the environment (http_proxy, https_proxy, no_proxy). Requests: GET
// with the agent "Velmora", no redirects, reads of at most 2048 bytes; a connect time-out and a
// stall time-out ("ConnectTimeout", "StallTimeout": seconds without a byte) end a hanging
// server's transfer, and no transfer runs beyond "TransferTimeout" seconds.
//
// A proxy answering 407 (for https:// on its CONNECT) brings up the credentials callback at
// every such answer: OK sends the request again with the credentials, Cancel skips the file.
// The credentials stay in the caller's memory for the run; they are never written or logged.
//
// Everything runs on the calling thread, callbacks included.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "update/versionRecord.h"

namespace velmora {

class SettingsFile;

// [update] section of the settings file.
inline constexpr std::string_view kSectionUpdate = "update";
inline constexpr std::string_view kKeyUpdateServer = "Server";
inline constexpr std::string_view kKeyUpdatePublicKey = "PublicKey";
inline constexpr std::string_view kKeyUpdateCaFile = "CAFile";
inline constexpr std::string_view kKeyUpdateConnectTimeout = "ConnectTimeout";
inline constexpr std::string_view kKeyUpdateStallTimeout = "StallTimeout";
inline constexpr std::string_view kKeyUpdateTransferTimeout = "TransferTimeout";

// The project's update server and the public key its records are signed with.
extern const std::string_view kDefaultUpdateServer;
extern const std::string_view kDefaultUpdatePublicKey;

struct UpdateSettings {
    std::string server;         // scheme, host, optional port, optional path before "/Velmora/"
    std::string publicKey;      // 64 hexadecimal digits
    std::string caFile;         // empty: the system's CA bundle
    int connectTimeout = 20;    // seconds
    int stallTimeout = 30;      // seconds without a received byte
    int transferTimeout = 900;  // seconds for one file at most
};
UpdateSettings readUpdateSettings(const SettingsFile& settings);

// Largest file the update accepts (the record's sizes are refused above it), and the largest
// drive list (it is held in memory).
inline constexpr std::uint32_t kUpdateFileMax = 512u * 1024 * 1024;
inline constexpr std::uint32_t kUpdateDriveListMax = 32u * 1024 * 1024;

// Proxy user name and password as dialog 250 takes them (each at most 63 characters; longer ones
// are cut). Wiped when cleared or destroyed.
inline constexpr std::size_t kProxyCredentialMax = 63;
struct ProxyCredentials {
    std::string user;
    std::string password;
    void clear();
    ~ProxyCredentials() { clear(); }
};
// Asked at every 407 answer with the plain name of the file ("Velmora.ver", "Velmora", ...):
// true (OK) after filling `credentials`, false (Cancel).
using CredentialsCallback = std::function<bool(std::string_view fileName, ProxyCredentials& credentials)>;

// Before every read: the file's name (line 1 of the progress window) and the counts for bar 1
// (this file) and bar 2 (all files of the run).
struct TransferProgress {
    UpdateFile file = UpdateFile::Program;
    std::string name;
    std::uint64_t received = 0, expected = 0;
    std::uint64_t allReceived = 0, allExpected = 0;
    int fileCount = 1;
};
using ProgressCallback = std::function<void(const TransferProgress&)>;

enum class FetchStatus {
    Ok,
    Failed,       // no connection, a TLS or certificate failure, a broken transfer
    HttpStatus,   // an answer other than 200 (or 407 with Cancel)
    TimedOut,     // connect, stall or overall time-out
    TooLong,      // more bytes than expected (the block that overran was not used)
    Short,        // fewer bytes than expected
    BadChecksum,  // size right, CRC-32 or SHA-256 wrong
    BadContent,   // a drive list that does not parse
    FileError,    // the temporary file could not be created or written
    Cancelled,    // the cancel flag was set
};
std::string_view fetchStatusText(FetchStatus status);

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    long httpCode = 0;  // last HTTP (or proxy CONNECT) status seen
    std::string detail;
    bool ok() const { return status == FetchStatus::Ok; }
};

// One update run's connection to the server.
class UpdateTransfer {
public:
    UpdateTransfer(UpdateSettings settings, CredentialsCallback credentials = {}, ProgressCallback progress = {},
                   const std::atomic<bool>* cancel = nullptr);
    ~UpdateTransfer();
    UpdateTransfer(const UpdateTransfer&) = delete;
    UpdateTransfer& operator=(const UpdateTransfer&) = delete;

    const UpdateSettings& settings() const { return settings_; }
    // The URL of a server path ("/Velmora/Velmora.ver").
    std::string url(std::string_view serverPath) const;

    // The published record: exactly 512 bytes at /Velmora/Velmora.ver, its CRC holding.
    // Signature not checked here.
    FetchResult fetchRecord(RecordBytes& out);
    // A published file of `expected` size, CRC-32 and SHA-256: to `tempPath` (created anew,
    // mode `mode`, its times set by stampDownloadedFile from expected.date and `stampVersion`),
    // or to memory (`tempPath` empty: into `memory`). A file that fails any check is deleted.
    // Progress counts start at `allBefore` of `allExpected`.
    FetchResult fetchFile(UpdateFile file, std::string_view serverPath, const FileVersion& expected,
                          std::int32_t stampVersion, const std::string& tempPath, std::string* memory,
                          unsigned mode = 0644, std::uint64_t allBefore = 0, std::uint64_t allExpected = 0,
                          int fileCount = 1);

private:
    struct Sink;
    FetchResult get(std::string_view serverPath, Sink& sink);
    bool cancelled() const;

    UpdateSettings settings_;
    CredentialsCallback credentials_;
    ProgressCallback progress_;
    const std::atomic<bool>* cancel_;
    ProxyCredentials proxy_;
    void* curl_ = nullptr;  // one handle for the run: its connections are kept and reused
};

// Sets a downloaded file's access and write times to the published date at the time whose
// minutes are `version` plus one hour, as local time (the drive list file uses the same rule).
bool stampDownloadedFile(const std::string& path, std::int32_t date, std::int32_t version);

}  // namespace velmora
