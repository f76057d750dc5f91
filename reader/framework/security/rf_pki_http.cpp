#include "reader/framework/security/rf_pki_http.h"

#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "reader/framework/security/rf_openssl_ptr.h"
#include "reader/framework/security/rf_security_host.h"

namespace {

std::mutex g_limits_mutex;
RF_PkiLimits g_limits;

using clock_type = std::chrono::steady_clock;

int remaining_ms(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

bool wait_fd(int fd, short events, clock_type::time_point deadline) {
  for (;;) {
    int left = remaining_ms(deadline);
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    return false;
  }
}

bool connect_until(BIO* bio, clock_type::time_point deadline) {
  BIO_set_nbio(bio, 1);
  for (;;) {
    if (BIO_do_connect(bio) > 0) return true;
    if (!BIO_should_retry(bio)) return false;
    int fd = -1;
    if (BIO_get_fd(bio, &fd) < 0 || fd < 0) {
      // Still resolving or creating the socket: go round once more.
      if (remaining_ms(deadline) <= 0) return false;
      continue;
    }
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
  }
}

// One connected socket, plain or TLS, with deadline-bound reads and writes.
class channel {
 public:
  bool open(const RF_HttpExchange& exchange, clock_type::time_point deadline) {
    const std::string target = exchange.connect_host + ":" + exchange.url.port;
    bio_.reset(BIO_new_connect(target.c_str()));
    if (!bio_) return false;
    auto connect_deadline =
        std::min(deadline, clock_type::now() + std::chrono::milliseconds(RF_GetPkiLimits().connect_ms));
    if (!connect_until(bio_.get(), connect_deadline)) return false;
    if (BIO_get_fd(bio_.get(), &fd_) < 0 || fd_ < 0) return false;
    if (!exchange.url.tls) return true;
    return start_tls(exchange.connect_host, deadline);
  }

  bool write_all(const char* data, size_t size, clock_type::time_point deadline) {
    while (size > 0) {
      const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 16));
      int written = 0;
      if (ssl_) {
        written = SSL_write(ssl_.get(), data, chunk);
        if (written <= 0) {
          if (!wait_ssl(SSL_get_error(ssl_.get(), written), deadline)) return false;
          continue;
        }
      } else {
        ssize_t sent = ::send(fd_, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
        if (sent < 0) {
          if (errno == EINTR) continue;
          if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(fd_, POLLOUT, deadline)) continue;
          return false;
        }
        written = static_cast<int>(sent);
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  // Bytes read (> 0), 0 at the peer's orderly close, -1 on error or time-out.
  int read_some(char* buffer, int size, clock_type::time_point deadline) {
    for (;;) {
      if (ssl_) {
        int got = SSL_read(ssl_.get(), buffer, size);
        if (got > 0) return got;
        int error = SSL_get_error(ssl_.get(), got);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && got == 0) return 0;
        if (!wait_ssl(error, deadline)) return -1;
        continue;
      }
      ssize_t got = ::recv(fd_, buffer, static_cast<size_t>(size), 0);
      if (got >= 0) return static_cast<int>(got);
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(fd_, POLLIN, deadline)) continue;
      return -1;
    }
  }

 private:
  bool wait_ssl(int error, clock_type::time_point deadline) {
    if (error == SSL_ERROR_WANT_READ) return wait_fd(fd_, POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return wait_fd(fd_, POLLOUT, deadline);
    return false;
  }

  bool start_tls(const std::string& host, clock_type::time_point deadline) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) return false;
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx_.get());
    // The reader's own anchors join the system ones.
    if (X509_STORE* reader_store = RF_SecurityTrustStore()) {
      X509_STORE* store = SSL_CTX_get_cert_store(ctx_.get());
      STACK_OF(X509)* anchors = X509_STORE_get1_all_certs(reader_store);
      for (int i = 0; i < sk_X509_num(anchors); ++i) X509_STORE_add_cert(store, sk_X509_value(anchors, i));
      sk_X509_pop_free(anchors, X509_free);
    }
    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) return false;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      // A name, not an address: check it and send it as SNI.
      if (SSL_set1_host(ssl_.get(), host.c_str()) != 1) return false;
      SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
    }
    for (;;) {
      int result = SSL_connect(ssl_.get());
      if (result == 1) return SSL_get_verify_result(ssl_.get()) == X509_V_OK;
      if (!wait_ssl(SSL_get_error(ssl_.get(), result), deadline)) return false;
    }
  }

  rf_ossl_ptr<BIO> bio_;
  rf_ossl_ptr<SSL_CTX> ctx_;
  rf_ossl_ptr<SSL> ssl_;
  int fd_ = -1;

 public:
  ~channel() {
    if (ssl_ && fd_ >= 0) SSL_shutdown(ssl_.get());
  }
};

