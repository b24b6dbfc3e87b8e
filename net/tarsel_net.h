#pragma once
// HTTP downloads on libcurl, and the Yahoo Finance market-history client built on them.
//
// Every request has a time-out; TLS peer and host verification are always on; only http and
// https are spoken, and redirects are followed only to https. Failures are exceptions: an HTTP
// status of 400 or more is an HttpError carrying the status, anything else (connection refused,
// time-out, TLS failure, a body over the size bound) a TransportError carrying curl's code.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpError : public NetError {
public:
    HttpError(long status, const std::string& url);
    long status() const { return status_; }

private:
    long status_;
};

class TransportError : public NetError {
public:
    TransportError(int curl_code, const std::string& detail, const std::string& url, bool timed_out);
    int code() const { return code_; }
    bool timed_out() const { return timed_out_; }

private:
    int code_;
    bool timed_out_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string body;
};

struct ClientOptions {
    std::string user_agent = {};                     // empty: no User-Agent header
    Headers headers = {};                            // sent with every request
    double timeout_s = 30.0;                         // default time-out of a request
    std::size_t max_body_bytes = 64u * 1024u * 1024u;  // a longer body fails the request
};

// One connection cache, reused by every request; calls from several threads are serialised.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET url with the client's headers plus `extra`. timeout_s overrides the client's time-out
    // (values not above 0 fall back to it). Throws HttpError or TransportError.
    HttpResponse get(const std::string& url, const Headers& extra = {},
                     std::optional<double> timeout_s = std::nullopt);

    const ClientOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes everything except the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string percent_encode(std::string_view text);

// ---- Yahoo Finance ----------------------------------------------------------------------------

// One bar: t its open time in epoch seconds, prices in the symbol's units, volume 0 when none.
struct Bar {
    double t = 0.0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;
};

// The facts of the quote document that are read; each absent when missing, null or not finite.
struct QuoteFacts {
    std::optional<double> open_interest;
    std::optional<double> previous_close;
    std::optional<double> regular_market_price;
};

// Reads the public chart document (/v8/finance/chart/{symbol}) and quote document
// (/v7/finance/quote?symbols={symbol}). Symbols are letters, digits and . ^ - = (at most 16) and
// are percent-encoded into the address; ranges and intervals are lower-case letters and digits
// ("1d", "7d", "2y"; "1m", "1d"). Anything else throws std::invalid_argument before a request.
class YahooClient {
public:
    static constexpr std::string_view BASE = "https://query1.finance.yahoo.com";

    // base: the service's scheme and host; tests point it at a loopback server.
    explicit YahooClient(HttpClient& http, std::string base = std::string(BASE),
                         double timeout_s = 20.0);

    // Bars of the range at the interval, oldest first; a bar lacking its open, high, low or close
    // is dropped. Empty when the service has no table. Throws on a failed request, an error
    // document or malformed JSON.
    std::vector<Bar> history(std::string_view symbol, std::string_view range,
                             std::string_view interval);
    // The close of every daily bar that has one, oldest first.
    std::vector<double> daily_closes(std::string_view symbol, std::string_view range);
    // The last traded price (the chart document's regularMarketPrice), nullopt when absent.
    std::optional<double> last_price(std::string_view symbol);
    // Throws when the document holds no quote for the symbol.
    QuoteFacts quote(std::string_view symbol);

private:
    std::string chart_url(std::string_view symbol, std::string_view range,
                          std::string_view interval) const;
    HttpClient& http_;
    std::string base_;
    double timeout_s_;
};

}  // namespace net
