/*
 * Wraps an HttpTransfer whose observer is the client itself, so the transfer's callbacks come back
 * through OnProgress and OnBodyData and out to the two public events. Headers and URLs reach the
 * transfer converted to GBK. Each Send reapplies the fixed settings before opening the request.
 * The response body is read back from the transfer afterwards.
 */
#include "plugins/netquery/http_client.h"

#include "platform/text_codec.h"
#include "util/text_helpers.h"

namespace tolvane {
namespace {

constexpr int64_t kConnectTimeoutMs = 10000;
constexpr int64_t kTimeoutSeconds = 15;
constexpr char kAcceptEncoding[] = "gzip, deflate";
constexpr int32_t kMaxRedirects = 5;

// Texts reach the transfer in the ANSI code page, which is GBK here; ASCII stays as it is.
std::string ToAnsi(std::u16string_view text) {
    return Utf16ToGbk(text);
}

}  // namespace

HttpClient::HttpClient() {
    transfer_.SetObserver(this);
}

HttpClient::~HttpClient() = default;

// Delegating to the default constructor registers the new client as its own transfer's observer
// before the settings are copied, so callbacks never reach the source.
HttpClient::HttpClient(const HttpClient& other) : HttpClient() {
    transfer_.CopySettingsFrom(other.transfer_);
}

HttpClient& HttpClient::operator=(const HttpClient& other) {
    // Only settings are copied; this client stays the observer and its bound events are untouched.
    transfer_.CopySettingsFrom(other.transfer_);
    return *this;
}

void HttpClient::Reset() {
    transfer_.ResetSettings();
}

void HttpClient::AppendHeaders(std::u16string_view headerBlock) {
    size_t start = 0;
    // Using <= lets a final segment with no separator after it be read. CR and LF are each a
    // separator, so "A: 1\r\n" gives "A: 1" and then an empty piece, which is dropped after
    // trimming.
    while (start <= headerBlock.size()) {
        size_t end = headerBlock.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos) end = headerBlock.size();
        const std::u16string_view line = TrimControlUnits(headerBlock.substr(start, end - start));
        if (!line.empty()) transfer_.AppendRequestHeader(ToAnsi(line));
        start = end + 1;
    }
}

bool HttpClient::Send(std::u16string_view url, const std::vector<uint8_t>* body) {
    transfer_.SetConnectTimeoutMs(kConnectTimeoutMs);
    transfer_.SetTimeoutSeconds(kTimeoutSeconds);
    transfer_.SetAcceptEncoding(kAcceptEncoding);
    transfer_.SetMaxRedirects(kMaxRedirects);
    transfer_.Open(body ? "POST" : "GET", ToAnsi(url));
    if (!body) return transfer_.Send(nullptr, 0);
    return transfer_.Send(body->data(), body->size());
}

std::vector<uint8_t> HttpClient::ResponseBytes() const {
    return transfer_.ResponseBody();
}

std::u16string HttpClient::ResponseText() const {
    const std::vector<uint8_t>& body = transfer_.ResponseBody();
    const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    // find returns npos when there is no zero byte, and substr then keeps the whole body.
    return Utf8ToUtf16(bytes.substr(0, bytes.find('\0')));
}

int32_t HttpClient::OnProgress(int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                               int64_t uploadNow) {
    return progressEvent.Raise(downloadTotal, downloadNow, uploadTotal, uploadNow);
}

int32_t HttpClient::OnBodyData(int64_t pieceBytes, int64_t bodyBytes) {
    return bodyEvent.Raise(pieceBytes, bodyBytes);
}

}  // namespace tolvane
