#include "update/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "checksum/crc32.h"
#include "drives/driveFile.h"
#include "shell/settings.h"

namespace velmora {

const std::string_view kDefaultUpdateServer = "https://update.velmora.example";
const std::string_view kDefaultUpdatePublicKey = "a0806202a5a60ddf9be8e8730d0fd2530e7a0485ec656e3f491a6913b7a6c9be";

UpdateSettings readUpdateSettings(const SettingsFile& settings) {
    UpdateSettings s;
    s.server = settings.readString(kSectionUpdate, kKeyUpdateServer, kDefaultUpdateServer);
    if (s.server.empty()) s.server = kDefaultUpdateServer;
    s.publicKey = settings.readString(kSectionUpdate, kKeyUpdatePublicKey, kDefaultUpdatePublicKey);
    if (s.publicKey.empty()) s.publicKey = kDefaultUpdatePublicKey;
    s.caFile = settings.readString(kSectionUpdate, kKeyUpdateCaFile, "");
    s.connectTimeout = settings.readInteger(kSectionUpdate, kKeyUpdateConnectTimeout, 1, 300, 20);
    s.stallTimeout = settings.readInteger(kSectionUpdate, kKeyUpdateStallTimeout, 1, 600, 30);
    s.transferTimeout = settings.readInteger(kSectionUpdate, kKeyUpdateTransferTimeout, 1, 86400, 900);
    return s;
}

void ProxyCredentials::clear() {
    // Overwrite before letting go, so the password does not linger in freed memory.
    for (std::string* s : {&user, &password}) {
        volatile char* p = s->data();
        for (std::size_t i = 0; i < s->size(); ++i) p[i] = 0;
        s->clear();
    }
}

std::string_view fetchStatusText(FetchStatus status) {
    switch (status) {
        case FetchStatus::Ok: return "ok";
        case FetchStatus::Failed: return "transfer failed";
        case FetchStatus::HttpStatus: return "server refused";
        case FetchStatus::TimedOut: return "timed out";
        case FetchStatus::TooLong: return "longer than published";
        case FetchStatus::Short: return "shorter than published";
        case FetchStatus::BadChecksum: return "checksum mismatch";
        case FetchStatus::BadContent: return "invalid content";
        case FetchStatus::FileError: return "file error";
        case FetchStatus::Cancelled: return "cancelled";
    }
    return "";
}

bool stampDownloadedFile(const std::string& path, std::int32_t date, std::int32_t version) {
    struct timespec stamp {};
    if (!versionStampTime(date, version, stamp)) return false;
    const struct timespec times[2] = {stamp, stamp};  // last access, last write
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

namespace {

constexpr long kReadBlock = 2048;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Where the bytes of one request go, and what was seen of them.
struct UpdateTransfer::Sink {
    UpdateTransfer* self = nullptr;
    CURL* curl = nullptr;
    TransferProgress progress;
    std::uint64_t expected = 0;
    int fd = -1;
    std::string* memory = nullptr;
    RecordBytes* record = nullptr;

    std::uint64_t received = 0, allBefore = 0;
    std::uint32_t crc = kCrc32Start;
    Sha256 sha;
    bool overran = false, writeFailed = false, cancelled = false;

    void restart() {
        received = 0;
        crc = kCrc32Start;
        sha.finish();
        overran = writeFailed = cancelled = false;
        if (memory) memory->clear();
        if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) writeFailed = true;
    }
    void report() {
        // The record is fetched before any progress window is open.
        if (!self->progress_ || record) return;
        progress.received = received;
        progress.expected = expected;
        progress.allReceived = allBefore + received;
        self->progress_(progress);
    }

    static std::size_t onData(char* data, std::size_t one, std::size_t count, void* context) {
        auto& s = *static_cast<Sink*>(context);
        const std::size_t n = one * count;
        if (s.self->cancelled()) {
            s.cancelled = true;
            return 0;
        }
        // The body of a refusal (404, 407, ...) is read and dropped. Asked at every block: with
        // proxy authentication one request can see a 407 and then the 200.
        long code = 0;
        curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) return n;
        if (n > s.expected - s.received) {
            s.overran = true;
            return 0;
        }
        if (s.fd >= 0) {
            if (!writeAll(s.fd, data, n)) {
                s.writeFailed = true;
                return 0;
            }
        } else if (s.memory) {
            s.memory->append(data, n);
        } else if (s.record) {
            std::memcpy(s.record->data() + s.received, data, n);
        }
        crc32Update(data, n, s.crc);
        s.sha.update(data, n);
        s.received += n;
        s.report();
        return n;
    }
    static int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& s = *static_cast<Sink*>(context);
        if (s.self->cancelled()) {
            s.cancelled = true;
            return 1;
        }
        return 0;
    }
};

UpdateTransfer::UpdateTransfer(UpdateSettings settings, CredentialsCallback credentials, ProgressCallback progress,
                               const std::atomic<bool>* cancel)
    : settings_(std::move(settings)),
      credentials_(std::move(credentials)),
      progress_(std::move(progress)),
      cancel_(cancel) {
    globalInit();
    curl_ = curl_easy_init();
}

UpdateTransfer::~UpdateTransfer() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool UpdateTransfer::cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

std::string UpdateTransfer::url(std::string_view serverPath) const {
    std::string base = settings_.server;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(serverPath);
}

