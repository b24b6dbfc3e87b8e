// Blocking GET on one libcurl easy handle per client.
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "net/tarsel_net.h"

namespace net {

namespace {

// A second client skips the initialisation, and clients built at the same time in several threads
// wait for the first one to finish it. If the lambda throws, the flag stays unset, so the next
// constructor tries again.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw NetError("libcurl could not be initialised");
    });
}

// Links get() to on_data() for one transfer: body points at the response in get()'s frame, and
// overflow lets get() tell a refused body from other write errors.
struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

// libcurl calls this for each piece of the body and treats a return value other than len as a
// failed write. With a limit of 1000 and 900 bytes stored, a piece of 100 is kept, while one of
// 101 stops the transfer and none of it is stored.
std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
    Sink* s = static_cast<Sink*>(user);
    const std::size_t len = size * n;
    if (s->body->size() + len > s->limit) {
        s->overflow = true;
        return 0;  // aborts the transfer
    }
    s->body->append(data, len);
    return len;
}

// std::to_string gives six decimals, so 0.2 becomes "0.200000" and is cut to "0.2". 30.0 is cut to
// "30." and then to "30"; the point stops the trimming before it reaches the zero of 30.
std::string seconds_text(double s) {
    std::string t = std::to_string(s);
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

// Owns the header list, which libcurl uses without copying, so the object must outlive
// curl_easy_perform.
struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // A failed append returns null and leaves the old list intact, so list is replaced only
        // after the check and the destructor can still free it.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) throw NetError("out of memory building request headers");
        list = next;
    }
};

}  // namespace

HttpError::HttpError(long status, const std::string& url)
    : NetError("HTTP " + std::to_string(status) + " for " + url), status_(status) {}

TransportError::TransportError(int curl_code, const std::string& detail, const std::string& url,
                               bool timed_out)
    : NetError(detail + " (" + url + ")"), code_(curl_code), timed_out_(timed_out) {}

// mu is held for a whole request because an easy handle may serve one thread at a time. opt is
// written only in the constructor, so options() reads it without the lock.
struct HttpClient::Impl {
    ClientOptions opt;
    std::mutex mu;
    CURL* handle = nullptr;
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>()) {
    global_init();
    // The negated test also catches NaN, which a plain comparison with <= 0 would let through.
    if (!(options.timeout_s > 0.0)) options.timeout_s = 30.0;
    impl_->opt = std::move(options);
    impl_->handle = curl_easy_init();
    if (!impl_->handle) throw NetError("libcurl handle could not be created");
}

HttpClient::~HttpClient() {
    if (impl_ && impl_->handle) curl_easy_cleanup(impl_->handle);
}

const ClientOptions& HttpClient::options() const { return impl_->opt; }

HttpResponse HttpClient::get(const std::string& url, const Headers& extra,
                             std::optional<double> timeout_s) {
    const double timeout = (timeout_s && *timeout_s > 0.0) ? *timeout_s : impl_->opt.timeout_s;
    // libcurl reads 0 as no time-out at all, so fractions round up: 0.0001 s becomes 1 ms, and 0.2
    // s becomes 200 ms.
    const long timeout_ms = std::max(1L, static_cast<long>(std::ceil(timeout * 1000.0)));

    // Time spent waiting here for another thread's request does not count against this call's
    // time-out.
    std::lock_guard<std::mutex> lock(impl_->mu);
    CURL* h = impl_->handle;
    curl_easy_reset(h);  // keeps the connection cache

    HttpResponse resp;
    Sink sink{&resp.body, impl_->opt.max_body_bytes};
    char errbuf[CURL_ERROR_SIZE] = {0};
    SList headers;
    for (const auto& [k, v] : impl_->opt.headers) headers.add(k + ": " + v);
    // Extra headers are appended and do not replace the client's: a name present in both is added
    // twice.
    for (const auto& [k, v] : extra) headers.add(k + ": " + v);

    // The reset cleared the options of the previous request, so the full set is applied again each
    // time.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (!impl_->opt.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, impl_->opt.user_agent.c_str());
    if (headers.list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode rc = curl_easy_perform(h);
    // The handle must not keep pointers into this frame.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (rc != CURLE_OK) {
        // Checked first because rc is then just a write error, whose own text would not mention
        // the size limit.
        if (sink.overflow)
            throw TransportError(rc, "response larger than " +
                                         std::to_string(impl_->opt.max_body_bytes) + " bytes",
                                 url, false);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw TransportError(rc, "timed out after " + seconds_text(timeout) + " s", url, true);
        // libcurl may leave the buffer empty, in which case the general text for the code is used.
        const std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
        throw TransportError(rc, detail, url, false);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    // The body of such a response is dropped with resp; the caller gets only the status and the
    // address.
    if (resp.status >= 400) throw HttpError(resp.status, url);
    return resp;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7F would be negative and c >> 4 would index outside
        // kHex.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: '^' is 0x5E and gives "%5E". Text in UTF-8 is escaped byte by byte.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace net
