// HttpClient: the web search's HTTP client. Every send uses the same transfer settings (connect
// time-out 10,000 ms, transfer time-out 15 s, "gzip, deflate" offered and decoded, up to 5
// redirects), is a GET without a body and a POST with one (even an empty one), and hands back
// the response body as bytes or as UTF-8 text.
//
// Not thread-safe: one thread uses a client at a time; clients on different threads are
// independent. Its two events may be bound from another thread (see util/event_slot.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_transfer.h"
#include "util/event_slot.h"

namespace tolvane {

class HttpClient : private TransferObserver {
  public:
    HttpClient();
    ~HttpClient() override;
    // A copy has a transfer of its own with the source's settings (headers included); the
    // events are not copied. Either may be destroyed first.
    HttpClient(const HttpClient& other);
    HttpClient& operator=(const HttpClient& other);
    // Back to the settings of a new client.
    void Reset();

    // Adds a request header for every line of the block (split at CR and LF, trimmed of units
    // up to U+0020, empty lines left out). Headers accumulate over calls.
    void AppendHeaders(std::u16string_view headerBlock);

    // Performs the request; true when the exchange completed, whatever the HTTP status.
    // `body` null sends a GET, otherwise a POST with those bytes (none for an empty buffer).
    bool Send(std::u16string_view url, const std::vector<uint8_t>* body = nullptr);

    // A copy of the last response's body.
    std::vector<uint8_t> ResponseBytes() const;
    // The body up to its first zero byte, decoded as UTF-8 (invalid sequences become U+FFFD).
    std::u16string ResponseText() const;

    // The transfer itself, for what the client does not set (the cookie file).
    HttpTransfer& Transfer() { return transfer_; }

    // Raised during a transfer, on the sending thread, with the body piece's size and the body
    // size so far; a non-zero result aborts the transfer.
    EventSlot<int64_t, int64_t> bodyEvent;
    // Raised during a transfer, at least about once a second, with the bytes expected and done
    // for download and upload; a non-zero result aborts the transfer.
    EventSlot<int64_t, int64_t, int64_t, int64_t> progressEvent;

  private:
    int32_t OnProgress(int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                       int64_t uploadNow) override;
    int32_t OnBodyData(int64_t pieceBytes, int64_t bodyBytes) override;

    HttpTransfer transfer_;
};

}  // namespace tolvane