bool iequals_prefix(const std::string& line, const char* name) {
  const size_t n = std::strlen(name);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Incremental reader of one HTTP reply.
class reply_reader {
 public:
  reply_reader(channel& link, clock_type::time_point deadline, size_t max_body)
      : link_(link), deadline_(deadline), max_body_(max_body) {}

  bool read(std::string* body) {
    // Head: status line and headers up to the empty line (bounded).
    constexpr size_t max_head = 64 * 1024;
    size_t head_end;
    while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (buffer_.size() > max_head || !fill()) return false;
    }
    const std::string head = buffer_.substr(0, head_end + 2);
    buffer_.erase(0, head_end + 4);

    size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    size_t space = status_line.find_first_of(" \t");
    if (space == std::string::npos) return false;
    size_t code_at = status_line.find_first_not_of(" \t", space);
    if (code_at == std::string::npos) return false;
    size_t code_end = status_line.find_first_not_of("0123456789", code_at);
    if (status_line.substr(code_at, code_end - code_at) != "200") return false;

    bool chunked = false;
    long long content_length = -1;
    size_t at = line_end + 2;
    while (at < head.size()) {
      size_t end = head.find("\r\n", at);
      std::string line = head.substr(at, end - at);
      at = end + 2;
      if (iequals_prefix(line, "content-length:")) {
        const std::string value = trim(line.substr(15));
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 18)
          return false;
        content_length = std::stoll(value);
      } else if (iequals_prefix(line, "transfer-encoding:")) {
        std::string value = trim(line.substr(18));
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value == "chunked") {
          chunked = true;
        } else if (value != "identity") {
          return false;
        }
      }
    }
    if (chunked) return read_chunked(body);
    if (content_length >= 0) {
      if (static_cast<unsigned long long>(content_length) > max_body_) return false;
      while (buffer_.size() < static_cast<size_t>(content_length))
        if (!fill()) return false;
      *body = buffer_.substr(0, static_cast<size_t>(content_length));
      return true;
    }
    // Neither: the body ends when the peer closes.
    for (;;) {
      if (buffer_.size() > max_body_) return false;
      int got = fill_raw();
      if (got < 0) return false;
      if (got == 0) break;
    }
    *body = std::move(buffer_);
    return true;
  }

 private:
  // More bytes; false at close, error or time-out.
  bool fill() { return fill_raw() > 0; }

  int fill_raw() {
    char chunk[4096];
    int got = link_.read_some(chunk, sizeof chunk, deadline_);
    if (got > 0) buffer_.append(chunk, static_cast<size_t>(got));
    return got;
  }

  bool read_line(std::string* line) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > 4096 || !fill()) return false;
    }
    *line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }

  bool read_chunked(std::string* body) {
    std::string out;
    for (;;) {
      std::string line;
      if (!read_line(&line)) return false;
      line = trim(line.substr(0, line.find(';')));
      if (line.empty() || line.size() > 15 || line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
      const size_t size = std::stoull(line, nullptr, 16);
      if (size == 0) {
        // Trailers up to the empty line.
        for (;;) {
          if (!read_line(&line)) return false;
          if (line.empty()) break;
        }
        *body = std::move(out);
        return true;
      }
      if (size > max_body_ || out.size() + size > max_body_) return false;
      while (buffer_.size() < size + 2)
        if (!fill()) return false;
      if (buffer_.compare(size, 2, "\r\n") != 0) return false;
      out.append(buffer_, 0, size);
      buffer_.erase(0, size + 2);
    }
  }

  channel& link_;
  clock_type::time_point deadline_;
  size_t max_body_;
  std::string buffer_;
};

}  // namespace

RF_PkiLimits RF_GetPkiLimits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

void RF_SetPkiLimits(const RF_PkiLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

bool RF_ParseHttpUrl(const std::string& url, RF_HttpUrl* out) {
  // Schemes are case-insensitive; OpenSSL's parser takes them in lower case.
  std::string text = url;
  const size_t colon = text.find("://");
  if (colon == std::string::npos) return false;
  for (size_t i = 0; i < colon; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  const std::string scheme = text.substr(0, colon);
  if (scheme != "http" && scheme != "https") return false;
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* query = nullptr;
  int ssl = 0;
  if (OSSL_HTTP_parse_url(text.c_str(), &ssl, nullptr, &host, &port, nullptr, &path, &query, nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  const bool ok = host && *host;
  if (ok) {
    out->host = host;
    out->port = port ? port : (ssl ? "443" : "80");
    out->path = path && *path ? path : "/";
    if (query && *query) out->path += std::string("?") + query;
    out->tls = ssl != 0;
  }
  OPENSSL_free(host);
  OPENSSL_free(port);
  OPENSSL_free(path);
  OPENSSL_free(query);
  return ok;
}

bool RF_ConnectWithTimeout(BIO* bio) {
  if (!bio) return false;
  return connect_until(bio, clock_type::now() + std::chrono::milliseconds(RF_GetPkiLimits().connect_ms));
}

bool RF_HttpTransfer(const RF_HttpExchange& exchange, std::string* body) {
  bool ok = false;
  RF_RunOffGuiThread([&] {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(exchange.timeout_ms);
    channel link;
    if (!link.open(exchange, deadline)) return;
    if (!link.write_all(exchange.request.data(), exchange.request.size(), deadline)) return;
    reply_reader reader(link, deadline, exchange.max_body);
    std::string result;
    if (!reader.read(&result)) return;
    *body = std::move(result);
    ok = true;
  });
  ERR_clear_error();
  return ok;
}

void RF_RunOffGuiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    work();
    return;
  }
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done.store(true);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  while (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}
