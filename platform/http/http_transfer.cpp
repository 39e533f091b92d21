#include "platform/http/http_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>


namespace tolvane {
namespace {

// libcurl's global state is set up once per process, before the first handle exists, and never
// torn down: handles may live on other threads until the process ends.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr char kProtocols[] = "http,https";
constexpr char kRedirectProtocols[] = "https";

}  // namespace

struct HttpTransfer::Curl {
    Curl() : handle(curl_easy_init()) {}
    ~Curl() {
        if (handle) curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    Curl(const Curl&) = delete;
    Curl& operator=(const Curl&) = delete;

    // The kind of a hop's address, as the settings count it.
    static AddressKind KindOf(const HttpTransfer& transfer, std::string_view address,
                              bool redirect) {
        const AddressKind kind = ClassifyNumericAddress(address);
        const LoopbackUse use = transfer.settings_.loopbackUse;
        if (kind == AddressKind::Loopback &&
            (use == LoopbackUse::EveryHop || (use == LoopbackUse::FirstHop && !redirect)))
            return AddressKind::Public;
        return kind;
    }

    // Whether a redirect's hop may go on, reaching `address`. Without a proxy: of a kind it may
    // reach after the first hop. When a proxy may carry it, the first hop's address was the
    // proxy's (or, past no_proxy, the service's), whose kind says nothing of where the request
    // went: the hop must reach that same address or the public internet, and its host must not
    // be written as a local address.
    static bool RedirectMayGo(const HttpTransfer& transfer, std::string_view address) {
        const AddressKind kind = KindOf(transfer, address, true);
        if (!transfer.viaProxy_) return RedirectMayReach(transfer.firstKind_, kind);
        if (address != transfer.firstAddress_ && kind != AddressKind::Public) return false;
        return !HostNamesLocalNetwork(HopHost(transfer.curl_->handle));
    }

    // The host of the URL the handle is on, as libcurl reads it (numeric IPv4 forms normalised,
    // IPv6 in brackets); empty when there is none.
    static std::string HopHost(CURL* handle) {
        char* url = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr)
            return {};
        CURLU* parsed = curl_url();
        char* host = nullptr;
        std::string text;
        if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
            text = host;
        }
        curl_free(host);
        curl_url_cleanup(parsed);
        return text;
    }

    // Before each connection is made: a refused address is never connected to (libcurl then
    // tries the name's next address, and fails when none is left). The first hop goes anywhere.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        const auto& transfer = *static_cast<const HttpTransfer*>(self);
        if (transfer.requestsSent_ > 0 &&
            !RedirectMayGo(transfer, NumericAddressText(&address->addr, address->addrlen)))
            return CURL_SOCKET_BAD;
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // Before each request is sent, also over a connection kept from an earlier hop.
    static int CheckRequestPeer(void* self, char* peerAddress, char*, int, int) {
        auto& transfer = *static_cast<HttpTransfer*>(self);
        const std::string_view address = peerAddress ? peerAddress : "";
        if (transfer.requestsSent_++ == 0) {
            transfer.firstKind_ = KindOf(transfer, address, false);
            transfer.firstAddress_ = address;
            return CURL_PREREQFUNC_OK;
        }
        return RedirectMayGo(transfer, address) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }

    // Whether the environment names a proxy for https, the scheme of every redirect (libcurl's
    // own reading decides which requests it carries).
    static bool EnvironmentNamesProxy() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') return true;
        }
        return false;
    }

    CURL* handle;
    curl_slist* headers = nullptr;  // the list the handle points at during a transfer
};

HttpTransfer::HttpTransfer() {
    InitCurlOnce();
    curl_ = std::make_unique<Curl>();
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::CopySettingsFrom(const HttpTransfer& source) {
    if (&source != this) settings_ = source.settings_;
}

void HttpTransfer::ResetSettings() {
    settings_ = Settings();
    response_.clear();
    curl_ = std::make_unique<Curl>();
}

void HttpTransfer::AppendRequestHeader(std::string line) {
    settings_.headers.push_back(std::move(line));
}

void HttpTransfer::ClearRequestHeaders() {
    settings_.headers.clear();
}

void HttpTransfer::SetCookieFile(std::string path) {
    if (!path.empty()) {
        // Created here, before libcurl writes it, so that the cookies are never readable by
        // others: libcurl keeps the mode of a file that exists when it rewrites it, so a file
        // left with a wider mode is narrowed too. Opened for reading without waiting, so that a
        // path naming a pipe or a read-only file neither blocks nor fails.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & 07777) != 0600)
            ::fchmod(fd, 0600);
        if (fd >= 0) ::close(fd);
    }
    settings_.cookieFile = std::move(path);
}

void HttpTransfer::Open(std::string method, std::string url) {
    settings_.method = std::move(method);
    settings_.url = std::move(url);
}

size_t HttpTransfer::WriteBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    if (bytes > kMaxResponseBytes - transfer->response_.size()) return 0;
    transfer->response_.insert(transfer->response_.end(), data, data + bytes);
    if (transfer->observer_ &&
        transfer->observer_->OnBodyData(static_cast<int64_t>(bytes),
                                        static_cast<int64_t>(transfer->response_.size())) != 0) {
        return 0;
    }
    return bytes;
}

int HttpTransfer::ReportProgress(void* self, int64_t downloadTotal, int64_t downloadNow,
                                 int64_t uploadTotal, int64_t uploadNow) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    return transfer->observer_ && transfer->observer_->OnProgress(downloadTotal, downloadNow,
                                                                  uploadTotal, uploadNow) != 0
               ? 1
               : 0;
}

bool HttpTransfer::Send(const uint8_t* body, size_t size) {
    response_.clear();
    CURL* h = curl_->handle;
    if (!h) return false;
    // Every send starts from default options; the handle keeps its connections and cookies.
    curl_easy_reset(h);
    curl_slist_free_all(curl_->headers);
    curl_->headers = nullptr;
    for (const std::string& line : settings_.headers) {
        curl_slist* longer = curl_slist_append(curl_->headers, line.c_str());
        if (!longer) return false;
        curl_->headers = longer;
    }

    curl_easy_setopt(h, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    if (settings_.proxy) {
        curl_easy_setopt(h, CURLOPT_PROXY, settings_.proxy->c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    }
    viaProxy_ = settings_.proxy ? !settings_.proxy->empty() : Curl::EnvironmentNamesProxy();
    requestsSent_ = 0;
    firstKind_ = AddressKind::Other;
    firstAddress_.clear();
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Curl::OpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Curl::CheckRequestPeer);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
    if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeoutSeconds));
    if (!settings_.acceptEncoding.empty())
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, settings_.acceptEncoding.c_str());
    if (settings_.maxRedirects > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(settings_.maxRedirects));
    }
    if (!settings_.cookieFile.empty()) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, settings_.cookieFile.c_str());
        curl_easy_setopt(h, CURLOPT_COOKIEJAR, settings_.cookieFile.c_str());
    }
    if (curl_->headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl_->headers);

    const std::string& method = settings_.method;
    if (method.empty() || method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (body || method == "POST") {
            static const char kNoBytes[] = "";
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                             body && size > 0 ? reinterpret_cast<const char*>(body) : kNoBytes);
        }
    }

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (observer_) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::ReportProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl_easy_perform(h);
    if (!settings_.cookieFile.empty()) curl_easy_setopt(h, CURLOPT_COOKIELIST, "FLUSH");
    return result == CURLE_OK;
}

}  // namespace tolvane