FetchResult UpdateTransfer::get(std::string_view serverPath, Sink& sink) {
    FetchResult result;
    CURL* curl = static_cast<CURL*>(curl_);
    if (!curl) {
        result.detail = "no transfer handle";
        return result;
    }
    const std::string address = url(serverPath);
    // Only the two web schemes: a server setting such as file:///etc/... must not turn the
    // update into a reader of local files.
    if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) {
        result.detail = "the server address must begin with https:// or http://";
        return result;
    }
    sink.curl = curl;
    char error[CURL_ERROR_SIZE] = {};
    struct curl_slist* headers = nullptr;
    // A fresh copy from the origin, as a reload asks of every cache on the way.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");

    for (;;) {
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmora");
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadBlock);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeout));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stallTimeout));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.transferTimeout));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        if (!proxy_.user.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Sink::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

        sink.restart();
        if (sink.writeFailed) {
            result.status = FetchStatus::FileError;
            break;
        }
        error[0] = 0;
        const CURLcode rc = curl_easy_perform(curl);
        long code = 0, connectCode = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        result.httpCode = connectCode == 407 ? connectCode : code;
        if (sink.cancelled || cancelled()) {
            result.status = FetchStatus::Cancelled;
            break;
        }
        if (result.httpCode == 407) {
            // Asked again at every 407: the first answer may have been mistyped.
            if (credentials_ && credentials_(sink.progress.name, proxy_)) {
                // As the dialog takes them.
                if (proxy_.user.size() > kProxyCredentialMax) proxy_.user.resize(kProxyCredentialMax);
                if (proxy_.password.size() > kProxyCredentialMax) proxy_.password.resize(kProxyCredentialMax);
                continue;
            }
            result.status = FetchStatus::HttpStatus;
            result.detail = "proxy authentication required";
            break;
        }
        if (sink.overran) {
            result.status = FetchStatus::TooLong;
        } else if (sink.writeFailed) {
            result.status = FetchStatus::FileError;
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            result.status = FetchStatus::TimedOut;
            result.detail = error;
        } else if (rc != CURLE_OK) {
            result.status = FetchStatus::Failed;
            result.detail = error[0] ? error : curl_easy_strerror(rc);
        } else if (code != 200) {
            result.status = FetchStatus::HttpStatus;
            result.detail = "HTTP status " + std::to_string(code);
        } else if (sink.received != sink.expected) {
            result.status = FetchStatus::Short;
        } else {
            result.status = FetchStatus::Ok;
        }
        break;
    }
    // The handle keeps no pointer into this frame once the request is over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    return result;
}

FetchResult UpdateTransfer::fetchRecord(RecordBytes& out) {
    out.fill(0);
    RecordBytes bytes{};
    Sink sink;
    sink.self = this;
    sink.record = &bytes;
    sink.expected = kVersionRecordSize;
    sink.progress.file = UpdateFile::Program;
    sink.progress.name = "Velmora.ver";
    FetchResult r = get("/Velmora/Velmora.ver", sink);
    if (r.ok() && !versionRecordCrcValid(bytes)) r.status = FetchStatus::BadChecksum;
    if (r.ok()) out = bytes;
    return r;
}

FetchResult UpdateTransfer::fetchFile(UpdateFile file, std::string_view serverPath, const FileVersion& expected,
                                      std::int32_t stampVersion, const std::string& tempPath, std::string* memory,
                                      unsigned mode, std::uint64_t allBefore, std::uint64_t allExpected,
                                      int fileCount) {
    FetchResult r;
    const std::uint32_t limit = tempPath.empty() ? kUpdateDriveListMax : kUpdateFileMax;
    if (expected.size == 0 || expected.size > limit) {
        r.status = expected.size == 0 ? FetchStatus::Failed : FetchStatus::TooLong;
        r.detail = expected.size == 0 ? "not published" : "larger than the update accepts";
        return r;
    }
    Sink sink;
    sink.self = this;
    sink.expected = expected.size;
    sink.progress.file = file;
    sink.progress.name = updateFileName(file);
    sink.allBefore = allBefore;
    sink.progress.allExpected = allExpected ? allExpected : expected.size;
    sink.progress.fileCount = fileCount;
    if (tempPath.empty()) {
        if (!memory) return r;
        sink.memory = memory;
    } else {
        // Created anew: never through a link or into a file someone left there.
        ::unlink(tempPath.c_str());
        sink.fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (sink.fd < 0 || ::fchmod(sink.fd, mode) != 0) {
            if (sink.fd >= 0) ::close(sink.fd);
            ::unlink(tempPath.c_str());
            r.status = FetchStatus::FileError;
            r.detail = std::strerror(errno);
            return r;
        }
    }
    sink.report();
    r = get(serverPath, sink);
    if (r.ok() && (crc32Final(sink.crc) != expected.crc || sink.sha.finish() != expected.sha256))
        r.status = FetchStatus::BadChecksum;
    if (sink.fd >= 0) {
        if (r.ok() && ::fsync(sink.fd) != 0) r.status = FetchStatus::FileError;
        if (::close(sink.fd) != 0 && r.ok()) r.status = FetchStatus::FileError;
        if (r.ok()) {
            stampDownloadedFile(tempPath, expected.date, stampVersion);
        } else {
            ::unlink(tempPath.c_str());
        }
    }
    if (!r.ok() && memory) memory->clear();
    return r;
}

}  // namespace velmora
